// The frame writer: frame header fields, the split of an interlaced source into two field pictures, the
// slice grid of each picture coded on the worker pool, and the frame's size, tag and zero stuffing.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "prores/engine/encoder_internal.h"
#include "prores/engine/encoder_rate_control.h"
#include "prores/engine/frame_format.h"
#include "prores/engine/prores_encoder.h"
#include "prores/engine/quant_matrices.h"
#include "prores/engine/scan_tables.h"
#include "prores/engine/slice_grid.h"
#include "prores/engine/slice_writer.h"

namespace mv::prores {

namespace {

// Slices are at most 1 << 3 = 8 macroblocks, or 128 pixels, wide. The same value lays out the grid
// and goes into the picture header, so the two agree.
constexpr uint32_t kLog2SliceWidth = 3;

bool IsRgbSource(uint32_t code) {
  return code == fourcc::kArgb32 || code == fourcc::kR10k || code == fourcc::kR210 || code == fourcc::kB64a ||
         code == fourcc::kB64v;
}

// Source bytes of 16 pixels as the loaders step through a row.
int32_t BytesPerMacroblockColumn(uint32_t loaderFourcc) {
  return 16 * EncoderSourceBytesPerPixel(loaderFourcc);
}

// ---- the job body: stripe preparation, load and transform, slice coding ----

void EncodeSlice(PictureEncoder& pic, EncoderThreadState& ts, SliceEncoder& slice) {
  // Sized for the widest slice, 8 macroblocks, in the format with the most blocks, so one worker's
  // buffers suit slices of either chroma format.
  if (!ts.quantised.Reserve(static_cast<size_t>(kEncoderBlocks444) * 64 * 8) || !ts.sliceOutput.Reserve(kMaxCodedSliceBytes)) {
    ts.failed = true;
    return;
  }
  const SliceCodingShape shape{pic.scan, pic.blocksPerMacroblock, pic.sliceHeaderBytes};
  ComponentBudgets budgets;
  const bool toTarget = slice.mode == kSliceModeToTarget;
  // When planning declines, this pass codes nothing more for the slice and does not copy over
  // slice.output.
  if (toTarget && !PlanSliceToTarget(slice, &budgets)) return;
  // The tables belong to the worker and still hold the scale of whichever slice it handled last,
  // so they are rebuilt before each quantisation.
  BuildQuantTables(&ts.tables, QuantScaleOfIndex(slice.quantIndex), slice.matrixSet);
  int16_t* quantised = ts.quantised.data();
  // Quantised values go to the worker's scratch buffer while the transformed coefficients stay
  // with the slice. That is why a later round can quantise again at another index without loading
  // or transforming the picture.
  QuantiseSlice(*pic.transform, ts.tables, slice.coefficients, slice.macroblocks, pic.blocksPerMacroblock, pic.scan,
                quantised);
  // The first round of a picture ends here: it counts at the starting index and produces no bytes
  // for the slice.
  if (!slice.writeForReal) {
    CountSliceGrid(slice, shape, quantised, slice.quantIndex);
    return;
  }
  SliceByteLimits limits{budgets.y, budgets.cb, budgets.cr};
  // Coded into the worker's worst-case buffer first, because the size is known only afterwards.
  // Byte limits apply only in the to-target mode; otherwise the null pointer means none are
  // passed.
  const int32_t size = CodeSliceGrid(slice, shape, quantised, slice.quantIndex, toTarget ? &limits : nullptr,
                                     ts.sliceOutput.data(), kMaxCodedSliceBytes);
  // The slice's own buffer grows only when the new size exceeds it, and is kept for later rounds
  // and frames. The new block is allocated before the old one is released, so a failed allocation
  // leaves pointer and capacity in agreement.
  if (slice.outputCapacity < size) {
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!grown) {
      ts.failed = true;
      slice.codedSize = 0;
      return;
    }
    slice.output = std::move(grown);
    slice.outputCapacity = size;
  }
  std::memcpy(slice.output.get(), ts.sliceOutput.data(), static_cast<size_t>(size));
}

void EncodeSliceAlpha(PictureEncoder& pic, SliceEncoder& slice, const SliceJob& job) {
  // These defaults stand when the source has no alpha reader; zero alpha bytes also keep the slice
  // out of the picture's opacity test.
  slice.alphaOpaque = true;
  slice.alphaBytes = 0;
  if (!pic.alphaReader.reader) return;
  const int32_t firstPixel = 16 * slice.mbX;
  // At a width of 1930, a one-macroblock slice at column 120 starts at pixel 1920, so valid is 10
  // and pad is 6.
  const int32_t valid = std::min(16 * slice.macroblocks, pic.source.width - firstPixel);
  const int32_t pad = std::max(0, 16 * slice.macroblocks - valid);
  bool opaque = true;
  slice.alphaBytes = pic.alphaReader.reader(job.firstLine + static_cast<ptrdiff_t>(firstPixel) * pic.alphaReader.pixelBytes,
                                            pic.source.rowBytes, slice.alpha, slice.alphaCapacity, valid, pad,
                                            job.lines, &opaque);
  slice.alphaOpaque = opaque;
}

void PrepareStripeAndEncode(PictureEncoder& pic, EncoderThreadState& ts, const SliceJob& job) {
  SliceEncoder* slices = pic.slices.data() + job.firstSlice;
  // Phase 0 codes alpha, loads and transforms the stripe, then goes on to EncodeSlice. Phase 1
  // goes straight to EncodeSlice, reusing the alpha bytes and coefficients that phase 0 left in
  // the slices.
  if (job.phase == 0) {
    // Alpha is read from the source rows, ahead of any conversion, because the stripe below is
    // prepared for the colour loaders.
    for (int32_t i = 0; i < job.sliceCount; ++i) EncodeSliceAlpha(pic, slices[i], job);

    // The rows the loaders read: the source itself, or a converted or pre-filtered copy of it.
    const uint8_t* rows = job.firstLine;
    int32_t rowBytes = pic.source.rowBytes;
    const uint32_t code = pic.source.fourcc;
    const int32_t width = pic.source.width;
    // v210 is unpacked for both chroma formats, RGB only when coding 4:2:2. This test must match
    // LoaderFourcc, which tells the loaders what layout the rows have.
    const bool toV216 = code == fourcc::kV210 || (pic.picture422 && IsRgbSource(code));
    const ChromaPrefilter prefilter = pic.picture422 ? ChromaPrefilterFor(*pic.input, code) : nullptr;
    if (toV216 || prefilter) {
      const int32_t pixelBytes = toV216 ? 4 : EncoderSourceBytesPerPixel(code);
      // Rounded up to a multiple of 16: 1930 pixels of 4 bytes make 7720, stored in rows of 7728.
      // The buffer holds 16 rows, the most a job has.
      const int32_t stripeRowBytes = (width * pixelBytes + 15) & ~15;
      if (!ts.stripe.Reserve(static_cast<size_t>(stripeRowBytes) * 16)) {
        ts.failed = true;
        return;
      }
      uint8_t* stripe = ts.stripe.data();
      uint16_t* stripe16 = reinterpret_cast<uint16_t*>(stripe);
      if (code == fourcc::kV210) {
        pic.input->v210ToV216(rows, rowBytes, stripe16, stripeRowBytes, width, job.lines);
      } else if (toV216) {
        RgbStripeRoutineFor(*pic.input, code)(rows, rowBytes, stripe16, stripeRowBytes, width, job.lines,
                                              pic.matrixCode, nullptr);
      } else {
        // Filtered into the worker's copy: the host's picture is never written.
        prefilter(rows, rowBytes, stripe, stripeRowBytes, width, job.lines);
      }
      // From here on the loaders see the worker's copy, so the base pointer and the row step must
      // change together.
      rows = stripe;
      rowBytes = stripeRowBytes;
    }

    // The step follows the format the loader reads, not the source's, since the rows may have been
    // converted above.
    const int32_t columnBytes = BytesPerMacroblockColumn(LoaderFourcc(code, pic.picture422 ? 2 : 3));
    const int32_t blocks = pic.blocksPerMacroblock;
    // Chroma blocks of one component per macroblock: 8 blocks in all give 2, 12 give 4.
    const int32_t chromaPerMb = (blocks - 4) / 2;
    for (int32_t i = 0; i < job.sliceCount; ++i) {
      SliceEncoder& s = slices[i];
      const SliceGridLayout layout = GridLayout(s.macroblocks, blocks);
      for (int32_t m = 0; m < s.macroblocks; ++m) {
        const int32_t column = s.mbX + m;
        alignas(16) int16_t mb[kEncoderBlocks444 * 64];
        // The last column may be partly outside the picture, so the task is told how many pixels
        // are real: width 1930 gives 10 for column 120. Likewise job.lines tells it how many rows
        // exist.
        RunMacroblockTask(pic.task, rows + static_cast<ptrdiff_t>(column) * columnBytes, mb, job.lines,
                          std::min(16, width - 16 * column), rowBytes, pic.matrixCode);
        // Each transformed block goes to its component's scan grid: luma blocks 4m.., chroma blocks
        // (Cb, Cr alternating in the macroblock) to chromaPerMb * m.. of Cb and Cr.
        for (int32_t b = 0; b < blocks; ++b) {
          int16_t* block = mb + b * 64;
          pic.transform->forwardDct(block, block);
          int c, index;
          // With 8 blocks per macroblock, block 5 of macroblock 2 gives c = 2 (Cr) and index 2 * 2
          // + 0 = 4; block 6 gives c = 1 (Cb) and index 5.
          if (b < 4) {
            c = 0;
            index = 4 * m + b;
          } else {
            c = 1 + ((b - 4) & 1);
            index = chromaPerMb * m + (b - 4) / 2;
          }
          int16_t* grid = s.coefficients + layout.offset[c] + index;
          const int32_t stride = layout.blocks[c];
          // Stores the same scan position of all the component's blocks side by side. With 32 luma
          // blocks, position 0 of every block fills entries 0 to 31, and position 1 of block 3
          // lands at 35.
          for (int k = 0; k < 64; ++k) grid[k * stride] = block[pic.scan[k]];
        }
      }
    }
  }
  // Runs in both phases; each slice's mode and writeForReal flag decide whether it is counted or
  // written.
  for (int32_t i = 0; i < job.sliceCount; ++i) EncodeSlice(pic, ts, slices[i]);
}

// Shared by all jobs of one round. Jobs touch separate slices, so the failure flag is the one
// thing here that several workers may write.
struct RoundContext {
  PictureEncoder* picture;
  std::atomic<bool> failed{false};
};

void RunJob(void* context, void* workerState, size_t job) {
  RoundContext& ctx = *static_cast<RoundContext*>(context);
  EncoderThreadState& ts = *static_cast<EncoderThreadState*>(workerState);
  // Worker state outlives the job, so an earlier failure must be cleared or it would fail this
  // round too.
  ts.failed = false;
  PrepareStripeAndEncode(*ctx.picture, ts, ctx.picture->jobs[job]);
  // Relaxed order is enough: the flag is only ever raised, carries no other data, and is read
  // after the pool has finished the round.
  if (ts.failed) ctx.failed.store(true, std::memory_order_relaxed);
}

// Runs one job per macroblock row and waits for them. A false result comes from a failed buffer
// allocation in some job, which EncodePicture reports as out of memory.
bool RunRound(ProResEncoder& enc, PictureEncoder& pic) {
  RoundContext ctx{&pic};
  enc.pool->RunJobsAndWait(RunJob, &ctx, pic.jobs.size());
  return !ctx.failed.load();
}

// Lays the slices out for a grid, and gives each its share of the coefficient and alpha buffers.
bool LayOutSlices(PictureEncoder& pic, int32_t columns, int32_t rows, int32_t chroma) {
  const SliceGrid grid = MakeSliceGrid(static_cast<uint32_t>(columns) * 16, static_cast<uint32_t>(rows) * 16,
                                       kLog2SliceWidth);
  const int32_t blocks = chroma == 3 ? kEncoderBlocks444 : kEncoderBlocks422;
  // An unchanged grid keeps its slices, positions and buffers from the previous picture, including
  // the output buffers already grown. Anything that varies per picture must therefore be set again
  // in EncodePicture.
  if (pic.mbColumns != columns || pic.mbRows != rows || pic.chromaFormat != chroma) {
    const size_t coefficientCount = static_cast<size_t>(blocks) * 64 * columns * rows;
    if (!pic.coefficients.Reserve(coefficientCount)) return false;
    try {
      pic.slices.resize(grid.sliceCount);
      pic.jobs.resize(static_cast<size_t>(rows));
    } catch (const std::bad_alloc&) {
      return false;
    }
    size_t index = 0;
    int16_t* coefficients = pic.coefficients.data();
    for (int32_t r = 0; r < rows; ++r) {
      // Slices are numbered row by row, so a job needs only its first index and a count to reach
      // its own.
      pic.jobs[r].firstSlice = static_cast<int32_t>(index);
      pic.jobs[r].mbRow = r;
      for (int32_t x = 0; x < columns;) {
        SliceEncoder& s = pic.slices[index++];
        const uint32_t w = SliceWidthAt(static_cast<uint32_t>(columns - x), kLog2SliceWidth);
        s.mbX = x;
        s.mbY = r;
        s.macroblocks = static_cast<int32_t>(w);
        // Counting trailing zeros gives the logarithm only because slice widths are powers of two:
        // 8 gives 3, 1 gives 0.
        s.log2Width = __builtin_ctz(w);
        // 4:4:4 has twice as many chroma blocks per macroblock as 4:2:2, hence one more in the
        // logarithm.
        s.log2ChromaWidth = s.log2Width + (chroma == 3 ? 1 : 0);
        s.coefficients = coefficients;
        // Widths in a row add up to the column count, so the shares fill the buffer exactly,
        // without overlap. In a format of 8 blocks, a slice of 8 macroblocks takes 8 * 8 * 64 =
        // 4096 values.
        coefficients += static_cast<ptrdiff_t>(w) * blocks * 64;
        x += static_cast<int32_t>(w);
      }
      pic.jobs[r].sliceCount = static_cast<int32_t>(index) - pic.jobs[r].firstSlice;
    }
    // Recorded only after the layout is complete, so if an allocation above fails, the next call
    // for this grid lays it out again.
    pic.mbColumns = columns;
    pic.mbRows = rows;
    pic.chromaFormat = chroma;
    pic.blocksPerMacroblock = blocks;
    pic.alphaPerSlice = 0;
  }
  return true;
}

// Runs for every picture, after LayOutSlices, because the alpha format can change while the grid
// stays the same. It relies on the macroblock counts and slice widths set there.
bool LayOutAlpha(PictureEncoder& pic) {
  if (!pic.alphaReader.reader) return true;
  const size_t perMacroblock = static_cast<size_t>(pic.alphaReader.bytesPerMacroblock);
  if (!pic.alpha.Reserve(perMacroblock * pic.mbColumns * pic.mbRows)) return false;
  uint8_t* at = pic.alpha.data();
  for (SliceEncoder& s : pic.slices) {
    s.alpha = at;
    // A slice of 8 macroblocks gets 4096 bytes for eight-bit alpha and 6144 for sixteen-bit; this
    // is the capacity handed to the reader.
    s.alphaCapacity = static_cast<int32_t>(perMacroblock * s.macroblocks);
    at += s.alphaCapacity;
  }
  return true;
}

// Codes one picture at `out`; returns its size in bytes or a negative status.
int64_t EncodePicture(ProResEncoder& enc, PictureEncoder& pic, const PictureBudget& budget, uint8_t* out,
                      int64_t capacity, bool* allOpaque) {
  const PictureSource& src = pic.source;
  const int32_t columns = (src.width + 15) / 16;
  const int32_t rows = src.mbRows;
  if (!LayOutSlices(pic, columns, rows, pic.picture422 ? 2 : 3) || !LayOutAlpha(pic)) return kProResEncodeOutOfMemory;

  // A picture takes two or three rounds over the same jobs: count at the starting index, write
  // with the planned settings, and write again if the plan for an overshoot asks for it.
  for (int32_t r = 0; r < rows; ++r) {
    SliceJob& job = pic.jobs[r];
    // Must be reset here, because the previous picture left its jobs in phase 1 and the new source
    // would never be loaded.
    job.phase = 0;
    // A field coded with one more macroblock row than it has lines repeats its last line there.
    const int32_t firstLine = std::min(16 * r, src.lines - 1);
    // For 33 interlaced lines the second row of the 16-line field starts at min(16, 15) = 15, and
    // clamp(0, 1, 16) gives one line.
    job.lines = std::clamp(src.lines - 16 * r, 1, 16);
    job.firstLine = src.base + static_cast<ptrdiff_t>(firstLine) * src.rowBytes;
  }
  for (SliceEncoder& s : pic.slices) {
    s.mode = kSliceModeNormal;
    s.writeForReal = false;
    s.quantIndex = budget.startQuantIndex;
    s.matrixSet = budget.matrixSet;
  }
  if (!RunRound(enc, pic)) return kProResEncodeOutOfMemory;
  // Set once the first round has finished, so later rounds skip the load and transform.
  for (SliceJob& job : pic.jobs) job.phase = 1;

  PictureRateParams params;
  params.maximumBytes = budget.maximumBytes;
  params.targetBytes = budget.targetBytes;
  params.macroblockColumns = columns;
  params.macroblockRows = rows;
  params.sliceHeaderBytes = pic.sliceHeaderBytes;
  params.startIndex = budget.startQuantIndex;
  // Planning needs the results of the counting round, so it cannot move ahead of it. This function
  // only ever clears writeForReal; turning writing on is left to the planning.
  const PictureRateState state = PlanWriteRound(pic.slices, params);
  if (!RunRound(enc, pic)) return kProResEncodeOutOfMemory;
  // The third round runs only if the planner returns true; otherwise the bytes of the second round
  // are final.
  if (PlanOvershootRound(pic.slices, params, state) && !RunRound(enc, pic)) return kProResEncodeOutOfMemory;

  // Picture header, slice index, then each slice's coded bytes and its alpha; never past the capacity.
  const size_t count = pic.slices.size();
  // Each slice has a two-byte entry in the index after the picture header.
  int64_t size = kPictureHeaderSize + 2 * static_cast<int64_t>(count);
  bool opaque = true;
  for (const SliceEncoder& s : pic.slices) {
    size += s.codedSize + s.alphaBytes;
    // Slices without alpha bytes have no say, so a picture without alpha counts as opaque.
    if (s.alphaBytes > 0) opaque = opaque && s.alphaOpaque;
  }
  // Checked before the first byte is stored, so a picture that does not fit leaves its part of the
  // destination untouched. The second limit keeps the size within the 32-bit value passed to the
  // header.
  if (size > capacity || size > UINT32_MAX) return kProResPictureTooLarge;
  uint8_t* index = out + kPictureHeaderSize;
  uint8_t* data = index + 2 * count;
  for (const SliceEncoder& s : pic.slices) {
    // The entry covers colour and alpha together, so both must be copied back to back below, in
    // the same slice order.
    StoreBe16(index, static_cast<uint32_t>(s.codedSize + s.alphaBytes));
    index += 2;
    std::memcpy(data, s.output.get(), static_cast<size_t>(s.codedSize));
    data += s.codedSize;
    if (s.alphaBytes > 0) std::memcpy(data, s.alpha, static_cast<size_t>(s.alphaBytes));
    data += s.alphaBytes;
  }
  // A count that does not fit in 16 bits is passed as 0.
  WritePictureHeader(out, static_cast<uint32_t>(size), count > 65535 ? 0 : static_cast<uint32_t>(count),
                     kLog2SliceWidth);
  *allOpaque = opaque;
  return size;
}

}  // namespace

WorkerPool::WorkerStateOps EncoderThreadStateOps() {
  WorkerPool::WorkerStateOps ops;
  // The pool handles the state as an untyped pointer: create yields null when memory runs out, and
  // destroy casts back to the real type so that its buffers are released.
  ops.create = [](void*) -> void* { return new (std::nothrow) EncoderThreadState(); };
  ops.destroy = [](void* state, void*) { delete static_cast<EncoderThreadState*>(state); };
  return ops;
}

uint32_t LoaderFourcc(uint32_t sourceFourcc, uint32_t chromaFormat) {
  if (sourceFourcc == fourcc::kV210 || (chromaFormat == 2 && IsRgbSource(sourceFourcc))) return fourcc::kV216;
  return sourceFourcc;
}

int32_t EncodeFrame(ProResEncoder& enc, const PixelBufferDesc& source, const FrameBudget& budget,
                    uint8_t* destination, int64_t capacity, int32_t* frameSize, uint8_t* allOpaque) {
  const AlphaReaderInfo alphaReader = SelectAlphaReader(budget.alpha, source.fourcc);
  // Tested before the encoder's fields change, so a rejected size leaves the previous frame's
  // settings in place.
  if (source.width > 65535 || source.height > 65535) return kProResPictureTooLarge;

  enc.width = source.width;
  enc.height = source.height;
  enc.interlaceMode = budget.interlaceMode;
  enc.chromaFormat = budget.chromaFormat;
  enc.primaries = budget.primaries;
  enc.transfer = budget.transfer;
  // Other matrix codes are replaced by a choice from the height: 576 lines get 6, 1080 lines get
  // 1. The chosen value serves both the colour conversion and the frame header.
  enc.matrix = (budget.matrix == 1 || budget.matrix == 6 || budget.matrix == 9) ? budget.matrix
                                                                                 : (source.height < 720 ? 6 : 1);
  enc.sourceFourcc = source.fourcc;
  enc.alphaType = alphaReader.alphaType;
  enc.sliceHeaderBytes = alphaReader.alphaType ? 8 : 6;

  // Room for the prefix and header is skipped now and filled at the end, when the total size is
  // known.
  int64_t offset = kFrameHeaderOffset + kFrameHeaderSize;
  const bool interlaced = budget.interlaceMode != 0;
  PictureBudget pictureBudget;
  pictureBudget.startQuantIndex = budget.startQuantIndex;
  pictureBudget.matrixSet = budget.matrixSet;
  // The budget for pictures leaves out the headers and the 50 bytes of zero stuffing added at the
  // end. Two fields then share the rest equally.
  pictureBudget.maximumBytes = budget.maximumBytes - offset - 50;
  pictureBudget.targetBytes = budget.targetBytes - offset - 50;
  if (interlaced) {
    pictureBudget.maximumBytes /= 2;
    pictureBudget.targetBytes /= 2;
  }

  // Kept in the encoder between frames, so its buffers and slice layout are reused.
  if (!enc.picture) {
    enc.picture.reset(new (std::nothrow) PictureEncoder());
    if (!enc.picture) return kProResEncodeOutOfMemory;
  }
  PictureEncoder& pic = *enc.picture;
  pic.picture422 = budget.chromaFormat == 2;
  pic.alphaReader = alphaReader;
  pic.input = &GetEncoderInputDsp();
  pic.transform = &GetEncoderTransformDsp();
  // The scan order depends on interlacing and is used for transform output, quantising and coding
  // alike, so it must not change within a frame.
  pic.scan = interlaced ? kInterlacedScan : kProgressiveScan;
  pic.matrixCode = enc.matrix;
  pic.sliceHeaderBytes = enc.sliceHeaderBytes;
  pic.task = SelectMacroblockTask(LoaderFourcc(source.fourcc, budget.chromaFormat), budget.chromaFormat);
  // No kernel means this pairing of loader format and chroma format cannot be coded.
  if (!pic.task.kernel) return kProResEncodeBadArgument;

  // Pictures: the whole frame, or its two fields in time order. Both fields of an interlaced frame code
  // ceil(height / 32) macroblock rows, as other decoders read them; for a height of 32k + 1 the second
  // field then codes a row past its last line.
  struct Field {
    int32_t firstRow;
    int32_t lines;
  };
  Field fields[2];
  int pictures = 1;
  const int32_t height = static_cast<int32_t>(source.height);
  if (!interlaced) {
    fields[0] = {0, height};
  } else {
    const Field top{0, static_cast<int32_t>(TopFieldLines(source.height))};
    const Field bottom{1, static_cast<int32_t>(BottomFieldLines(source.height))};
    // Mode 1 puts the top field first; every other non-zero mode puts the bottom field first.
    fields[0] = budget.interlaceMode == 1 ? top : bottom;
    fields[1] = budget.interlaceMode == 1 ? bottom : top;
    pictures = 2;
  }
  bool opaque = true;
  for (int p = 0; p < pictures; ++p) {
    PictureSource& src = pic.source;
    src.fourcc = source.fourcc;
    src.width = static_cast<int32_t>(source.width);
    src.interlaced = interlaced;
    // Doubling the row step skips the other field's lines. The base below uses the undoubled step,
    // so the bottom field starts one source row down.
    src.rowBytes = interlaced ? source.rowBytes * 2 : source.rowBytes;
    src.base = source.base + static_cast<ptrdiff_t>(fields[p].firstRow) * source.rowBytes;
    src.lines = fields[p].lines;
    // A height of 1080 gives 34 rows per field when interlaced and 68 for a whole frame.
    src.mbRows = interlaced ? (height + 31) / 32 : (height + 15) / 16;
    if (src.lines < 1) return kProResEncodeBadArgument;  // a one-line interlaced frame has an empty field
    bool pictureOpaque = true;
    const int64_t written = EncodePicture(enc, pic, pictureBudget, destination + offset, capacity - offset,
                                          &pictureOpaque);
    if (written < 0) return static_cast<int32_t>(written);
    offset += written;
    opaque = opaque && pictureOpaque;
  }

  // Brings the frame to a multiple of 16 once the 50 bytes are added: an offset of 1000 gives a
  // pad of 6, and 1000 + 6 + 50 = 1056 = 66 * 16.
  const int64_t pad = (-2 - offset) & 15;
  // Stuffing that does not fit is left out without an error, and the frame then ends with its last
  // picture.
  if (offset + 50 + pad <= capacity) {
    std::memset(destination + offset, 0, static_cast<size_t>(50 + pad));
    offset += 50 + pad;
  }

  FrameHeaderInfo header;
  header.width = enc.width;
  header.height = enc.height;
  header.chromaFormat = enc.chromaFormat;
  header.interlaceMode = static_cast<uint32_t>(enc.interlaceMode);
  header.aspectRatio = enc.aspectRatio;
  header.frameRate = enc.frameRate;
  header.primaries = enc.primaries;
  header.transfer = enc.transfer;
  header.matrix = enc.matrix;
  header.sourceFourcc = enc.sourceFourcc;
  header.alphaType = enc.alphaType;
  header.hasLumaMatrix = header.hasChromaMatrix = 1;
  // Must come from the same matrix set that the slices were quantised with, or a decoder would
  // scale the coefficients wrongly.
  std::memcpy(header.lumaMatrix, LumaQuantMatrix(budget.matrixSet), 64);
  std::memcpy(header.chromaMatrix, ChromaQuantMatrix(budget.matrixSet), 64);
  // Written last, since the size includes the stuffing. A frame that failed earlier has returned
  // without a prefix or header.
  WriteFramePrefix(destination, static_cast<uint32_t>(offset));
  WriteFrameHeader(header, destination + kFrameHeaderOffset);
  if (frameSize) *frameSize = static_cast<int32_t>(offset);
  // A source without alpha is reported as opaque.
  if (allOpaque) *allOpaque = (enc.alphaType == 0 || opaque) ? 1 : 0;
  return kProResEncodeOk;
}

}  // namespace mv::prores
