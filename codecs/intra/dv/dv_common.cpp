/*
 * Turns a host colour space into a row layout, and works from that description to split host
 * pixels into planes or paint black, so both agree on pitch and size. TempFrame supplies scratch
 * memory from the frame heap and gives it back. The remaining helpers trim a source length, carry
 * captions from the coded frame into the destination header, check private-data calls and set the
 * frame flags. Nothing here keeps state between calls.
 */
#include "codecs/intra/dv/dv_common.h"

#include <cstring>
#include <vector>

#include "platform/frame_heap.h"
#include "platform/memory.h"
#include "platform/pixconv/pixconv.h"

namespace dv {

// A colour space not listed is taken as 32-bit BGRA, just as 0 is.
HostFormat HostFormatOf(uint32_t colour_space) {
  switch (colour_space) {
    case kHostYuv2:
    case kHostUyvy: return HostFormat::kUyvy;
    case kHostYuy2: return HostFormat::kYuy2;
    case kHostV210: return HostFormat::kV210;
    default: return HostFormat::kBgra;
  }
}

// For a width of 720 the pitch comes to 1440 bytes in the two packed 8-bit formats, 1920 in V210
// and 2880 in BGRA.
HostPicture HostPictureOf(uint32_t colour_space, int width, int height) {
  HostPicture p{HostFormatOf(colour_space), width, height, 0};
  switch (p.format) {
    case HostFormat::kUyvy:
    case HostFormat::kYuy2: p.pitch = width * 2; break;
    case HostFormat::kV210: p.pitch = int(PixconvV210Pitch(width)); break;  // (width to 48) x 8 / 3
    case HostFormat::kBgra: p.pitch = width * 4; break;
  }
  return p;
}

// The second code is tried when the first fails or yields no frame. Both can fail, so test the
// object before use. The tag pointer is kept for the release and must outlive the object.
TempFrame::TempFrame(uint64_t bytes, const char* tag) : tag_(tag) {
  if (DFrameMemTrace(0x8000000Au, bytes, 0, &frame_, tag, __LINE__) != 0 || !frame_) {
    frame_ = nullptr;
    if (DFrameMemTrace(10, bytes, 0, &frame_, tag, __LINE__) != 0) frame_ = nullptr;
  }
}

TempFrame::~TempFrame() {
  if (frame_) DFrameMemTrace(11, 0, 0, &frame_, tag_, __LINE__);
}

int HostToPlanar(const HostPicture& host, const uint8_t* src, UMC::VideoData* planar, uint32_t matrix) {
  const PixconvChroma chroma = planar->color_format == UMC::YUV420   ? PixconvChroma::k420
                               : planar->color_format == UMC::YUV411 ? PixconvChroma::k411
                                                                     : PixconvChroma::k422;
  const PixconvPlanes d{{planar->plane[0], planar->plane[1], planar->plane[2]},
                        {planar->pitch[0], planar->pitch[1], planar->pitch[2]}};
  switch (host.format) {
    case HostFormat::kUyvy: return cycbcr_uyvy_to_planar(d, chroma, src, host.width, host.height, host.pitch);
    case HostFormat::kYuy2: return cycbcr_yuy2_to_planar(d, chroma, src, host.width, host.height, host.pitch);
    case HostFormat::kV210: return cycbcr_012v_to_planar(d, chroma, src, host.width, host.height, host.pitch);
    case HostFormat::kBgra:
      return cycbcr_RGB32_to_planar(d, chroma, src, host.width, host.height, host.pitch, matrix);
  }
  return -1;
}

uint64_t FillBlack(const HostPicture& host, uint8_t* buffer, uint64_t buffer_size) {
  const uint64_t bytes = host.bytes();
  if (!buffer || bytes == 0 || bytes > buffer_size) return 0;
  switch (host.format) {
    case HostFormat::kUyvy: SetMemoryFast(buffer, 0x10801080u, bytes); break;
    case HostFormat::kYuy2: SetMemoryFast(buffer, 0x80108010u, bytes); break;
    case HostFormat::kBgra: std::memset(buffer, 0, bytes); break;
    case HostFormat::kV210: {
      // One black UYVY row is built and repacked for every line; clearing the output row first
      // gives any padding past the picture width a fixed value.
      std::vector<uint8_t> row(size_t(host.width) * 2);
      SetMemoryFast(row.data(), 0x10801080u, row.size());
      for (int y = 0; y < host.height; ++y) {
        uint8_t* out = buffer + uint64_t(y) * host.pitch;
        std::memset(out, 0, host.pitch);
        cycbcr_uyvy_to_012v(out, row.data(), host.width, 1, host.pitch, int(row.size()));
      }
      break;
    }
  }
  return bytes;
}

uint32_t ClampDv100Length(uint32_t length) {
  // The sizes must run from largest to smallest, since the first that fits wins: 500000 gives
  // 480000, and 100000 stays as it is.
  for (uint32_t size : {576000u, 480000u, 288000u, 240000u})
    if (length >= size) return size;
  return length;
}

uint32_t CopyAncillary(const DVDifLayout& layout, const DFRAME* src, DFRAME* dst, AncRule rule) {
  DFRAME_HEADER& h = dst->header;
  // Outside SD, a caption already in the header is kept and nothing is read.
  if (rule != AncRule::kSd && h.caption_length != 0) return 0;
  const uint32_t maximum = rule == AncRule::kSd ? 4 : uint32_t(sizeof h.caption);
  // A data length larger than its buffer counts as no data.
  const uint64_t have = src->data_length <= src->buffer_size ? src->data_length : 0;
  const uint32_t read = ReadAncFromVAUXSized(&layout, src->buffer, have, maximum, h.caption);
  if (rule == AncRule::kSd) {
    if (read) {
      h.caption_kind = 256;
      h.caption_length = read;
    }
    return read;
  }
  if (rule == AncRule::kDv100 && (read == 4 || read == 40)) {
    h.caption[4] = h.caption[5] = 0;
    h.caption_kind = 256;
    h.caption_length = 4;
    return read;
  }
  if (read >= 15 && h.caption[13] == 0x96 && h.caption[14] == 0x69) {
    std::memmove(h.caption + 4, h.caption + 10, read - 10);
    // Read only after the move, because the count came from byte 12.
    const uint8_t data_count = h.caption[6];  // the packet's DID, SDID and data count now stand at 4, 5, 6
    std::memset(h.caption, 0x80, 4);
    // The move from 10 to 4 drops six bytes. With 100 bytes read and a data count of 80, present
    // is 94 and claimed 87, so 87 is stored; with 90 read, present is 84 and wins.
    const uint32_t present = read - 6;
    const uint32_t claimed = rule == AncRule::kDv100Mc ? 143u : uint32_t(data_count) + 7;
    h.caption_length = claimed < present ? claimed : present;
    h.caption_kind = 4096;
  }
  return read;
}

uint32_t NoPrivateData(void* data, uint32_t* size) {
  if (data) return 0;
  if (!size) return 0xFFFFFFFFu;
  *size = 0;
  return 0;
}

uint32_t CheckRecord(const void* data, uint32_t* size, bool* take) {
  *take = false;
  if (!data) {
    if (!size) return 0xFFFFFFFFu;
    *size = sizeof(QLXVIDEO);
    return 0x03000000u;
  }
  if (size && *size < sizeof(QLXVIDEO)) return 0xFFFFFFFEu;
  if (size && *size > sizeof(QLXVIDEO)) return 0xFFFFFFFDu;
  *take = true;
  return 0;
}

// Clears bits 29 and 16, sets bits 28 and 17 and leaves the others: 0x20010000 becomes 0x10020000.
void MarkConverted(DFRAME* frame) { frame->flags = (frame->flags & 0xDFFEFFFFu) | 0x10020000u; }

}  // namespace dv
