// libFuzzer harness: arbitrary bytes as the source frame of xcodeConvert on its decode routes. The first
// byte picks the source format (ProRes-format 'apch' through the factory's ProRes codec, or 'jpeg', 'mjpa',
// 'mjpb' through the JPEG library) and the destination ('2vuy', 'v210' or RGB32, or a JPEG layout: the
// coefficient-domain routes, also with the field order changed); the second and third the picture's width
// and height (up to 256 x 256). One context per input, closed after a second call on
// the same frame (the codec made on the first call is reused).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/factory.h"
#include "mirovane/xcode.h"
#include "platform/kq_types.h"
#include "prores/codec/intra10_codec.h"
#include "xcode/xcode_context.h"

// Only the ProRes-format codec in the factory's table: the harness stays small.
CodecTable mvCodecTable() {
  static const CodecRegistration entries[] = {RegisterProResCodec};
  return {entries, 1};
}

// The decode routes build no configuration record.
extern "C" uint32_t setHevcAvcc(MvCodec*, QLXVIDEO*, QLXVIDEO*) { return 0xFFFFFFFFu; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const uint32_t kSources[4] = {MvFourcc("apch"), MvFourcc("jpeg"), MvFourcc("mjpa"), MvFourcc("mjpb")};
  static const uint32_t kDestinations[8] = {0x32767579u,     0x76323130u,     0u,              MvFourcc("mjpb"),
                                            MvFourcc("mjpa"), MvFourcc("jpeg"), MvFourcc("mjpb"), MvFourcc("mjpa")};
  const uint32_t source = kSources[data[0] & 3];
  const int pick = (data[0] >> 2) & 7;
  const uint32_t destination = kDestinations[pick];
  const int width = 2 + 2 * (data[1] & 127), height = 1 + data[2];

  auto* ctx = new XcodeContext;
  for (QLXVIDEO* r : {&ctx->source, &ctx->destination}) {
    r->header_size = 40;
    r->width = width;
    r->height = height;
  }
  ctx->source.fourcc = source;
  ctx->source.bit_count = 24;
  ctx->destination.fourcc = destination;
  ctx->destination.bit_count = destination == 0 ? 32 : destination == 0x76323130u ? 20 : 16;
  if (pick >= 6) {  // two interlaced records, top field first into bottom field first
    ctx->source.flags = 0x100 | 0x4;
    ctx->destination.flags = 0x100;
  }

  std::vector<uint8_t> frame(data + 3, data + size);
  DFRAME src{};
  src.record_size = sizeof src;
  src.buffer = frame.empty() ? nullptr : frame.data();
  src.buffer_size = static_cast<uint32_t>(frame.size());
  src.data_length = src.buffer_size;
  std::vector<uint8_t> pixels(size_t((width + 47) / 48 * 128 + width * 4) * height + 65536);
  DFRAME dst{};
  dst.record_size = sizeof dst;
  dst.buffer = pixels.data();
  dst.buffer_size = static_cast<uint32_t>(pixels.size());
  DFRAME* in = &src;
  DFRAME* out = &dst;
  for (int call = 0; call < 2; ++call) xcodeConvert(ctx, &in, &out);
  xcodeClose(ctx);
  return 0;
}
