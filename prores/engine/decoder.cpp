#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "prores/engine/alpha_output.h"
#include "prores/engine/coefficient_decoder.h"
#include "prores/engine/frame_format.h"
#include "prores/engine/inverse_transform.h"
#include "prores/engine/prores_decoder.h"
#include "prores/engine/scan_tables.h"
#include "prores/engine/slice_grid.h"
#include "prores/pixel/decode/output_plan.h"
#include "prores/pixel/rounding_scope.h"

namespace mv::prores {
namespace {

constexpr uint32_t kMaxSliceMacroblocks = 8;  // slices are at most 2^3 macroblocks wide

// A growable, 32-byte aligned byte buffer (grows only, contents not kept).
class AlignedBuffer {
 public:
  ~AlignedBuffer() { Free(); }
  uint8_t* data() const { return data_; }
  void Reserve(size_t bytes) {
    if (bytes <= capacity_) return;
    Free();
    data_ = static_cast<uint8_t*>(::operator new(bytes, std::align_val_t(32)));
    capacity_ = bytes;
  }

 private:
  void Free() {
    if (data_) ::operator delete(data_, std::align_val_t(32));
    data_ = nullptr;
    capacity_ = 0;
  }
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
};

// Everything one worker needs of its own: the slice's coefficients, the macroblock being output, the
// working picture of a row, the row's alpha plane and the dequantisation weights of the current scale.
struct WorkerState {
  alignas(32) int16_t coefficients[2][kMaxSliceMacroblocks * 12 * 64];  // two slices decoded together
  MacroblockSamples samples;
  AlignedBuffer workingPicture;
  AlignedBuffer alphaPlane;
  AlignedBuffer reducedAlpha;  // the row's alpha plane sampled at the reduced size, for the row converters
  uint32_t cachedScale = 0;
  alignas(16) int16_t lumaWeights[64];
  alignas(16) int16_t chromaWeights[64];
};

struct SliceRecord {
  const uint8_t* data;
  uint32_t size;
  uint32_t firstMacroblock;
  uint32_t macroblocks;
};

// One job: a macroblock row, or a run of its slices when the row can be cut (see CanCutRows).
struct RowRecord {
  uint32_t firstSlice;
  uint32_t sliceCount;
  uint32_t firstMb;     // the first macroblock column of the job
  uint32_t mbCount;
  uint32_t lines;       // output rows of this macroblock row (0: nothing to write)
  uint32_t alphaLines;  // full-size lines of the alpha plane
  uint8_t* dst;         // the row's first output line
  int32_t dstStride;
};

// One frame's decoding set-up, read by every row job.
struct FrameContext {
  const OutputPackPlan* plan;
  uint32_t hshift, vshift;
  int precision;
  int32_t matrixCode;
  uint32_t outputWidth;
  uint32_t chromaBlocksPerMb;  // of each chroma component: 2 (4:2:2) or 4 (4:4:4)
  const uint8_t* scan;
  int keptPerBlock;
  int blockCoefficients;  // 64 >> (hshift + vshift)
  const uint8_t* lumaMatrix;
  const uint8_t* chromaMatrix;
  AlphaOutput alpha;  // write null: no alpha plane
  int alphaBits;
  InverseTransform8x8 fullTransform;
  const RowRecord* rows;
  const uint32_t* rowOrder;  // job i decodes row rowOrder[i]
  const SliceRecord* slices;
  // Where each coefficient position goes, for luma and chroma slices of 1, 2, 4 and 8 macroblocks.
  const uint16_t* destinations[2][4];
  std::atomic<uint32_t> damagedSlices{0};
};

}  // namespace

struct ProResDecoder {
  std::unique_ptr<WorkerPool> pool;
  std::mutex frameMutex;  // one frame at a time
  std::mutex statesMutex;
  std::vector<WorkerState*> workerStates;
  std::vector<RowRecord> rows;
  std::vector<SliceRecord> slices;
  std::vector<uint32_t> rowOrder;
  std::vector<uint64_t> rowBytes;
  std::vector<uint16_t> destinations;  // the frame's coefficient destinations (FrameContext)
};

namespace {

void* CreateWorkerState(void* context) {
  auto* decoder = static_cast<ProResDecoder*>(context);
  auto* state = new (std::nothrow) WorkerState;
  if (!state) return nullptr;
  std::lock_guard<std::mutex> lock(decoder->statesMutex);
  try {
    decoder->workerStates.push_back(state);
  } catch (const std::bad_alloc&) {
    delete state;
    return nullptr;
  }
  return state;
}

void DestroyWorkerState(void* state, void* context) {
  auto* decoder = static_cast<ProResDecoder*>(context);
  {
    std::lock_guard<std::mutex> lock(decoder->statesMutex);
    auto& v = decoder->workerStates;
    v.erase(std::remove(v.begin(), v.end(), static_cast<WorkerState*>(state)), v.end());
  }
  delete static_cast<WorkerState*>(state);
}

void BuildWeights(const uint8_t* matrix, uint32_t scale, int16_t* weights) {
  for (int i = 0; i < 64; ++i) weights[i] = static_cast<int16_t>(std::min<uint32_t>(matrix[i] * scale, 32767));
}

inline void Transform(const FrameContext& f, const int16_t* levels, const int16_t* weights, int16_t* out,
                      bool hasAc) {
  if (f.hshift == 0 && f.vshift == 0) {
    if (hasAc) {
      f.fullTransform(levels, weights, out, f.precision);
    } else {
      const int16_t flat = InverseTransformDcOnly(levels[0], weights[0], f.precision);
      for (int i = 0; i < 64; ++i) out[i] = flat;
    }
  } else {
    InverseTransformReduced(levels, weights, static_cast<int>(f.hshift), static_cast<int>(f.vshift), out,
                            f.precision);
  }
}

// A slice whose coefficients are decoded, waiting for its transforms and output.
struct DecodedSlice {
  int16_t* luma;
  int16_t* chroma;
  uint32_t acMask[3];  // Y, Cb, Cr: blocks that hold AC coefficients
  uint32_t scale;      // the slice's quantiser scale (1 for a slice that cannot be read)
};

// Decodes the coefficients of `count` slices (one or two, the components of both side by side) and
// their alpha. A slice that cannot be read comes out as flat mid-grey (all coefficients zero) and
// opaque, and is counted as damaged.
void DecodeSliceCoefficients(FrameContext& f, WorkerState& w, const SliceRecord* slices, uint32_t count,
                             DecodedSlice* out, uint8_t* const* alpha, int32_t alphaStride, uint32_t alphaLines) {
  const int bc = f.blockCoefficients;
  ComponentLayout layouts[2][2];
  ComponentJob jobs[3][2];  // by component, then slice: the two lumas run side by side, then the chromas
  bool ok[2] = {false, false};
  int jobCount = 0;
  ComponentJob ordered[6];
  for (uint32_t i = 0; i < count; ++i) {
    const SliceRecord& slice = slices[i];
    const uint32_t mbs = slice.macroblocks;
    const int log2Mbs = __builtin_ctz(mbs);
    const uint32_t lumaBlocks = 4 * mbs, chromaBlocks = f.chromaBlocksPerMb * mbs;
    DecodedSlice& d = out[i];
    d.luma = w.coefficients[i];
    d.chroma = d.luma + lumaBlocks * bc;
    d.acMask[0] = d.acMask[1] = d.acMask[2] = 0;
    d.scale = 1;
    std::memset(d.luma, 0, sizeof(int16_t) * (lumaBlocks + 2 * chromaBlocks) * bc);
    SliceHeader header;
    ok[i] = ParseSliceHeader(slice.data, slice.size, &header);
    if (!ok[i]) {
      if (f.alpha.write) f.alpha.fillOpaque(alpha[i], alphaStride, 16 * mbs, alphaLines);
      continue;
    }
    d.scale = QuantScaleForIndex(header.quantIndex);
    const uint8_t* data = slice.data + header.headerSize;
    ComponentLayout& lumaLayout = layouts[i][0];
    lumaLayout.scan = f.scan;
    lumaLayout.keptPerBlock = f.keptPerBlock;
    lumaLayout.log2Blocks = 2 + log2Mbs;
    lumaLayout.blockStride = bc;
    lumaLayout.destination = f.destinations[0][log2Mbs];
    ComponentLayout& chromaLayout = layouts[i][1];
    chromaLayout = lumaLayout;
    chromaLayout.log2Blocks = (f.chromaBlocksPerMb == 4 ? 2 : 1) + log2Mbs;
    chromaLayout.blockStride = 2 * bc;
    chromaLayout.destination = f.destinations[1][log2Mbs];
    jobs[0][i] = {data, header.ySize, &lumaLayout, d.luma, &d.acMask[0], ComponentResult::kOk};
    jobs[1][i] = {data + header.ySize, header.cbSize, &chromaLayout, d.chroma, &d.acMask[1], ComponentResult::kOk};
    jobs[2][i] = {data + header.ySize + header.cbSize, header.crSize, &chromaLayout, d.chroma + bc, &d.acMask[2],
                  ComponentResult::kOk};
    if (f.alpha.write) {
      const uint8_t* alphaData = data + header.ySize + header.cbSize + header.crSize;
      if (header.alphaSize > 0) {
        f.alpha.write(alphaData, header.alphaSize, f.alphaBits, alpha[i], alphaStride, 16 * mbs, alphaLines);
      } else {
        f.alpha.fillOpaque(alpha[i], alphaStride, 16 * mbs, alphaLines);
      }
    }
  }
  for (int c = 0; c < 3; ++c) {
    for (uint32_t i = 0; i < count; ++i) {
      if (ok[i]) ordered[jobCount++] = jobs[c][i];
    }
  }
  DecodeComponents(ordered, jobCount);
  const bool headerRead[2] = {ok[0], ok[1]};
  int j = 0;
  for (int c = 0; c < 3; ++c) {
    for (uint32_t i = 0; i < count; ++i) {
      if (headerRead[i]) ok[i] = ordered[j++].result == ComponentResult::kOk && ok[i];
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!ok[i]) f.damagedSlices.fetch_add(1, std::memory_order_relaxed);
  }
}

// The inverse transforms of a decoded slice's macroblocks, each handed to the output kernel.
void OutputSlice(FrameContext& f, WorkerState& w, const SliceRecord& slice, const DecodedSlice& d, uint8_t* out,
                 int32_t outStride, OutputKernel kernel, uint32_t rows, uint8_t* alpha, int32_t alphaStride) {
  if (d.scale != w.cachedScale) {
    BuildWeights(f.lumaMatrix, d.scale, w.lumaWeights);
    BuildWeights(f.chromaMatrix, d.scale, w.chromaWeights);
    w.cachedScale = d.scale;
  }
  const uint32_t mbs = slice.macroblocks;
  const int bc = f.blockCoefficients;
  const int16_t* luma = d.luma;
  const int16_t* chroma = d.chroma;
  const uint32_t* acMask = d.acMask;
  const uint32_t chromaSlotsPerMb = 2 * f.chromaBlocksPerMb;
  const uint32_t bytesPer16 = f.plan->bytesPer16;
  const uint32_t alphaStep = 16 * f.alpha.sampleBytes;
  int16_t* samples = w.samples.samples;
  for (uint32_t m = 0; m < mbs; ++m) {
    for (uint32_t j = 0; j < 4; ++j) {
      Transform(f, luma + (4 * m + j) * bc, w.lumaWeights, samples + j * bc, (acMask[0] >> (4 * m + j)) & 1);
    }
    for (uint32_t j = 0; j < chromaSlotsPerMb; ++j) {
      // Slots alternate Cb, Cr; slot j is block (j >> 1) of the macroblock in its component.
      const uint32_t block = f.chromaBlocksPerMb * m + (j >> 1);
      Transform(f, chroma + (chromaSlotsPerMb * m + j) * bc, w.chromaWeights, samples + (4 + j) * bc,
                (acMask[1 + (j & 1)] >> block) & 1);
    }
    kernel(out + m * bytesPer16, &w.samples, outStride, static_cast<int32_t>(rows),
           f.alpha.write ? alpha + m * alphaStep : nullptr, f.alpha.write ? alphaStride : 0, f.matrixCode, 0);
  }
}

void RunRowJob(void* context, void* state, size_t rowIndex) {
  FrameContext& f = *static_cast<FrameContext*>(context);
  WorkerState& w = *static_cast<WorkerState*>(state);
  const RowRecord& row = f.rows[f.rowOrder[rowIndex]];
  if (row.lines == 0) return;
  RoundToNearestScope rounding;
  const OutputPackPlan& plan = *f.plan;
  // Kernels write the job's macroblocks at their place in the destination, or from the start of the
  // worker's working picture.
  uint8_t* out = row.dst + static_cast<size_t>(row.firstMb) * plan.bytesPer16;
  int32_t outStride = row.dstStride;
  if (!plan.direct) {
    out = w.workingPicture.data();
    outStride = static_cast<int32_t>(row.mbCount * plan.bytesPer16);
  }
  const bool aligned = reinterpret_cast<uintptr_t>(out) % 16 == 0 && outStride % 16 == 0 && plan.bytesPer16 % 16 == 0;
  const OutputKernel kernel = aligned ? plan.packAligned : plan.packAny;
  uint8_t* alpha = f.alpha.write ? w.alphaPlane.data() : nullptr;
  const int32_t alphaStride = static_cast<int32_t>(row.mbCount * 16 * f.alpha.sampleBytes);
  w.cachedScale = 0;
  // Slices two at a time: their coefficients decoded side by side, then each one's output.
  for (uint32_t s = 0; s < row.sliceCount; s += 2) {
    const SliceRecord* slices = f.slices + row.firstSlice + s;
    const uint32_t count = std::min(2u, row.sliceCount - s);
    uint8_t* sliceAlpha[2] = {nullptr, nullptr};
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t mb = slices[i].firstMacroblock - row.firstMb;
      if (alpha) sliceAlpha[i] = alpha + mb * 16 * f.alpha.sampleBytes;
    }
    DecodedSlice decoded[2];
    DecodeSliceCoefficients(f, w, slices, count, decoded, sliceAlpha, alphaStride, row.alphaLines);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t mb = slices[i].firstMacroblock - row.firstMb;
      OutputSlice(f, w, slices[i], decoded[i], out + mb * plan.bytesPer16, outStride, kernel, row.lines,
                  sliceAlpha[i], alphaStride);
    }
  }
  if (plan.storeFence) _mm_sfence();
  // The job's pixels of the destination row: a cut falls on a whole "v210" group (see CanCutRows).
  const uint32_t firstPixel = row.firstMb * (16u >> f.hshift);
  const uint32_t width = std::min(f.outputWidth - std::min(f.outputWidth, firstPixel), row.mbCount * (16u >> f.hshift));
  const size_t dstOffset = plan.dstBuffer->fourcc == fourcc::kV210
                               ? firstPixel / 6 * 16
                               : static_cast<size_t>(firstPixel) * PlanBytesPerPixel(plan.dstBuffer->fourcc);
  // The row converters read one alpha sample per output pixel and line; the alpha plane is decoded at
  // full size, so a reduced picture takes every (1 << shift)-th sample of it, as the 4:4:4 kernels do.
  const uint8_t* rowAlpha = alpha;
  int32_t rowAlphaStride = alphaStride;
  if (alpha && !plan.direct && (f.hshift || f.vshift)) {
    const uint32_t bytes = f.alpha.sampleBytes;
    const uint32_t reducedWidth = row.mbCount * (16u >> f.hshift);
    uint8_t* reduced = w.reducedAlpha.data();
    for (uint32_t y = 0; y < row.lines; ++y) {
      const uint8_t* from = alpha + static_cast<size_t>(y << f.vshift) * alphaStride;
      uint8_t* to = reduced + static_cast<size_t>(y) * reducedWidth * bytes;
      for (uint32_t x = 0; x < reducedWidth; ++x) std::memcpy(to + x * bytes, from + (x << f.hshift) * bytes, bytes);
    }
    rowAlpha = reduced;
    rowAlphaStride = static_cast<int32_t>(reducedWidth * bytes);
  }
  FinishSliceRowOutput(&plan, reinterpret_cast<const uint16_t*>(w.workingPicture.data()), outStride, rowAlpha,
                       rowAlphaStride, row.dst + dstOffset, row.dstStride, static_cast<int32_t>(width),
                       static_cast<int32_t>(row.lines), f.matrixCode, nullptr);
}

// Jobs of a row's slices rather than whole rows balance the workers better. A row can be cut when no
// step after its slices needs the whole row: the kernels write the destination themselves (except a
// 4:2:2 picture into "y416" or "r4fl", whose chroma is completed across macroblocks), or the row step
// packs "v210", which a cut on a whole group of 6 pixels does not disturb.
constexpr uint32_t kMinJobMacroblocks = 24;

bool CanCutRows(const OutputPackPlan& plan) {
  const uint32_t code = plan.dstBuffer->fourcc;
  if (code == fourcc::kV210) return true;
  return plan.direct && !(plan.chroma == 2 && (code == fourcc::kY416 || code == fourcc::kR4fl));
}

bool CutAllowedAt(uint32_t dstFourcc, uint32_t macroblock, uint32_t hshift) {
  return dstFourcc != fourcc::kV210 || (macroblock * (16u >> hshift)) % 6 == 0;
}

struct ModeShifts {
  uint32_t hshift, vshift;
};
constexpr ModeShifts kModeShifts[12] = {{0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 1},
                                        {1, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}};

// Bytes per pixel of a destination for the row-bytes check ("v210" is handled apart).
uint32_t DestinationBytesPerPixel(uint32_t code) { return PlanBytesPerPixel(code); }

bool DestinationHasAlphaSamples(uint32_t code) { return AlphaOutputForFourcc(code).write != nullptr; }

constexpr uint8_t kDefaultWeights[64] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                         4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                         4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};

// One picture of the frame as the decoder lays it out.
struct PicturePlan {
  uint32_t offset;      // frame offset of the picture
  uint32_t lines;       // the picture's own lines (a field's for interlaced frames)
  uint8_t* dst;         // its first output line
  int32_t dstStride;
  uint32_t dstLines;    // output lines the destination holds for it
  bool bottomField;     // an interlaced frame's bottom field
};

// Slice rows of a picture. A bottom field of a frame whose height is one more than a multiple of 32
// comes in two layouts: rows for its own lines, or as many rows as the top field (what other encoders
// write and other decoders expect). The slice count the data holds tells them apart.
uint32_t PictureMbRows(const PicturePlan& pic, uint32_t frameHeight, const SliceGrid& grid,
                       const PictureHeader& header, const uint8_t* index, uint64_t indexBytesAvailable) {
  const uint32_t own = grid.mbRows;
  if (!pic.bottomField) return own;
  const uint32_t topRows = (TopFieldLines(frameHeight) + 15) / 16;
  if (topRows == own) return own;
  const uint64_t ownCount = static_cast<uint64_t>(grid.slicesPerRow) * own;
  const uint64_t topCount = static_cast<uint64_t>(grid.slicesPerRow) * topRows;
  if (header.sliceCountField != 0) {
    if (header.sliceCountField == topCount) return topRows;
    if (header.sliceCountField == ownCount) return own;
  }
  // No usable count: take the layout whose index adds up to the picture's size.
  auto indexAddsUp = [&](uint64_t count) {
    if (2 * count > indexBytesAvailable) return false;
    uint64_t sum = header.headerSize + 2 * count;
    for (uint64_t i = 0; i < count; ++i) sum += LoadBe16(index + 2 * i);
    return sum == header.pictureSize;
  };
  if (indexAddsUp(topCount)) return topRows;
  return own;
}

int32_t DecodeFrameLocked(ProResDecoder& d, const uint8_t* frame, int32_t frameSize, const PixelBufferDesc& dst,
                          int32_t mode, bool skipAlpha, ProResDecodeReport* report) {
  if (frameSize < 0) return kProResBadFrame;
  FrameLayout layout;
  if (!ParseFrameLayout(frame, static_cast<size_t>(frameSize), &layout)) return kProResBadFrame;
  const FrameHeaderInfo& h = layout.header;
  if (mode < 1 || mode > 11) return kProResBadMode;
  uint32_t hshift = kModeShifts[mode].hshift, vshift = kModeShifts[mode].vshift;

  // The destination must hold the reduced picture; kernels write whole macroblocks across.
  const uint32_t outputWidth = h.width >> hshift;
  if (dst.width < outputWidth || dst.height < (h.height >> vshift)) return kProResDestinationTooSmall;
  const uint64_t rowBytes = static_cast<uint64_t>(std::abs(static_cast<int64_t>(dst.rowBytes)));
  if (dst.fourcc == fourcc::kV210) {
    if (rowBytes < static_cast<uint64_t>(V210RowBytes(outputWidth))) return kProResDestinationTooSmall;
  } else {
    const uint64_t bpp = DestinationBytesPerPixel(dst.fourcc);
    if (rowBytes < bpp * outputWidth) return kProResDestinationTooSmall;
    if (h.width % 16 != 0 && rowBytes < bpp * ((((h.width + 15) / 16) * 16) >> hshift)) {
      return kProResDestinationTooSmall;
    }
  }

  if (h.interlaceMode > kBottomFieldFirst) return kProResBadMode;
  const bool interlaced = h.interlaceMode != kProgressive;
  if (!interlaced && mode >= 3 && mode <= 5) return kProResBadMode;
  if (interlaced && mode != 1) --vshift;  // one field is already half the height

  OutputPackPlan plan;
  const bool alphaWanted = h.alphaType != kNoAlpha && h.alphaType <= kAlpha16 && !skipAlpha &&
                           DestinationHasAlphaSamples(dst.fourcc);
  SelectDecoderOutputPacker(&plan, &dst, h.chromaFormat, hshift, vshift, alphaWanted ? 1 : 0);
  if (!plan.packAny) return kProResNoOutputPacker;

  FrameContext f;
  f.plan = &plan;
  f.hshift = hshift;
  f.vshift = vshift;
  f.precision = SamplePrecisionForWorkFourcc(plan.workFourcc);
  f.matrixCode = (h.matrix == 1 || h.matrix == 6 || h.matrix == 9) ? static_cast<int32_t>(h.matrix)
                 : h.height < 720                                    ? 6
                                                                     : 1;
  f.outputWidth = outputWidth;
  f.chromaBlocksPerMb = h.chromaFormat == 3 ? 4 : 2;
  f.scan = ScanTable(interlaced, static_cast<int>(hshift));
  f.blockCoefficients = 64 >> (hshift + vshift);
  f.keptPerBlock = mode == 7 ? f.blockCoefficients / 4 : f.blockCoefficients;
  f.lumaMatrix = h.hasLumaMatrix ? h.lumaMatrix : kDefaultWeights;
  f.chromaMatrix = h.hasChromaMatrix ? h.chromaMatrix : f.lumaMatrix;
  if (alphaWanted) {
    f.alpha = AlphaOutputForFourcc(dst.fourcc);
    f.alphaBits = h.alphaType == kAlpha8 ? 8 : 16;
  }
  f.fullTransform = ActiveInverseTransformDsp().full;
  d.destinations.resize(2 * 4 * kMaxCoefficientPositions);
  for (int component = 0; component < 2; ++component) {
    for (int log2Mbs = 0; log2Mbs < 4; ++log2Mbs) {
      ComponentLayout layout;
      layout.scan = f.scan;
      layout.keptPerBlock = f.keptPerBlock;
      layout.log2Blocks = (component == 0 || f.chromaBlocksPerMb == 4 ? 2 : 1) + log2Mbs;
      layout.blockStride = component == 0 ? f.blockCoefficients : 2 * f.blockCoefficients;
      uint16_t* table = d.destinations.data() + (component * 4 + log2Mbs) * kMaxCoefficientPositions;
      FillCoefficientDestinations(layout, table);
      f.destinations[component][log2Mbs] = table;
    }
  }

  // The pictures and where their lines go. An interlaced frame's second picture (the field later in
  // time) starts where the first picture's size says.
  auto secondPictureOffset = [&](uint32_t* offset) {
    PictureHeader first;
    if (!ParsePictureHeader(frame + layout.firstPicture, layout.frameSize - layout.firstPicture, &first)) {
      return false;
    }
    if (first.pictureSize < first.headerSize ||
        static_cast<uint64_t>(first.pictureSize) >= layout.frameSize - layout.firstPicture) {
      return false;
    }
    *offset = layout.firstPicture + first.pictureSize;
    return true;
  };
  PicturePlan pictures[2];
  int pictureCount = 1;
  const bool topFirst = h.interlaceMode == kTopFieldFirst;
  if (!interlaced) {
    pictures[0] = {layout.firstPicture, h.height, dst.base, dst.rowBytes, dst.height, false};
  } else if (mode == 1) {
    pictureCount = 2;
    uint32_t second;
    if (!secondPictureOffset(&second)) return kProResBadFrame;
    const int32_t fieldStride = dst.rowBytes * 2;
    PicturePlan top{0, TopFieldLines(h.height), dst.base, fieldStride, (dst.height + 1) / 2, false};
    PicturePlan bottom{0, BottomFieldLines(h.height), dst.base + dst.rowBytes, fieldStride, dst.height / 2, true};
    (topFirst ? top : bottom).offset = layout.firstPicture;
    (topFirst ? bottom : top).offset = second;
    pictures[0] = top;
    pictures[1] = bottom;
  } else {
    // One field at the destination's own rows: the top (mode 3), the bottom (mode 4) or the first in time.
    const bool wantTop = mode == 3 ? true : mode == 4 ? false : topFirst;
    uint32_t offset = layout.firstPicture;
    if (wantTop != topFirst && !secondPictureOffset(&offset)) return kProResBadFrame;
    pictures[0] = {offset, wantTop ? TopFieldLines(h.height) : BottomFieldLines(h.height), dst.base, dst.rowBytes,
                   dst.height, !wantTop};
  }

  const bool cutRows = CanCutRows(plan);
  const uint8_t* frameEnd = frame + layout.frameSize;
  d.rows.clear();
  d.slices.clear();
  uint32_t maxColumns = 0;
  for (int p = 0; p < pictureCount; ++p) {
    const PicturePlan& pic = pictures[p];
    const uint8_t* picture = frame + pic.offset;
    PictureHeader header;
    if (pic.offset >= layout.frameSize || !ParsePictureHeader(picture, layout.frameSize - pic.offset, &header)) {
      return kProResBadFrame;
    }
    SliceGrid grid = MakeSliceGrid(h.width, pic.lines, header.log2SliceWidth);
    if (grid.mbColumns == 0 || grid.mbRows == 0 || grid.slicesPerRow == 0) return kProResBadFrame;
    const uint8_t* index = picture + header.headerSize;
    const uint64_t afterHeader = static_cast<uint64_t>(frameEnd - index);
    grid.mbRows = PictureMbRows(pic, h.height, grid, header, index, afterHeader);
    const uint64_t sliceCount = static_cast<uint64_t>(grid.slicesPerRow) * grid.mbRows;
    // The index alone must fit in the frame: no record is made for slices the data cannot hold.
    if (2 * sliceCount > afterHeader) return kProResBadFrame;
    maxColumns = std::max(maxColumns, grid.mbColumns);

    const uint8_t* sliceData = index + 2 * sliceCount;
    const uint32_t outLines = std::min(pic.lines >> vshift, pic.dstLines);
    const uint32_t rowLines = 16u >> vshift;
    d.rows.reserve(d.rows.size() + grid.mbRows);
    d.slices.reserve(d.slices.size() + sliceCount);
    for (uint32_t r = 0; r < grid.mbRows; ++r) {
      RowRecord row;
      const uint32_t rowFirstSlice = static_cast<uint32_t>(d.slices.size());
      const uint32_t used = std::min(outLines, r * rowLines);
      row.lines = std::min(outLines - used, rowLines);
      row.alphaLines = std::min(pic.lines - std::min(pic.lines, 16 * r), 16u);
      row.dst = row.lines ? pic.dst + static_cast<intptr_t>(r) * rowLines * pic.dstStride : nullptr;
      row.dstStride = pic.dstStride;
      uint32_t column = 0;
      for (uint32_t s = 0; s < grid.slicesPerRow; ++s) {
        const uint32_t width = SliceWidthAt(grid.mbColumns - column, grid.log2SliceWidth);
        const uint64_t entry = LoadBe16(index + 2 * (static_cast<uint64_t>(r) * grid.slicesPerRow + s));
        const uint64_t left = static_cast<uint64_t>(frameEnd - sliceData);
        const uint32_t size = static_cast<uint32_t>(std::min(entry, left));
        d.slices.push_back({sliceData, size, column, width});
        sliceData += size;
        column += width;
      }
      // The row as one job, or cut into runs of at least kMinJobMacroblocks at the allowed places.
      row.firstSlice = rowFirstSlice;
      row.firstMb = 0;
      row.sliceCount = 0;
      for (uint32_t s = 0; s < grid.slicesPerRow; ++s) {
        const SliceRecord& slice = d.slices[rowFirstSlice + s];
        if (cutRows && row.sliceCount > 0 && slice.firstMacroblock - row.firstMb >= kMinJobMacroblocks &&
            CutAllowedAt(dst.fourcc, slice.firstMacroblock, hshift)) {
          row.mbCount = slice.firstMacroblock - row.firstMb;
          d.rows.push_back(row);
          row.firstSlice = rowFirstSlice + s;
          row.firstMb = slice.firstMacroblock;
          row.sliceCount = 0;
        }
        ++row.sliceCount;
      }
      row.mbCount = grid.mbColumns - row.firstMb;
      d.rows.push_back(row);
    }
  }

  // Every worker's buffers hold a row of this frame before the round starts: workers never allocate.
  {
    std::lock_guard<std::mutex> lock(d.statesMutex);
    for (WorkerState* w : d.workerStates) {
      if (!plan.direct) w->workingPicture.Reserve(static_cast<size_t>(16) * maxColumns * plan.bytesPer16);
      if (f.alpha.write) w->alphaPlane.Reserve(static_cast<size_t>(16) * maxColumns * 16 * f.alpha.sampleBytes);
      if (f.alpha.write && !plan.direct && (hshift || vshift))
        w->reducedAlpha.Reserve(static_cast<size_t>(16) * maxColumns * 16 * f.alpha.sampleBytes);
    }
  }
  // The workers take rows biggest first (by coded bytes, which the decoding time follows), so that the
  // round does not wait on one large row started last.
  d.rowOrder.resize(d.rows.size());
  d.rowBytes.resize(d.rows.size());
  for (size_t r = 0; r < d.rows.size(); ++r) {
    uint64_t bytes = 0;
    if (d.rows[r].lines) {
      for (uint32_t s = 0; s < d.rows[r].sliceCount; ++s) bytes += d.slices[d.rows[r].firstSlice + s].size + 1;
    }
    d.rowBytes[r] = bytes;
    d.rowOrder[r] = static_cast<uint32_t>(r);
  }
  std::stable_sort(d.rowOrder.begin(), d.rowOrder.end(),
                   [&](uint32_t a, uint32_t b) { return d.rowBytes[a] > d.rowBytes[b]; });
  f.rowOrder = d.rowOrder.data();
  f.rows = d.rows.data();
  f.slices = d.slices.data();
  d.pool->RunJobsAndWait(RunRowJob, &f, d.rows.size());
  if (report) {
    report->slices = static_cast<uint32_t>(d.slices.size());
    report->damagedSlices = f.damagedSlices.load();
  }
  return static_cast<int32_t>(layout.frameSize);
}

}  // namespace

ProResDecoderHandle* ProResDecoderCreate(int32_t threadCount, const ThreadStartHook* hook) {
  auto decoder = std::make_unique<ProResDecoder>();
  WorkerPool::WorkerStateOps ops;
  ops.create = CreateWorkerState;
  ops.destroy = DestroyWorkerState;
  ops.context = decoder.get();
  decoder->pool = WorkerPool::Create(threadCount, hook, ops);
  if (!decoder->pool) throw std::bad_alloc();
  auto* handle = new ProResDecoderHandle;
  handle->decoder = decoder.release();
  return handle;
}

int32_t ProResDecodeFrameInMode(ProResDecoderHandle* handle, const uint8_t* frame, int32_t frameSize,
                                const PixelBufferDesc* dst, int32_t mode, uint8_t skipAlpha,
                                ProResDecodeReport* report) {
  if (report) *report = ProResDecodeReport{};
  if (!handle || !handle->decoder || !frame || !dst || !dst->base) return kProResBadArgument;
  // Field pictures step two rows at a time: the doubled row distance must stay a 32-bit value.
  if (dst->rowBytes > 0x3FFFFFFF || dst->rowBytes < -0x3FFFFFFF) return kProResBadArgument;
  // The decoder's own copy of the destination: only the fields a caller describes a buffer with.
  PixelBufferDesc target;
  target.base = dst->base;
  target.rowBytes = dst->rowBytes;
  target.fourcc = dst->fourcc;
  target.width = dst->width;
  target.height = dst->height;
  ProResDecoder& d = *handle->decoder;
  std::lock_guard<std::mutex> lock(d.frameMutex);
  return DecodeFrameLocked(d, frame, frameSize, target, mode, skipAlpha != 0, report);
}

int32_t ProResDecodeFrame(ProResDecoderHandle* handle, const uint8_t* frame, int32_t frameSize,
                          const PixelBufferDesc* dst, int32_t sizeCode, uint8_t skipAlpha, ProResDecodeReport* report) {
  const int32_t mode = sizeCode == 1 ? 2 : sizeCode == 2 ? 6 : 1;
  return ProResDecodeFrameInMode(handle, frame, frameSize, dst, mode, skipAlpha, report);
}

void ProResDecoderDestroy(ProResDecoderHandle** handle) {
  if (!handle || !*handle) return;
  if (ProResDecoder* d = (*handle)->decoder) {
    d->pool.reset();
    delete d;
  }
  delete *handle;
  *handle = nullptr;
}

int32_t LineBytesForFourcc(int32_t width, uint32_t code, int32_t scaleCode) {
  if (width < 0) return 0;
  if (code == fourcc::kV210) return static_cast<int32_t>((static_cast<int64_t>(width) + 47) / 48 * 128);
  const int64_t rounded = (static_cast<int64_t>(width) + 15) / 16 * 16;
  const int64_t bytes = PlanBytesPerPixel(code) * (scaleCode == 2 ? rounded / 2 : rounded);
  return static_cast<int32_t>((bytes + 15) / 16 * 16);
}

}  // namespace mv::prores
