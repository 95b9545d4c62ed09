/*
 * Places ancillary data in the VAUX blocks of DV frames, reads it back, and rebuilds complete DIF
 * sequences from streams that lack header sections or audio blocks. A DVDifLayout set up by
 * InitDVDifLayout gives the strides with which the insert and read walks address blocks; both
 * walks take the same order, so data comes back in the order it went in. The rebuild does not use
 * that layout: DvInsertDifBlocks finds the FOURCC in a table of its own and runs RebuildPass
 * twice, first as a check and then to write. Only the constant template sections outlive a call.
 */
#define MIROVANE_BUILDING_LIBRARY
#include "codecs/intra/dv/dif.h"

#include <array>
#include <cstring>

#include "mirovane/dv.h"
#include "platform/log.h"

namespace {

constexpr uint32_t Fcc(char a, char b, char c, char d) {
  // Each character goes through uint8_t first, so one above 0x7F cannot sign-extend into the other
  // bytes. 'dvc ' gives 0x64766320.
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

struct LayoutRow {
  uint32_t fourcc, channels, sequences, channel_bytes;
};
// channel_bytes is sequences times the 12000 bytes of a sequence: 12 give 144000, 10 give 120000.
// Channels and sequences must agree with kRebuild below.
constexpr LayoutRow kLayouts[] = {
    {Fcc('d', 'v', 'h', '5'), 4, 12, 144000}, {Fcc('d', 'v', 'h', '6'), 4, 10, 120000},
    {Fcc('d', 'v', 'h', 'p'), 2, 10, 120000}, {Fcc('d', 'v', 'h', 'q'), 2, 12, 144000},
    {Fcc('d', 'v', 'c', 'p'), 1, 12, 144000}, {Fcc('d', 'v', '5', 'n'), 2, 10, 120000},
    {Fcc('d', 'v', '5', 'p'), 2, 12, 144000}, {Fcc('d', 'v', 'c', ' '), 1, 10, 120000},
};

// The top three bits of the first ID byte carry the block type. 0x5F and 0x50 both reduce to 0x40
// and pass; the subcode ID 0x3F reduces to 0x20 and does not.
bool IsVauxBlock(const uint8_t* block) { return (block[0] & 0xE0) == 0x40; }

// The ancillary area of a VAUX block: payload offset and length, or length 0 when it has none.
struct AncArea {
  uint32_t offset = 0, length = 0;
};
// Bit 0x10 of ID byte 1 is the lowest bit of the sequence number, and the position of the short
// 42-byte area depends on it: block 2 in even sequences, block 0 from byte 36 in odd ones. Either
// way the areas end at byte 77 or earlier, and a sequence using the short one offers 72 + 72 + 42
// = 186 bytes. The 0xE3 marker must already be in the block.
AncArea FindAncArea(const uint8_t* block) {
  const bool odd = (block[1] & 0x10) != 0;
  const uint8_t number = block[2];
  if (!odd) {
    if ((number == 0 || number == 1) && block[3] == 0xE3) return {6, 72};
    if (number == 2 && block[3] == 0xE3) return {6, 42};
    return {};
  }
  if ((number == 1 || number == 2) && block[3] == 0xE3) return {6, 72};
  if (number == 0) {
    if (block[3] == 0xE3) return {6, 72};
    if (block[33] == 0xE3) return {36, 42};
  }
  return {};
}

// The VAUX closed-caption pack (header 0x65): its four data bytes, or null. Packs are recognised only
// where one may start: after a 0xFF byte, or after the source-control pack 0x61, which moves the scan
// on four bytes.
const uint8_t* FindCaptionPack(const uint8_t* block) {
  bool pack_start = true;
  uint32_t i = 3;
  while (i < kDifBlockBytes) {
    const uint8_t b = block[i];
    // All four data bytes must lie inside the 80-byte block, so a header at byte 75 is the last
    // one accepted; at byte 76 the search ends with null.
    if (pack_start && b == 0x65) return i + 4 < kDifBlockBytes ? block + i + 1 : nullptr;
    // pack_start stays true across the jump. With 0x61 at byte 53 the scan resumes at 57, and if
    // that byte is 0xFF a 0x65 at 58 counts as a header.
    if (pack_start && b == 0x61) {
      i += 4;
      continue;
    }
    pack_start = b == 0xFF;
    ++i;
  }
  return nullptr;
}

const uint8_t* BlockAt(const DVDifLayout* l, const uint8_t* frame, uint32_t channel, uint32_t sequence,
                       uint32_t block) {
  // No bounds are checked here. For 'dvh5', channel 1, sequence 2, block 3 lies at 144000 + 24000
  // + 240 = 168240.
  return frame + size_t(channel) * l->channel_bytes + size_t(sequence) * l->sequence_bytes +
         size_t(block) * kDifBlockBytes;
}

// Fills the whole area so that no stale bytes stay behind the new data: 50 bytes in a 72-byte area
// are followed by 22 of 0xFF. The result counts the data without the padding, and the 0xE3 marker
// is left as it was.
uint32_t PlaceInBlock(uint8_t* block, const uint8_t* data, uint32_t size) {
  const AncArea area = FindAncArea(block);
  if (area.length == 0) return 0;
  const uint32_t n = size < area.length ? size : area.length;
  std::memcpy(block + area.offset, data, n);
  std::memset(block + area.offset + n, 0xFF, area.length - n);
  return n;
}

}  // namespace

DVDifLayout* InitDVDifLayout(DVDifLayout* layout, uint32_t fourcc) {
  *layout = DVDifLayout{fourcc, 0, 0, 0, kDifSequenceBytes};
  // A FOURCC outside the table keeps zero channels and sequences, which makes the frame walks
  // below end at once.
  for (const LayoutRow& row : kLayouts) {
    if (row.fourcc == fourcc) {
      layout->channels = row.channels;
      layout->sequences = row.sequences;
      layout->channel_bytes = row.channel_bytes;
    }
  }
  return layout;
}

uint32_t InsertAncIntoVAUX(const DVDifLayout* layout, uint8_t* frame, uint32_t channel, uint32_t sequence,
                           uint32_t block, const uint8_t* data, uint32_t size) {
  uint8_t* b = const_cast<uint8_t*>(BlockAt(layout, frame, channel, sequence, block));
  if (!IsVauxBlock(b)) {
    ErrOut("InsertAncIntoVAUX() - ERROR: Chan %d, Sequence %d, Block %d is not a VAUX block!!?\n", int(channel),
           int(sequence), int(block));
    return 0;
  }
  return PlaceInBlock(b, data, size);
}

// Spreads the data over the channels first, then the VAUX blocks 3 to 5, then the sequences; the
// frame-wide read relies on this order. A block without an area places nothing, so the same bytes
// are offered to the next one. A result below `size` means the frame ran out of room.
uint32_t InsertAncIntoVAUX(const DVDifLayout* layout, uint8_t* frame, const uint8_t* data, uint32_t size) {
  uint32_t placed = 0;
  for (uint32_t s = 0; s < layout->sequences && placed < size; ++s)
    for (uint32_t block = 3; block <= 5 && placed < size; ++block)
      for (uint32_t c = 0; c < layout->channels && placed < size; ++c)
        placed += InsertAncIntoVAUX(layout, frame, c, s, block, data + placed, size - placed);
  return placed;
}

uint32_t ReadAncFromVAUX(const DVDifLayout* layout, const uint8_t* frame, uint32_t channel, uint32_t sequence,
                         uint32_t block, uint8_t* output, uint32_t maximum) {
  const uint8_t* b = BlockAt(layout, frame, channel, sequence, block);
  if (!IsVauxBlock(b)) {
    ErrOut("ReadAncFromVAUX() - ERROR: Chan %d, Sequence %d, Block %d is not a VAUX block!!?\n", int(channel),
           int(sequence), int(block));
  } else {
    const AncArea area = FindAncArea(b);
    // The whole area is returned, including any 0xFF padding from an insert, because the data
    // length is not stored. Without an area the caption pack below is the fallback.
    const uint32_t n = area.length < maximum ? area.length : maximum;
    if (n > 0) {
      std::memcpy(output, b + area.offset, n);
      return n;
    }
  }
  const uint8_t* pack = FindCaptionPack(b);
  if (!pack || maximum < 4) return 0;
  std::memcpy(output, pack, 4);
  return 4;
}

// Each block read returns at most the room it is given, so read never exceeds maximum and the
// unsigned maximum - read cannot wrap.
uint32_t ReadAncFromVAUX(const DVDifLayout* layout, const uint8_t* frame, uint32_t maximum, uint8_t* output,
                         uint32_t* count) {
  if (count) *count = 0;
  uint32_t read = 0;
  // The walk goes on while read <= maximum, so it visits one more block when the output is full; a
  // caption pack found with fewer than four bytes of room left is skipped.
  for (uint32_t s = 0; s < layout->sequences && read <= maximum; ++s)
    for (uint32_t block = 3; block <= 5 && read <= maximum; ++block)
      for (uint32_t c = 0; c < layout->channels && read <= maximum; ++c)
        read += ReadAncFromVAUX(layout, frame, c, s, block, output + read, maximum - read);
  return read;
}

// The walk itself trusts the layout's strides, so a frame shorter than the layout is turned away
// here, as is a layout of zero bytes.
uint32_t ReadAncFromVAUXSized(const DVDifLayout* layout, const uint8_t* frame, size_t frame_size,
                              uint32_t maximum, uint8_t* output) {
  if (!frame || DVDifFrameBytes(*layout) == 0 || frame_size < DVDifFrameBytes(*layout)) return 0;
  return ReadAncFromVAUX(layout, frame, maximum, output, nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Rebuilding DIF sequences.

namespace {

using Section = std::array<uint8_t, kDifHeaderSectionBytes>;

struct PayloadByte {
  uint8_t offset, value;
};

// Offsets in `bytes` count from the start of the block, so 3 is the first byte after the ID.
// Payload bytes not listed stay 0xFF.
void SetBlock(uint8_t* block, uint8_t id0, uint8_t id1, uint8_t id2, std::initializer_list<PayloadByte> bytes) {
  block[0] = id0;
  block[1] = id1;
  block[2] = id2;
  std::memset(block + 3, 0xFF, kDifBlockBytes - 3);
  for (const PayloadByte& p : bytes) block[p.offset] = p.value;
}

// The first four values index kSections in TemplateSection, so their order must match that array;
// kFromSource has no entry there.
enum class Template { kH5, kH6, kHP, kHQ, kFromSource };

// Builds the six blocks that open a sequence: one header, two subcode and three VAUX. ID byte 1 is
// only a placeholder, since RebuildPass replaces it for each sequence.
Section MakeSection(Template t) {
  Section s{};
  uint8_t* b = s.data();
  auto blk = [&](int i) { return b + i * kDifBlockBytes; };
  switch (t) {
    case Template::kH5:
      SetBlock(blk(0), 0x1F, 0x07, 0x00, {{3, 0xBF}, {4, 0xF9}, {5, 0x79}, {6, 0x79}, {7, 0xF9}});
      SetBlock(blk(1), 0x3F, 0x07, 0x00, {{3, 0x00}});
      SetBlock(blk(2), 0x3F, 0x07, 0x01, {{3, 0x00}});
      SetBlock(blk(3), 0x5F, 0x07, 0x00, {{3, 0x00}});
      SetBlock(blk(4), 0x5F, 0x07, 0x01, {{3, 0x00}});
      SetBlock(blk(5), 0x5F, 0x07, 0x02,
               {{3, 0x00}, {48, 0x60}, {51, 0xF4}, {52, 0x7F}, {53, 0x61}, {54, 0x3F}, {55, 0xCA}, {56, 0xFC}});
      break;
    case Template::kH6:
      SetBlock(blk(0), 0x1F, 0x07, 0x00, {{3, 0x3F}, {4, 0xF9}, {5, 0x79}, {6, 0x79}, {7, 0x79}});
      for (int sub = 0; sub < 2; ++sub) {
        uint8_t* sb = blk(1 + sub);
        SetBlock(sb, 0x3F, 0x07, uint8_t(sub), {});
        // Six groups of 8 bytes fill bytes 3 to 50 and the rest stays 0xFF. The second byte
        // numbers the groups through both blocks, 0 to 5 and then 6 to 11.
        for (int g = 0; g < 6; ++g) {
          const uint8_t group[8] = {0xFF, uint8_t(sub * 6 + g), 0xFF, 0x13, 0x80, 0x80, 0x80, 0xC0};
          std::memcpy(sb + 3 + 8 * g, group, 8);
        }
      }
      SetBlock(blk(3), 0x50, 0x07, 0x00, {});
      SetBlock(blk(4), 0x50, 0x07, 0x01, {});
      SetBlock(blk(5), 0x50, 0x07, 0x02,
               {{48, 0x60}, {51, 0xD4}, {52, 0x7F}, {53, 0x61}, {54, 0x3F}, {55, 0xCA}, {56, 0xFC}});
      break;
    case Template::kHP:
      SetBlock(blk(0), 0x1F, 0x07, 0x00, {{3, 0x3F}, {4, 0xF9}, {5, 0xF9}, {6, 0x79}, {7, 0xF9}});
      SetBlock(blk(1), 0x3F, 0x07, 0x00, {});
      SetBlock(blk(2), 0x3F, 0x07, 0x01, {});
      SetBlock(blk(3), 0x5F, 0x07, 0x00, {});
      SetBlock(blk(4), 0x5F, 0x07, 0x01, {});
      SetBlock(blk(5), 0x5F, 0x07, 0x02,
               {{48, 0x60}, {51, 0xD8}, {52, 0x7F}, {53, 0x61}, {54, 0x3F}, {55, 0xCA}, {56, 0xFC}});
      break;
    case Template::kHQ:
      // Header byte 3 carries the 50 Hz system bit (0xBF, as in H5): with 0x3F a decoder reads the
      // 288000-byte frame as two 60 Hz frames.
      SetBlock(blk(0), 0x1F, 0x07, 0x00, {{3, 0xBF}, {4, 0xF8}, {5, 0xF8}, {6, 0xF8}, {7, 0xF8}});
      SetBlock(blk(1), 0x3F, 0x07, 0x00, {});
      SetBlock(blk(2), 0x3F, 0x07, 0x01, {});
      SetBlock(blk(3), 0x5F, 0x07, 0x00, {});
      SetBlock(blk(4), 0x5F, 0x07, 0x01, {});
      SetBlock(blk(5), 0x5F, 0x07, 0x02, {{48, 0x60}, {51, 0xF8}, {53, 0x61}, {55, 0xCA}});
      break;
    case Template::kFromSource:
      break;
  }
  return s;
}

struct RebuildRow {
  uint32_t fourcc, channels, sequences;
  Template section;
};
constexpr RebuildRow kRebuild[] = {
    {Fcc('d', 'v', 'h', '5'), 4, 12, Template::kH5},         {Fcc('d', 'v', 'h', '6'), 4, 10, Template::kH6},
    {Fcc('d', 'v', 'h', 'p'), 2, 10, Template::kHP},         {Fcc('d', 'v', 'h', 'q'), 2, 12, Template::kHQ},
    {Fcc('d', 'v', '5', 'n'), 2, 10, Template::kFromSource}, {Fcc('d', 'v', '5', 'p'), 2, 12, Template::kFromSource},
    {Fcc('d', 'v', 'c', ' '), 1, 10, Template::kFromSource}, {Fcc('d', 'v', 'c', 'p'), 1, 12, Template::kFromSource},
};

const RebuildRow* FindRebuild(uint32_t fourcc) {
  for (const RebuildRow& r : kRebuild)
    if (r.fourcc == fourcc) return &r;
  return nullptr;
}

// Built once, on first use. Must not be called with kFromSource, whose value 4 is past the end of
// the array; RebuildPass returns before that can happen.
const Section& TemplateSection(Template t) {
  static const Section kSections[4] = {MakeSection(Template::kH5), MakeSection(Template::kH6),
                                       MakeSection(Template::kHP), MakeSection(Template::kHQ)};
  return kSections[int(t)];
}

// Low four bits of ID byte 1 for channels 0 to 3; the sequence number takes the high four.
constexpr uint8_t kChannelCode[4] = {7, 15, 3, 11};

// An audio block without content: the ID, five bytes of 0xFF, then 72 zero bytes.
void AudioTemplate(uint8_t* block) {
  block[0] = 0x7F;
  block[1] = 0x07;
  block[2] = 0x01;
  std::memset(block + 3, 0xFF, 5);
  std::memset(block + 8, 0x00, kDifBlockBytes - 8);
}

// One pass of the rebuild. With `dst` null it only checks that the source suffices (and, for SD, that
// every sequence brings its header section). Returns false when it does not.
bool RebuildPass(const RebuildRow& row, uint8_t* dst, const uint8_t* src, size_t src_size) {
  size_t in = 0;
  uint8_t* out = dst;
  // `in` advances only after a successful check, so it never passes src_size and the subtraction
  // cannot wrap.
  auto need = [&](size_t n) { return src_size - in >= n; };
  for (uint32_t c = 0; c < row.channels; ++c) {
    for (uint32_t s = 0; s < row.sequences; ++s) {
      if (!need(1)) return false;
      // A first byte below 0x20 has type bits 000, the header block, so the source brings its own
      // 480-byte section and it is copied as it stands.
      if (src[in] < 0x20) {
        if (!need(kDifHeaderSectionBytes)) return false;
        if (out) std::memcpy(out, src + in, kDifHeaderSectionBytes);
        in += kDifHeaderSectionBytes;
      } else {
        if (row.section == Template::kFromSource) return false;  // SD: no section to build one from
        if (!need(82)) return false;
        if (out) {
          std::memcpy(out, TemplateSection(row.section).data(), kDifHeaderSectionBytes);
          // Byte 81 is ID byte 1 of the source's second block; it gives the six template blocks
          // their sequence and channel. That is why 82 bytes are needed, yet `in` stays put, as no
          // section was consumed.
          for (int b = 0; b < 6; ++b) out[b * kDifBlockBytes + 1] = src[in + 81];
          out[2] = 0;
        }
      }
      if (out) out += kDifHeaderSectionBytes;
      // Nine groups of one audio block and one 1200-byte video run. With the section, the output
      // is 480 + 9 * 1280 = 12000 bytes per sequence, while a source without sections and audio
      // supplies only 9 * 1200 = 10800.
      for (uint8_t k = 0; k < 9; ++k) {
        if (!need(1)) return false;
        const bool source_audio = (src[in] & 0xE0) == 0x60;
        // Audio in the source is stepped over and not copied; the output block is the blank
        // template in either case.
        if (source_audio) {
          if (!need(kDifBlockBytes)) return false;
          in += kDifBlockBytes;
        }
        if (!need(kDifVideoRunBytes)) return false;
        if (out) {
          AudioTemplate(out);
          // Channel 1 of sequence 3 gets 0x30 | 0x0F = 0x3F.
          if (!source_audio) out[1] = uint8_t((s * 16) | kChannelCode[c & 3]);
          out[2] = k;
          std::memcpy(out + kDifBlockBytes, src + in, kDifVideoRunBytes);
          out += kDifBlockBytes + kDifVideoRunBytes;
        }
        in += kDifVideoRunBytes;
      }
    }
  }
  return true;
}

}  // namespace

DvRebuildGeometry DvRebuildGeometryFor(uint32_t fourcc) {
  const RebuildRow* row = FindRebuild(fourcc);
  DvRebuildGeometry g;
  if (row) {
    g.channels = row->channels;
    g.sequences = row->sequences;
  }
  return g;
}

// Returns the bytes written, for example 4 * 12 * 12000 = 576000 for 'dvh5', or 0 on failure. The
// buffers must not overlap: the copies use memcpy, and the output can run ahead of the input.
uint64_t DvInsertDifBlocks(uint8_t* destination, size_t destination_size, const uint8_t* source,
                           size_t source_size, uint32_t fourcc) {
  const RebuildRow* row = FindRebuild(fourcc);
  if (!row || !destination || !source) return 0;
  const uint64_t bytes = uint64_t(row->channels) * row->sequences * kDifSequenceBytes;
  if (destination_size < bytes) return 0;
  // Each sequence consumes at most 12000 source bytes, so the walk never reads past `bytes` either.
  const size_t readable = source_size < bytes ? source_size : size_t(bytes);
  // The dry run comes first so that a short or unsuitable source leaves the destination untouched.
  // The second pass sees the same input and therefore cannot fail.
  if (!RebuildPass(*row, nullptr, source, readable)) return 0;
  RebuildPass(*row, destination, source, readable);
  return bytes;
}

MV_EXPORT uint32_t kqDvHdInsertDIFBlocks(void* reserved, uint8_t* destination, const uint8_t* source,
                                         uint32_t fourcc) {
  (void)reserved;
  // No sizes come with the call: the destination holds a whole frame of the FOURCC, and the source at
  // most as much (each sequence reads no more than it writes).
  const uint64_t bytes = DvRebuildGeometryFor(fourcc).frame_bytes();
  return uint32_t(DvInsertDifBlocks(destination, bytes, source, bytes, fourcc));
}
