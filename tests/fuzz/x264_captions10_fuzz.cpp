// libFuzzer harness: arbitrary caption blocks through the caption path of the 10-bit x264 codec: each
// input is a run of source frames whose caption blocks are queued by frame number in the codec's entry
// list, looked up for a small access unit (a delimiter and a slice) as pictures come out, tested and
// renumbered by CheckCaptionPacket and inserted as caption SEI; and the block once more straight through
// CheckCaptionPacket at its own size.
//
// Input: a 2-byte head, then blocks. Head byte 0: how many output lookups lag behind the queued frames
// (0-3), bit 2 4-byte lengths instead of start codes; byte 1 a frame-number stride. Each block: a 2-byte
// little-endian length (up to 8192, the caption area of a frame), then that many bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/h264/x264/x264_codec10.h"
#include "platform/frame_heap.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("MIROVANE_LOG", "off", 1);
  setenv("MIROVANE_CONFIG", "/dev/null/none", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t lag = data[0] & 3;
  const bool lengths = (data[0] & 4) != 0;
  const uint32_t stride = data[1] ? data[1] : 1;
  data += 2, size -= 2;
  uint32_t status = 0;
  Ch264x264Codec10 codec(0x61323634u, 0x1000, &status);  // 'a264'
  codec.Open(1);
  static const uint8_t kAnnexB[] = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0xA0};
  static const uint8_t kLengths[] = {0, 0, 0, 2, 0x09, 0xF0, 0, 0, 0, 5, 0x65, 0x88, 0x84, 0x21, 0xA0};
  DFRAME* destination = nullptr;
  if (DFrameMemTrace(10, 64, 0, &destination, "fuzz", __LINE__) != 0) return 0;
  auto* source = static_cast<DFRAME*>(std::calloc(1, sizeof(DFRAME)));
  uint32_t frame = 0;
  while (size >= 2 && source) {
    uint32_t n = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    data += 2, size -= 2;
    if (n > size) n = uint32_t(size);
    if (n > sizeof source->header.caption) n = sizeof source->header.caption;
    std::memset(source, 0, sizeof(DFRAME));
    source->header.caption_kind = 0x1000;
    source->header.caption_length = n;
    std::memcpy(source->header.caption, data, n);
    source->header.frame_number = frame;
    std::memcpy(destination->buffer, lengths ? kLengths : kAnnexB, sizeof kAnnexB);
    destination->data_length = sizeof kAnnexB;
    const uint32_t output = frame >= lag * stride ? frame - lag * stride : frame;
    codec.QueueAndInsertCaptions(source, destination, output);
    // Straight through the check, at the block's own size and in a caption entry's room.
    std::vector<uint8_t> copy(data, data + n);
    uint32_t new_size = 0;
    codec.CheckCaptionPacket(copy.data(), n, &new_size);
    data += n, size -= n;
    frame += stride;
  }
  std::free(source);
  DFrameMemTrace(11, 0, 0, &destination, "fuzz", __LINE__);
  codec.Close();
  return 0;
}
