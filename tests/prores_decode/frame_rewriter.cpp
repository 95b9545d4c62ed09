/*
 * Cuts a coded frame into its prefix, picture headers and slice byte strings, and builds a frame
 * again from whatever slices it is then given. SplitFrame comes first, since the width, slice
 * width and chroma format it stores are what MacroblocksOfSlice and RequantiseSlice work from.
 * RequantiseSlice decodes a slice with the engine's reader and codes it again through
 * CodeComponent, which FlatSlice also uses. Slices may change length in between, because JoinFrame
 * derives the index and size fields from the slices themselves.
 */
#include "tests/prores_decode/frame_rewriter.h"

#include <cmath>
#include <cstdlib>

#include "prores/engine/bit_writer.h"
#include "prores/engine/coefficient_decoder.h"
#include "prores/engine/codeword.h"
#include "prores/engine/frame_format.h"
#include "prores/engine/scan_tables.h"
#include "prores/engine/slice_grid.h"

namespace mv::prores::test {

// Clears the result first, so nothing of an earlier frame survives. On false it may be partly
// filled and should not be joined.
bool SplitFrame(const std::vector<uint8_t>& frame, RewrittenFrame* out) {
  *out = RewrittenFrame{};
  FrameLayout layout;
  if (!ParseFrameLayout(frame.data(), frame.size(), &layout)) return false;
  out->prefix.assign(frame.begin(), frame.begin() + layout.firstPicture);
  out->interlaced = layout.header.interlaceMode != 0;
  out->chroma444 = layout.header.chromaFormat == 3;
  out->width = layout.header.width;
  size_t offset = layout.firstPicture;
  for (int p = 0; p < (out->interlaced ? 2 : 1); ++p) {
    PictureHeader header;
    if (!ParsePictureHeader(frame.data() + offset, frame.size() - offset, &header)) return false;
    // Each picture overwrites the slice width and slices per row, so the values of the last one
    // stand for the whole frame.
    out->log2SliceWidth = header.log2SliceWidth;
    out->slicesPerRow = MakeSliceGrid(out->width, 16, header.log2SliceWidth).slicesPerRow;
    RewrittenPicture pic;
    pic.header.assign(frame.begin() + offset, frame.begin() + offset + header.headerSize);
    const size_t count = header.sliceCountField;
    // Slice data starts after the index of 16-bit sizes: with an 8-byte header and 9 slices, at
    // offset + 8 + 18 = offset + 26.
    size_t at = offset + header.headerSize + 2 * count;
    for (size_t i = 0; i < count; ++i) {
      const size_t size = LoadBe16(frame.data() + offset + header.headerSize + 2 * i);
      if (at + size > frame.size()) return false;
      pic.slices.emplace_back(frame.begin() + at, frame.begin() + at + size);
      at += size;
    }
    out->pictures.push_back(std::move(pic));
    // The next picture is found by the stored picture size, not by where the last slice ended.
    offset += header.pictureSize;
  }
  return true;
}

// Walks one macroblock row from the left, as the last slices of a row can be narrower. Width 80
// with slices of 2 gives 5 columns cut 2, 2, 1, so index 5 is position 5 % 3 = 2 and has 1
// macroblock. Needs a non-zero slicesPerRow.
uint32_t MacroblocksOfSlice(const RewrittenFrame& frame, size_t index) {
  const uint32_t columns = (frame.width + 15) / 16;
  uint32_t left = columns, width = 0;
  for (size_t s = 0; s <= index % frame.slicesPerRow; ++s) {
    width = SliceWidthAt(left, frame.log2SliceWidth);
    left -= width;
  }
  return width;
}

// Appends first and patches sizes afterwards, when the lengths are known. Each slice must fit the
// 16 bits of its index entry.
std::vector<uint8_t> JoinFrame(const RewrittenFrame& frame) {
  std::vector<uint8_t> out = frame.prefix;
  for (const RewrittenPicture& pic : frame.pictures) {
    const size_t start = out.size();
    out.insert(out.end(), pic.header.begin(), pic.header.end());
    for (const auto& s : pic.slices) {
      out.push_back(static_cast<uint8_t>(s.size() >> 8));
      out.push_back(static_cast<uint8_t>(s.size()));
    }
    for (const auto& s : pic.slices) out.insert(out.end(), s.begin(), s.end());
    // The picture size counts from the picture header through the last slice, which is the step
    // SplitFrame takes to the next picture.
    StoreBe32(out.data() + start + 1, static_cast<uint32_t>(out.size() - start));
    StoreBe16(out.data() + start + 5, pic.slices.size() > 65535 ? 0 : static_cast<uint32_t>(pic.slices.size()));
  }
  StoreBe32(out.data(), static_cast<uint32_t>(out.size()));
  return out;
}

// Expects scan[0] to be the DC position, as the AC loop starts at scan index 1. The buffer allows
// 8 bytes for each coefficient and is trimmed at the end.
std::vector<uint8_t> CodeComponent(const int16_t* levels, int blocks, const uint8_t* scan) {
  std::vector<uint8_t> buf(static_cast<size_t>(blocks) * 64 * 8 + 64);
  BitWriter bw(buf.data(), buf.size());
  // DC: the first value, then deltas; an odd code flips the sign of the previous delta.
  int32_t previous = levels[0];
  WriteCodeword(bw, codebook::kFirstDc, CodeFromSigned(previous));
  uint32_t previousCode = 5;
  bool negative = false;
  for (int b = 1; b < blocks; ++b) {
    const int32_t delta = levels[b * 64] - previous;
    previous = levels[b * 64];
    uint32_t code = 0;
    if (delta != 0) {
      const bool deltaNegative = delta < 0;
      const uint32_t magnitude = static_cast<uint32_t>(std::abs(delta));
      // The low bit tells whether the sign changed. DC values 10, 13, 11 give deltas +3 and -2:
      // the first keeps the positive start and codes as 6, the second flips it and codes as 3.
      code = deltaNegative != negative ? 2 * magnitude - 1 : 2 * magnitude;
      negative = deltaNegative;
    } else {
      negative = false;
    }
    // The previous code picks the codebook: 0 takes book 0, 1 and 2 book 1, 3 and 4 book 2, larger
    // ones book 3. The starting value 5 therefore selects book 3.
    WriteCodeword(bw, codebook::kDcDelta[(std::min(previousCode, 6u) + 1) >> 1], code);
    previousCode = code;
  }
  // AC: runs of zeros and levels over the blocks interleaved.
  uint32_t run = 4, level = 2, zeros = 0;
  for (int i = 1; i < 64; ++i) {
    for (int b = 0; b < blocks; ++b) {
      const int v = levels[b * 64 + scan[i]];
      if (v == 0) {
        ++zeros;
        continue;
      }
      // The previous run and level choose the books. A first level of -3 after one zero is written
      // as run 1 in book 4, level code 2 in book 2 and sign bit 1; the next pair then uses 1 and
      // 3. Zeros after the last level get no codeword.
      WriteCodeword(bw, codebook::kRun[std::min(run, 15u)], zeros);
      const uint32_t magnitude = static_cast<uint32_t>(std::abs(v));
      WriteCodeword(bw, codebook::kLevel[std::min(level, 9u)], magnitude - 1);
      bw.Put(v < 0 ? 1 : 0, 1);
      run = zeros;
      level = magnitude;
      zeros = 0;
    }
  }
  // Flushed before the byte count is read, so that the last bits are part of the result.
  bw.Flush();
  buf.resize(bw.bytesWritten());
  return buf;
}

// The scan passed to CodeComponent makes no difference here, since every level is zero.
std::vector<uint8_t> FlatSlice(uint32_t macroblocks, bool chroma444) {
  const int blocks[3] = {int(4 * macroblocks), int((chroma444 ? 4 : 2) * macroblocks),
                         int((chroma444 ? 4 : 2) * macroblocks)};
  std::vector<uint8_t> coded[3];
  for (int c = 0; c < 3; ++c) {
    const std::vector<int16_t> zeros(static_cast<size_t>(blocks[c]) * 64, 0);
    coded[c] = CodeComponent(zeros.data(), blocks[c], kProgressiveScan);
  }
  std::vector<uint8_t> out(6);
  WriteSliceHeader(out.data(), 6, 1, static_cast<uint32_t>(coded[0].size()), static_cast<uint32_t>(coded[1].size()), 0);
  for (int c = 0; c < 3; ++c) out.insert(out.end(), coded[c].begin(), coded[c].end());
  return out;
}

// The slice is replaced only at the very end, so a false return leaves it as it was. The new slice
// keeps the old header length.
bool RequantiseSlice(std::vector<uint8_t>* slice, const RewrittenFrame& frame, uint32_t macroblocks,
                     uint32_t quantIndex) {
  SliceHeader header;
  if (!ParseSliceHeader(slice->data(), slice->size(), &header)) return false;
  const double ratio = double(QuantScaleForIndex(header.quantIndex)) / QuantScaleForIndex(quantIndex);
  const uint8_t* scan = ScanTable(frame.interlaced, 0);
  const uint32_t sizes[3] = {header.ySize, header.cbSize, header.crSize};
  const int blocks[3] = {int(4 * macroblocks), int((frame.chroma444 ? 4 : 2) * macroblocks),
                         int((frame.chroma444 ? 4 : 2) * macroblocks)};
  std::vector<uint8_t> coded[3];
  const uint8_t* data = slice->data() + header.headerSize;
  for (int c = 0; c < 3; ++c) {
    std::vector<int16_t> levels(static_cast<size_t>(blocks[c]) * 64, 0);
    ComponentLayout layout;
    // Counting trailing zero bits gives the logarithm only for powers of two, so macroblocks must
    // be 1, 2, 4 and so on: 2 macroblocks have 8 luma blocks, giving 3.
    layout.log2Blocks = __builtin_ctz(static_cast<unsigned>(blocks[c]));
    layout.scan = scan;
    if (DecodeComponent(data, sizes[c], layout, levels.data()) != ComponentResult::kOk) return false;
    data += sizes[c];
    // Halves round away from zero: level 7 going from scale 4 to scale 8 is 3.5 and becomes 4.
    for (int16_t& l : levels) l = static_cast<int16_t>(std::lround(l * ratio));
    coded[c] = CodeComponent(levels.data(), blocks[c], scan);
  }
  std::vector<uint8_t> out(header.headerSize);
  WriteSliceHeader(out.data(), header.headerSize, quantIndex, static_cast<uint32_t>(coded[0].size()),
                   static_cast<uint32_t>(coded[1].size()), static_cast<uint32_t>(coded[2].size()));
  for (int c = 0; c < 3; ++c) out.insert(out.end(), coded[c].begin(), coded[c].end());
  const uint8_t* end = slice->data() + slice->size();
  // By now data points just past Cr. The copy has to precede the assignment below, which releases
  // the bytes it reads from.
  out.insert(out.end(), data, end);  // alpha
  *slice = std::move(out);
  return true;
}

}  // namespace mv::prores::test
