/*
 * Codes one frame by cutting it into slices of up to eight macroblocks, each loaded, transformed,
 * quantised and written under the rate rule. Prepare builds the tables, the slice grid and one
 * buffer set per band; EncodeFrame then runs the bands, on the pool or in a loop, and joins their
 * bytes behind the headers only after every band has succeeded. Bands share tables through
 * FrameJob and write only to their own Band, so they need no locks. Each band carries its
 * quantiser index from slice to slice and, after a delivered frame, into the next.
 */
#include "prores/engine/legacy_encoder.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/log.h"
#include "prores/engine/alpha_code.h"
#include "prores/engine/bit_writer.h"
#include "prores/engine/encoder_slice.h"
#include "prores/engine/frame_format.h"
#include "prores/engine/legacy_forward_dct.h"
#include "prores/engine/quant_matrices.h"
#include "prores/engine/scan_tables.h"
#include "prores/engine/slice_grid.h"
#include "prores/engine/slice_writer.h"
#include "prores/engine/worker_pool.h"
#include "prores/pixel/pixel_format.h"

namespace mv::prores {

namespace {

constexpr uint32_t kLegacyEncoderId = 0x61706C30;  // "apl0"
constexpr uint32_t kLegacyBitstreamVersion = 0;
constexpr uint32_t kLog2SliceWidth = 3;
constexpr int32_t kMaxQuantIndex = 16;       // the tables cover indices 1..16, above every profile's maximum
constexpr int32_t kPictureTrailerBytes = 64;  // zero bytes after the last slice
// 256 samples at 18 bits are 576 bytes, which leaves 192 spare in each macroblock's allowance.
constexpr int32_t kAlphaBytesPerMacroblock = 768;  // 16-bit alpha: at most 18 bits a sample
constexpr int32_t kMaxBlocksPerMacroblock = 12;
constexpr int32_t kMaxSliceMacroblocks = 1 << kLog2SliceWidth;

// Quantiser index range, budget bits per macroblock and matrix set of profiles 0..5.
constexpr LegacyProfile kProfiles[kLegacyProfileCount] = {
    {4, 13, 300, 4},   // proxy
    {1, 9, 1450, 3},   // LT
    {1, 6, 1900, 2},   // standard
    {1, 6, 3500, 1},   // HQ
    {1, 6, 6450, 1},   // 4444
    {1, 5, 9450, 1},   // 4444 XQ
};

// The weights this encoder quantises with and writes: the matrix set's, with 63 where the set drops a
// coefficient.
void ProfileWeights(const uint8_t* set, uint8_t* out) {
  // The same bytes go into the frame header, so a decoder scales by what was divided here. At
  // index 16 a weight of 63 gives 1008, inside the 2^10 limit of the reciprocal division.
  for (int i = 0; i < 64; ++i) out[i] = set[i] == kDroppedWeight ? 63 : set[i];
}

// Divisors weight x index and their reciprocals: for n < 2^16 and a divisor below 2^10,
// (n * ceil(2^32 / d)) >> 32 is exactly n / d.
struct QuantStep {
  uint32_t divisor;
  uint32_t reciprocal;
};
struct QuantTable {
  QuantStep luma[64], chroma[64];
};

void BuildQuantTable(const uint8_t* lumaWeights, const uint8_t* chromaWeights, int32_t index, QuantTable* t) {
  auto step = [index](uint8_t weight) {
    const uint32_t d = static_cast<uint32_t>(weight) * static_cast<uint32_t>(index);
    // Adding d - 1 rounds the reciprocal up: d = 12 gives 357913942. The divisor must be at least
    // 2, as the 2^32 needed for 1 does not fit in 32 bits.
    return QuantStep{d, static_cast<uint32_t>(((uint64_t{1} << 32) + d - 1) / d)};
  };
  for (int i = 0; i < 64; ++i) {
    t->luma[i] = step(lumaWeights[i]);
    t->chroma[i] = step(chromaWeights[i]);
  }
}

// Rounds to the nearest level; writes |level| x 2 + sign, the form the slice coder reads.
void QuantiseBlocks(const int16_t* in, int16_t* out, int blocks, const QuantStep* steps) {
  for (int b = 0; b < blocks; ++b, in += 64, out += 64) {
    for (int i = 0; i < 64; ++i) {
      const int32_t c = in[i];
      // Half the divisor is added to the magnitude, so rounding is symmetric about zero. For c =
      // -30 and divisor 16, 30 + 8 = 38 gives level 2, written as 5.
      const uint32_t magnitude = static_cast<uint32_t>(c < 0 ? -c : c) + (steps[i].divisor >> 1);
      const uint32_t level = static_cast<uint32_t>((static_cast<uint64_t>(magnitude) * steps[i].reciprocal) >> 32);
      out[i] = static_cast<int16_t>(level ? level * 2 + (c < 0 ? 1 : 0) : 0);
    }
  }
}

// 16-bit sample to the transform's input: the 11-bit code, rounded, centred on zero.
inline int16_t TransformInput(uint16_t sample) {
  // The upper clamp is needed because rounding can pass the top code: 65535 gives 2048, held to
  // 2047 and centred to 1023. Mid-scale 32768 gives 0, and 0 gives -1024.
  return static_cast<int16_t>(std::min<int32_t>((sample + 16) >> 5, 2047) - 1024);
}

// One 8x8 block at (x0, y0) of a plane `planeWidth` x `planeHeight`; samples past the edges repeat the
// last column and row.
void GatherBlock(const uint16_t* plane, int32_t pitch, int32_t planeWidth, int32_t planeHeight, int32_t x0, int32_t y0,
                 int16_t* out) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(plane);
  for (int r = 0; r < 8; ++r) {
    const int32_t y = std::min(y0 + r, planeHeight - 1);
    const uint16_t* row = reinterpret_cast<const uint16_t*>(base + static_cast<ptrdiff_t>(y) * pitch);
    if (x0 + 8 <= planeWidth) {
      for (int c = 0; c < 8; ++c) out[r * 8 + c] = TransformInput(row[x0 + c]);
    } else {
      for (int c = 0; c < 8; ++c) out[r * 8 + c] = TransformInput(row[std::min(x0 + c, planeWidth - 1)]);
    }
  }
}

// Holds the result and scratch of one band. It lives across frames, so the vectors keep their
// capacity and the quantiser index of this picture area carries on.
struct Band {
  int32_t firstRow = 0, rows = 0;
  int32_t quantIndex = 1;              // where the band's next frame starts
  int32_t runningIndex = 1;            // carried from slice to slice within the frame being coded
  std::vector<uint8_t> data;           // the band's slices (with their alpha) in raster order; grows as needed
  std::vector<uint16_t> sliceSizes;
  bool failed = false;

  // Scratch of the slice being coded.
  std::vector<int16_t> coefficients, quantised;
  std::vector<uint8_t> sliceOutput, alpha;
};

}  // namespace

// Everything Prepare makes, replaced as a whole. The pool is declared after the bands and is
// therefore destroyed before the buffers its jobs write to.
struct LegacyProResEncoder::State {
  LegacyEncoderSettings settings;
  int32_t profileIndex = 2;
  LegacyProfile profile{};
  bool chroma444 = false;
  uint8_t lumaWeights[64] = {}, chromaWeights[64] = {};
  QuantTable quant[kMaxQuantIndex + 1];  // by index; entry 0 unused
  SliceGrid grid;
  std::vector<Band> bands;
  std::unique_ptr<WorkerPool> pool;  // banded heights only
  const LegacyTransformDsp* dsp = nullptr;
};

namespace {

// Borrowed view of the encoder and the source for one EncodeFrame call. The pointers stay valid
// because the call waits for all bands before the job leaves scope.
struct FrameJob {
  const LegacyEncoderSettings* settings;
  const LegacyProfile* profile;
  const QuantTable* quant;
  const SliceGrid* grid;
  const LegacyTransformDsp* dsp;
  Band* bands;
  LegacySourcePlanes source;
  bool chroma444;
};

// Loads and transforms the macroblocks of one slice: the luma blocks of every macroblock first (top-left,
// top-right, bottom-left, bottom-right), then the chroma blocks, Cb and Cr alternating (4:2:2: upper,
// lower; 4:4:4: upper-left, lower-left, upper-right, lower-right) - the layout the slice coder reads.
void LoadSlice(const FrameJob& f, int32_t mbRow, int32_t mbColumn, int32_t macroblocks, int16_t* out) {
  const LegacySourcePlanes& s = f.source;
  const int32_t width = f.settings->width, height = f.settings->height;
  const int32_t chromaWidth = f.chroma444 ? width : width / 2;
  const int32_t chromaBlocks = f.chroma444 ? 4 : 2;
  const int32_t y0 = 16 * mbRow;
  int16_t* luma = out;
  int16_t* chroma = out + macroblocks * 4 * 64;
  for (int32_t m = 0; m < macroblocks; ++m) {
    const int32_t x0 = 16 * (mbColumn + m);
    for (int b = 0; b < 4; ++b, luma += 64) {
      GatherBlock(s.y, s.yPitch, width, height, x0 + 8 * (b & 1), y0 + 8 * (b >> 1), luma);
    }
    const int32_t cx0 = f.chroma444 ? x0 : x0 / 2;
    for (int b = 0; b < chromaBlocks; ++b) {
      // Chroma blocks go down before across, the reverse of luma. In 4:2:2 b is 0 or 1, so b >> 1
      // stays 0 and only the line offset moves.
      const int32_t bx = cx0 + 8 * (b >> 1), by = y0 + 8 * (b & 1);
      GatherBlock(s.cb, s.chromaPitch, chromaWidth, height, bx, by, chroma);
      chroma += 64;
      GatherBlock(s.cr, s.chromaPitch, chromaWidth, height, bx, by, chroma);
      chroma += 64;
    }
  }
  const int32_t blocks = macroblocks * (4 + 2 * chromaBlocks);
  // The transform runs in place and once per slice; the coefficients then stay unchanged while the
  // rate rule tries several indices.
  for (int32_t b = 0; b < blocks; ++b) f.dsp->forwardDct(out + 64 * b, out + 64 * b);
}

// Codes the slice's alpha: rows of 16 x macroblocks samples (columns past the picture edge repeat the
// row's last sample), as many rows as the macroblock row has picture lines. Returns the bytes written.
int32_t CodeSliceAlpha(const FrameJob& f, int32_t mbRow, int32_t mbColumn, int32_t macroblocks, uint8_t* out,
                       int32_t capacity) {
  const LegacySourcePlanes& s = f.source;
  const int32_t width = f.settings->width;
  const int32_t y0 = 16 * mbRow, x0 = 16 * mbColumn;
  const int32_t lines = std::min(16, f.settings->height - y0);
  const int32_t columns = 16 * macroblocks;
  // For width 1918, a slice of 8 macroblocks from column 112 starts at sample 1792 and has 126
  // real samples; the other 2 repeat the last.
  const int32_t valid = std::min(columns, width - x0);
  BitWriter bw(out, static_cast<size_t>(capacity));
  AlphaRunWriter writer(bw, 16);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(s.alpha);
  for (int32_t line = 0; line < lines; ++line) {
    const uint16_t* row = reinterpret_cast<const uint16_t*>(base + static_cast<ptrdiff_t>(y0 + line) * s.alphaPitch) + x0;
    for (int32_t i = 0; i < valid; ++i) writer.Push(row[i]);
    for (int32_t i = valid; i < columns; ++i) writer.Push(row[valid - 1]);
  }
  writer.Finish();
  bw.Flush();
  // The check follows Flush so that it covers the last bits too. The exception is caught in
  // EncodeBand and fails the frame.
  if (bw.overflowed()) throw std::length_error("alpha plane larger than its slice allowance");
  return static_cast<int32_t>(bw.bytesWritten());
}

void CodeOneSlice(const FrameJob& f, Band& band, int32_t mbRow, int32_t mbColumn, int32_t macroblocks) {
  const int32_t chromaBlocks = f.chroma444 ? 4 : 2;
  const int32_t blocksPerMacroblock = 4 + 2 * chromaBlocks;
  const bool alpha = f.source.alpha != nullptr;
  LoadSlice(f, mbRow, mbColumn, macroblocks, band.coefficients.data());

  SliceEncoder slice;
  slice.macroblocks = macroblocks;
  // Alpha does not depend on the quantiser index, so it is coded once, before the tries; CodeSlice
  // gets its size through the slice description.
  slice.alphaBytes = alpha ? CodeSliceAlpha(f, mbRow, mbColumn, macroblocks, band.alpha.data(),
                                            kAlphaBytesPerMacroblock * macroblocks)
                           : 0;
  const SliceCodingShape shape{kProgressiveScan, blocksPerMacroblock, alpha ? 8 : 6};
  const int32_t lumaBlocks = 4 * macroblocks, chromaTotal = 2 * chromaBlocks * macroblocks;

  // Each coding writes the slice; the last one is the slice kept.
  int32_t coded = 0;
  // Each try quantises afresh from the kept coefficients and overwrites the earlier output, so the
  // size in coded belongs to the bytes now in sliceOutput.
  auto code = [&](int32_t index) {
    const QuantTable& t = f.quant[index];
    QuantiseBlocks(band.coefficients.data(), band.quantised.data(), lumaBlocks, t.luma);
    QuantiseBlocks(band.coefficients.data() + 64 * lumaBlocks, band.quantised.data() + 64 * lumaBlocks, chromaTotal,
                   t.chroma);
    coded = CodeSlice(slice, shape, band.quantised.data(), index, nullptr, band.sliceOutput.data(),
                      static_cast<int32_t>(band.sliceOutput.size()));
    return coded;
  };
  // The rule judges the coded size alone; alpha bytes are added only afterwards. The index it
  // hands back is for the next slice and may differ from the one used here: with minimum 1, a
  // slice coded at 4 that is below the low mark but not below half of it passes on 3.
  band.runningIndex = RunLegacyRateRule(GetLegacyRateMarks(*f.profile, macroblocks), band.runningIndex, code);

  const int32_t total = coded + slice.alphaBytes;
  // The slice index stores each size in two bytes, so a larger total could not be cast below
  // without losing bits.
  if (total > 65535) throw std::length_error("slice larger than its index entry");
  band.data.insert(band.data.end(), band.sliceOutput.data(), band.sliceOutput.data() + coded);
  band.data.insert(band.data.end(), band.alpha.data(), band.alpha.data() + slice.alphaBytes);
  band.sliceSizes.push_back(static_cast<uint16_t>(total));
}

// The body of one band: its macroblock rows, slice by slice, into the band's own buffer. A failure
// anywhere in it fails the band, and so the frame.
void EncodeBand(const FrameJob& f, Band& band) {
  band.data.clear();
  band.sliceSizes.clear();
  band.failed = false;
  // Work starts from a copy, so a frame that fails leaves quantIndex untouched for the next call.
  band.runningIndex = band.quantIndex;
  try {
    const uint32_t columns = f.grid->mbColumns;
    for (int32_t row = band.firstRow; row < band.firstRow + band.rows; ++row) {
      for (uint32_t x = 0; x < columns;) {
        // The scratch buffers hold 8 macroblocks, so a slice must not be wider; toward the end of
        // a row the columns left limit it.
        const uint32_t macroblocks = SliceWidthAt(columns - x, kLog2SliceWidth);
        if (f.settings->sliceHookForTest) f.settings->sliceHookForTest(row, static_cast<int32_t>(x));
        CodeOneSlice(f, band, row, static_cast<int32_t>(x), static_cast<int32_t>(macroblocks));
        x += macroblocks;
      }
    }
  } catch (...) {
    // No exception may leave this function, since it can run on a pool thread; the flag carries
    // the failure to EncodeFrame, which reads it after the bands are done.
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUProResEnc): %s\n", "exception-Intra10::GetSlice(fail)");
    band.failed = true;
  }
}

void RunBandJob(void* context, void*, size_t job) {
  const FrameJob& f = *static_cast<const FrameJob*>(context);
  EncodeBand(f, f.bands[job]);
}

bool Aligned(const void* p, int32_t pitch) {
  constexpr uintptr_t kBytes = kLegacySourceAlignment / 8;
  return reinterpret_cast<uintptr_t>(p) % kBytes == 0 && static_cast<uint32_t>(pitch) % kBytes == 0;
}

}  // namespace

const LegacyProfile& GetLegacyProfile(int32_t profile) { return kProfiles[profile]; }

LegacyRateMarks GetLegacyRateMarks(const LegacyProfile& profile, int32_t macroblocks) {
  const int32_t budget = macroblocks * profile.sizeFactor;
  // Divisions truncate step by step. Standard profile, 8 macroblocks: budget 15200 bits, quarter
  // 3800, high (3800 + 190) / 8 = 498 bytes, low (3800 - 475) / 8 = 415.
  const int32_t quarter = budget / 4;
  return {profile.minIndex, profile.maxIndex, (quarter + quarter / 20) / 8, (quarter - budget / 32) / 8};
}

int32_t LegacyBandRows(int32_t height, int32_t mbRows) {
  const bool banded = height >= 626 && (height == 720 || height == 1080 || height == 2160 || height == 4320);
  if (!banded) return 0;
  const int32_t k = height <= 740 ? 6 : height < 1589 ? 12 : 24;
  // Adding 1 keeps the result above zero even when mbRows is below k. At 1080 lines, 68 rows give
  // 68 / 12 + 1 = 6 per band, which makes 11 full bands and one of 2.
  int32_t rows = mbRows / k + 1;
  if ((mbRows + rows - 1) / rows < 2) rows = (mbRows + 1) / 2;  // at least two bands
  return rows;
}

LegacyProResEncoder::LegacyProResEncoder() = default;
LegacyProResEncoder::~LegacyProResEncoder() { Release(); }

void LegacyProResEncoder::Release() { state_.reset(); }

int32_t LegacyProResEncoder::Prepare(const LegacyEncoderSettings& settings) {
  // Runs before the checks, so a rejected setting also leaves the encoder unprepared.
  Release();
  const int32_t profile = settings.profile == kLegacyDefaultProfile ? 2 : settings.profile;
  if (settings.sourceAlignment != kLegacySourceAlignment) return kLegacyBadArgument;
  if (settings.width < 2 || settings.width > 65535 || (settings.width & 1)) return kLegacyBadArgument;
  if (settings.height < 1 || settings.height > 65535) return kLegacyBadArgument;
  if (profile < 0 || profile >= kLegacyProfileCount) return kLegacyBadArgument;
  try {
    // Built aside and moved into state_ as the last step; an early return or exception frees the
    // partial state and leaves the encoder unprepared.
    auto st = std::make_unique<State>();
    st->settings = settings;
    st->profileIndex = profile;
    st->profile = kProfiles[profile];
    st->chroma444 = profile >= 4;
    ProfileWeights(LumaQuantMatrix(st->profile.matrixSet), st->lumaWeights);
    ProfileWeights(ChromaQuantMatrix(st->profile.matrixSet), st->chromaWeights);
    for (int32_t q = 1; q <= kMaxQuantIndex; ++q) BuildQuantTable(st->lumaWeights, st->chromaWeights, q, &st->quant[q]);
    st->grid = MakeSliceGrid(static_cast<uint32_t>(settings.width), static_cast<uint32_t>(settings.height), kLog2SliceWidth);
    st->dsp = &GetLegacyTransformDsp();

    const int32_t mbRows = static_cast<int32_t>(st->grid.mbRows);
    const int32_t bandRows = LegacyBandRows(settings.height, mbRows);
    const int32_t perBand = bandRows ? bandRows : mbRows;
    for (int32_t first = 0; first < mbRows; first += perBand) {
      Band& band = st->bands.emplace_back();
      band.firstRow = first;
      band.rows = std::min(perBand, mbRows - first);
      band.quantIndex = st->profile.minIndex;
      // Sized for the worst case of 4:4:4, 8 x 12 x 64 = 6144 values, whatever the profile.
      const size_t blocks = static_cast<size_t>(kMaxSliceMacroblocks) * kMaxBlocksPerMacroblock * 64;
      band.coefficients.resize(blocks);
      band.quantised.resize(blocks);
      band.sliceOutput.resize(kMaxCodedSliceBytes);
      band.alpha.resize(static_cast<size_t>(kAlphaBytesPerMacroblock) * kMaxSliceMacroblocks);
    }
    if (bandRows) {
      const int32_t threads = std::min(ResolveWorkerCount(settings.threads), static_cast<int32_t>(st->bands.size()));
      st->pool = WorkerPool::Create(threads, nullptr, {});
      if (!st->pool) return kLegacyOutOfMemory;
    }
    state_ = std::move(st);
  } catch (const std::bad_alloc&) {
    return kLegacyOutOfMemory;
  }
  return kLegacyOk;
}

int64_t LegacyProResEncoder::EncodeFrame(const LegacySourcePlanes& source, uint8_t* destination, size_t capacity) {
  if (!state_ || !destination) return kLegacyBadArgument;
  State& st = *state_;
  const int32_t width = st.settings.width;
  // The layout is read from the pitches alone, so 4:2:2 planes padded to the luma pitch count as
  // 4:4:4 and are refused by profiles 0 to 3.
  const bool chroma444 = source.chromaPitch == source.yPitch;
  const int32_t chromaWidth = chroma444 ? width : width / 2;
  if (!source.y || !source.cb || !source.cr) return kLegacyBadArgument;
  if (chroma444 != st.chroma444) return kLegacyBadArgument;
  if (source.yPitch < 2 * width || source.chromaPitch < 2 * chromaWidth) return kLegacyBadArgument;
  if (!Aligned(source.y, source.yPitch) || !Aligned(source.cb, source.chromaPitch) ||
      !Aligned(source.cr, source.chromaPitch)) {
    return kLegacyBadArgument;
  }
  if (source.alpha && (source.alphaPitch < 2 * width || !Aligned(source.alpha, source.alphaPitch))) {
    return kLegacyBadArgument;
  }

  FrameJob job{&st.settings, &st.profile, st.quant, &st.grid, st.dsp, st.bands.data(), source, chroma444};
  if (st.pool) {
    st.pool->RunJobsAndWait(RunBandJob, &job, st.bands.size());
  } else {
    for (Band& band : st.bands) EncodeBand(job, band);
  }
  size_t sliceBytes = 0;
  for (const Band& band : st.bands) {
    if (band.failed) return kLegacyEncodeFailed;
    sliceBytes += band.data.size();
  }

  const uint64_t sliceCount = st.grid.sliceCount;
  const uint64_t pictureSize = kPictureHeaderSize + 2 * sliceCount + sliceBytes;
  const uint64_t firstPicture = kFrameHeaderOffset + kFrameHeaderSize;
  const uint64_t frameSize = firstPicture + pictureSize + kPictureTrailerBytes;
  // The frame prefix takes a 32-bit size. The sums are in 64 bits, so the test sees the true
  // value.
  if (frameSize > 0xFFFFFFFFu) return kLegacyEncodeFailed;
  if (frameSize > capacity) return kLegacyDestinationTooSmall;

  FrameHeaderInfo info;
  info.width = static_cast<uint32_t>(width);
  info.height = static_cast<uint32_t>(st.settings.height);
  info.chromaFormat = chroma444 ? 3 : 2;
  info.interlaceMode = kProgressive;
  // Width alone selects this branch; height then only changes the primaries: 720 x 576 gets 5 and
  // 720 x 486 gets 6, while 1280 x 720 gets 1 for all three.
  if (width <= 720) {
    info.primaries = st.settings.height == 576 ? 5 : 6;
    info.transfer = 1;
    info.matrix = 6;
  } else {
    info.primaries = info.transfer = info.matrix = 1;
  }
  info.sourceFourcc = chroma444 ? fourcc::kB64a : fourcc::kV210;
  info.alphaType = source.alpha ? kAlpha16 : kNoAlpha;
  std::memcpy(info.lumaMatrix, st.lumaWeights, 64);
  std::memcpy(info.chromaMatrix, st.chromaWeights, 64);

  WriteFramePrefix(destination, static_cast<uint32_t>(frameSize));
  WriteFrameHeader(info, kLegacyEncoderId, kLegacyBitstreamVersion, destination + kFrameHeaderOffset);
  uint8_t* picture = destination + firstPicture;
  WritePictureHeader(picture, static_cast<uint32_t>(pictureSize), static_cast<uint32_t>(sliceCount), kLog2SliceWidth);
  uint8_t* index = picture + kPictureHeaderSize;
  // The index length is known from the slice count, so sizes and data are written in one walk over
  // the bands. Bands lie in order of firstRow, which gives raster order.
  uint8_t* data = index + 2 * sliceCount;
  for (const Band& band : st.bands) {
    for (uint16_t size : band.sliceSizes) {
      StoreBe16(index, size);
      index += 2;
    }
    if (!band.data.empty()) std::memcpy(data, band.data.data(), band.data.size());
    data += band.data.size();
  }
  std::memset(data, 0, kPictureTrailerBytes);
  // Only a delivered frame moves the quantiser on: a failed call leaves the encoder as it was.
  for (Band& band : st.bands) band.quantIndex = band.runningIndex;
  // At most 2^32 - 1, so a size stays positive and cannot be taken for a status.
  return static_cast<int64_t>(frameSize);
}

}  // namespace mv::prores
