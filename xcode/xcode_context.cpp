// The transcode context and its setters: what the host sets is stored in the context until the transcode
// step has made its codecs, and forwarded to the first codec from then on.
#define MIROVANE_BUILDING_LIBRARY
#include "xcode/xcode_context.h"

#include <cstring>
#include <new>

#include "mirovane/xcode.h"
#include "platform/frame_heap.h"
#include "platform/log.h"
#include "xcode/xcode_check.h"

namespace {

constexpr uint32_t kFourccYuv2 = 0x32767579u;  // '2vuy' read from the most significant byte: yuv2 in memory
// 'v210' read from the most significant byte, the same reading as kFourccYuv2.
constexpr uint32_t kFourccV210 = 0x76323130u;

bool IsHostCodecType(uint32_t type) {
  switch (type) {
    case 139: case 146: case 150: case 154: case 155: case 157: return true;
    default: return false;
  }
}

// Takes the option number with its top bit already cleared. A value out of range leaves the
// earlier one in place, except for the rate option, which falls back to its default.
void StoreOption(XcodeContext* ctx, uint32_t option, uint32_t value) {
  switch (option) {
    case kXcodeOptionFirst:
      if (value != kXcodeUnset) ctx->first_option = value;
      break;
    case kXcodeOptionSecond:
      if (value != kXcodeUnset) ctx->second_option = value;
      break;
    case kXcodeOptionRate:
      // 0 and 0xFFFFFFFF both give 2200, so once this option has been set it no longer reads as
      // unset.
      ctx->rate_option = value >= 1 && value <= 0xFFFFFFFEu ? value : kXcodeDefaultRate;
      break;
    case kXcodeOptionFrameCount0:
    case kXcodeOptionFrameCount0 + 1:
    case kXcodeOptionFrameCount0 + 2:
      // Option 4135 lands in slot 1 (4135 - 4134). A value of 9999 is kept; 10000 changes nothing.
      // Option 4139 does not follow on from 4136, so it has its own case for slot 3.
      if (value < kXcodeFrameCountLimit) ctx->frame_count_option[option - kXcodeOptionFrameCount0] = value;
      break;
    case kXcodeOptionFrameCount3:
      if (value < kXcodeFrameCountLimit) ctx->frame_count_option[3] = value;
      break;
    default:
      break;  // the other options have no use in the transcoder
  }
}

// Items given before the codecs exist go into the records the step sets the codecs up from.
void StoreItem(XcodeContext* ctx, int32_t item, uint32_t value) {
  switch (item) {
    case 6:
      // Both records need the value: MakeDecoder takes quality from the source record but data
      // rate from the destination, and MakeEncoder takes both from the destination.
      ctx->source.quality = ctx->destination.quality = value;
      break;
    case 7:
      ctx->source.data_rate = ctx->destination.data_rate = value;
      break;
    case 8:
      ctx->destination.gop_length = value;
      break;
    case 21:
      ctx->destination.ip_distance = value;
      break;
    case 33:
      ctx->destination.setting = value;
      break;
    case 34:
      ctx->destination.word_1096 = value;  // packed profile and level
      break;
    default:
      break;
  }
}

// Takes the slot by reference and nulls it, so a second call on the same slot does nothing.
void Destroy(CCodec*& codec) {
  if (!codec) return;
  codec->Close();
  delete codec;
  codec = nullptr;
}

}  // namespace

// A failure does not stop the later settings, and each held flag is cleared whatever the codec
// answers, so nothing is retried. Results of 0, 5 and 7 return 5.
uint32_t XcodeApplyHeldSettings(XcodeContext* ctx) {
  if (!ctx || !ctx->decoder) return 0;
  uint32_t first_failure = 0;
  auto note = [&](uint32_t r) {
    if (r != 0 && first_failure == 0) first_failure = r;
  };
  if (ctx->held_colour_space) {
    note(ctx->decoder->SetColorSpace(ctx->colour_space));
    ctx->held_colour_space = false;
  }
  if (ctx->held_private_data) {
    uint32_t size = static_cast<uint32_t>(ctx->private_data.size());
    note(ctx->decoder->SetPrivateData(ctx->private_data.data(), &size));
    ctx->held_private_data = false;
    // Swapping with an empty vector gives the storage back; clear() would keep the capacity for
    // the life of the context.
    std::vector<uint8_t>().swap(ctx->private_data);
  }
  if (ctx->held_configuration) {
    note(setHevcAvcc(ctx->decoder, &ctx->configuration_source, &ctx->configuration_destination));
    ctx->held_configuration = false;
  }
  return first_failure;
}

extern "C" {

MV_EXPORT XCODE* xcodeOpen(QLXVIDEO* source, QLXVIDEO* destination) { return xcodeOpenFlags(source, destination, 0); }

MV_EXPORT XCODE* xcodeOpenFlags(QLXVIDEO* source, QLXVIDEO* destination, uint32_t flags) {
  uint32_t rewrap = 0;
  // The check runs before the copies because it may adjust the caller's records; the context must
  // hold the adjusted ones.
  if (!xcodeCheck(source, destination, &rewrap)) return nullptr;
  auto* ctx = new (std::nothrow) XcodeContext;
  if (!ctx) return nullptr;
  std::memcpy(&ctx->source, source, sizeof(QLXVIDEO));
  std::memcpy(&ctx->destination, destination, sizeof(QLXVIDEO));
  ctx->flags = flags;
  // Host codec types that take 8-bit 4:2:2 receive it as yuv2; v210 stays 10-bit.
  QLXVIDEO& d = ctx->destination;
  // Changes only the context's copy, after the memcpy. A FOURCC of 0 is left alone, so a
  // destination described by its bit count alone keeps that meaning for the route choice.
  if (IsHostCodecType(xcode::CodecType(d)) && d.fourcc != 0 && d.fourcc != kFourccV210) {
    d.fourcc = kFourccYuv2;
    d.fourcc2 = kFourccYuv2;
  }
  return ctx;
}

MV_EXPORT uint32_t xcodeClose(XCODE* ctx) {
  if (!ctx) return 0;
  if (ctx->work_frame) DFrameMemTrace(11, 0, 0, &ctx->work_frame, "codecUXCode", __LINE__);
  Destroy(ctx->decoder);
  Destroy(ctx->encoder);
  // The list lives in a plain byte array with no destructor, so it must be released before the
  // context is deleted.
  qlxInfoDelete(ctx->metadata);
  delete ctx;
  return 0;
}

// Without a codec the sign bit picks the transcoder's own options: 0x80001015 becomes option 4117.
// Once the first codec exists, every item goes to it whole, negative ones included.
MV_EXPORT uint32_t xcodeSetCodecOption(XCODE* ctx, int32_t item, uint32_t value) {
  if (!ctx) return 0;
  if (ctx->decoder) return ctx->decoder->SetItem(static_cast<uint32_t>(item), value);
  if (item < 0) StoreOption(ctx, static_cast<uint32_t>(item) & 0x7FFFFFFFu, value);
  else StoreItem(ctx, item, value);
  return 0;
}

MV_EXPORT uint64_t xcodeGetCodecOption(XCODE* ctx, uint32_t item, int64_t* value, uint32_t size) {
  if (!ctx || !ctx->decoder) return 0;
  // With a null pointer or fewer than 8 bytes, the codec is given 0 and the caller's value is not
  // written; the result comes back only as the return value.
  const bool whole = value && size >= sizeof(int64_t);
  const uint64_t result = ctx->decoder->GetItem(item, whole ? *value : 0);
  if (whole) *value = static_cast<int64_t>(result);
  return result;
}

MV_EXPORT uint32_t xcodeSetCodecColorSpace(XCODE* ctx, uint32_t fourcc) {
  if (!ctx) return 0;
  if (ctx->decoder) return ctx->decoder->SetColorSpace(fourcc);
  ctx->colour_space = fourcc;
  ctx->held_colour_space = true;
  return 0;
}

MV_EXPORT uint32_t xcodeSetPrivateData(XCODE* ctx, void* data, uint32_t* size) {
  if (!ctx) return 0;
  if (ctx->decoder) return ctx->decoder->SetPrivateData(data, size);
  if (!data || !size) return 0;  // nothing to keep
  // Exactly 65536 bytes are still accepted. A refusal leaves data held from an earlier call in
  // place.
  if (*size > kXcodeMaxHeldPrivateData) {
    ErrFmtOut(0x80000000u, 0, 0, "WARNING(codecUXCode): %s\n", "private data too large to keep");
    return 0xFFFFFFFFu;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  ctx->private_data.assign(bytes, bytes + *size);
  ctx->held_private_data = true;
  return 0;
}

// In a decoder and encoder pair the encoder answers. An encode-only route keeps its encoder in the
// decoder slot, so the second test covers it. Before either exists, data and size stay untouched.
MV_EXPORT uint32_t xcodeGetPrivateData(XCODE* ctx, void* data, uint32_t* size) {
  if (!ctx) return 0;
  if (ctx->encoder) return ctx->encoder->GetPrivateData(data, size);
  if (ctx->decoder) return ctx->decoder->GetPrivateData(data, size);
  return 0;
}

MV_EXPORT uint32_t xcodeSetMetaData(XCODE* ctx, uint32_t key, const void* data, uint32_t size) {
  if (!ctx) return 0;
  // The context's list is updated even when a codec exists, but then the codec's result is the one
  // returned.
  const uint32_t stored = qlxInfoSet(ctx->metadata, key, data, size);
  if (ctx->decoder) return ctx->decoder->SetMetaData(key, data, size);
  return stored == 0 ? 0 : 0xFFFFFFFFu;
}

MV_EXPORT uint32_t xcodesetHevcAvcc(XCODE* ctx, QLXVIDEO* source, QLXVIDEO* destination) {
  if (!ctx) return 0;
  if (ctx->decoder) return setHevcAvcc(ctx->decoder, source, destination);
  if (!source || !destination) return 0xFFFFFFFFu;
  std::memcpy(&ctx->configuration_source, source, sizeof(QLXVIDEO));
  std::memcpy(&ctx->configuration_destination, destination, sizeof(QLXVIDEO));
  ctx->held_configuration = true;
  return 0;
}

}  // extern "C"
