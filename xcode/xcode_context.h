// The transcode context behind an XCODE handle: copies of both format records, the transcoder's own
// options, the metadata list, the codecs the transcode step makes, and what the host set before they
// existed, which the step hands to them once it has set them up for its route.
#pragma once
#include <cstdint>
#include <vector>

#include "framework/codec.h"
#include "mirovane/frame.h"
#include "mirovane/xcode.h"
#include "platform/info_list.h"

// Option numbers (low 31 bits of MV_XCODE_OPTION | n).
constexpr uint32_t kXcodeOptionFirst = 4117;
constexpr uint32_t kXcodeOptionSecond = 4118;
constexpr uint32_t kXcodeOptionRate = 4121;
constexpr uint32_t kXcodeOptionFrameCount0 = 4134;  // 4134, 4135, 4136
constexpr uint32_t kXcodeOptionFrameCount3 = 4139;
constexpr uint32_t kXcodeDefaultRate = 2200;      // the rate option's value when it is set out of range
constexpr uint32_t kXcodeFrameCountLimit = 10000;  // frame-count options at or above it are ignored
constexpr uint32_t kXcodeMaxHeldPrivateData = 65536;
constexpr uint32_t kXcodeUnset = 0xFFFFFFFFu;

struct XcodeContext {
  QLXVIDEO source{};
  QLXVIDEO destination{};  // its codec-type code is the transcode mode
  alignas(8) uint8_t metadata[kQlxInfoBlockBytes] = {};  // information list of xcodeSetMetaData

  // The transcoder's own options (unset: all ones).
  uint32_t first_option = kXcodeUnset;   // 4117
  uint32_t second_option = kXcodeUnset;  // 4118
  uint32_t rate_option = kXcodeUnset;    // 4121
  uint32_t frame_count_option[4] = {kXcodeUnset, kXcodeUnset, kXcodeUnset, kXcodeUnset};  // 4134-4136, 4139
  uint64_t frame_limit = 0x7FFFFFFF;
  uint16_t pass_through_state = 0;

  DFRAME* work_frame = nullptr;  // intermediate frame kept between conversions (frame heap)
  uint32_t flags = 0;            // the flags given to xcodeOpenFlags
  CCodec* decoder = nullptr;     // the first codec: the decoder, or the encoder of an encode-only route
  CCodec* encoder = nullptr;

  // Set by the host before the first codec existed.
  bool held_colour_space = false;
  uint32_t colour_space = 0;
  bool held_private_data = false;
  std::vector<uint8_t> private_data;
  bool held_configuration = false;
  QLXVIDEO configuration_source{};
  QLXVIDEO configuration_destination{};
};

// Hands the first codec (ctx->decoder) what the host set before it existed: the colour space, the private
// data and the decoder configuration, in that order, each once. The transcode step calls it after its own
// set-up of the codec for the route. Returns 0, or the first non-zero result of the codec.
uint32_t XcodeApplyHeldSettings(XcodeContext* ctx);
