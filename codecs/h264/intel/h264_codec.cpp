/*
 * Lists an H.264 codec for a few container selectors, while the constructor reports failure for
 * each object built. One registration routine serves both uses: a null out asks for the listing, a
 * non-null one for an object. The DisableIntel setting gates both, and a live count follows
 * construction and destruction.
 */
#include "codecs/h264/intel/h264_codec.h"

#include <atomic>

#include "platform/config_store.h"
#include "platform/kq_types.h"

namespace {
std::atomic<int> g_live{0};
constexpr const char* kKey = "Sternfield\\Codecs\\H264";
}  // namespace

CH264Codec::CH264Codec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  codec_params_.profile = 0;
  codec_params_.level = 0;
  list_ = d_ListInit();
  // Counted although the object refuses itself, because the destructor takes one off for a refused
  // object as well.
  ++g_live;
  // The media classes' H.264 engines are not part of this library: the object is never handed out.
  if (status) *status = 0xFFFFFFFFu;
}

CH264Codec::~CH264Codec() {
  CCodec::Close();
  if (decoder_) {
    decoder_->Close();
    decoder_->Reset();
    delete decoder_;
  }
  if (encoder_) {
    encoder_->Close();
    encoder_->Reset();
    delete encoder_;
  }
  delete media_;
  d_ListClose(list_);
  --g_live;
}

int CH264Codec::live_count() { return g_live.load(); }

uint32_t RegisterIntelH264Codec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                                uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  uint32_t disabled = 1;
  if (kqCFGValueDword(kKQConfigRoot, kKey, "DisableIntel", &disabled, 0) != 0) {
    // The default is set again after the failed read and then written back. Being 1, it means that
    // a configuration without this value gets neither listing nor object.
    disabled = 1;
    kqCFGValueDword(kKQConfigRoot, kKey, "DisableIntel", &disabled, 1);
    kqCFGSave(kKQConfigRoot, 0, 0);
  }
  if (disabled != 0) return 0xFFFFFFFFu;
  if (out) return mvCreateCodec<CH264Codec>(out, fourcc, flags) == 0 ? 0 : 0xFFFFFFFFu;
  // One entry a selector (the factory numbers each registration's entries from 0).
  CodecListEntry entry;
  if (selector == 3)
    entry = {0x34363248u, "H.264", "H.264 for AVI", 0x10000023u, 0};
  else if (selector == 2 || selector == 164 || selector == 197)
    entry = {0x61766331u, "h.264 AVC1 MOV/MP4", "h.264 AVC1 MOV/MP4", 0x10000023u, 0};
  else
    return 0xFFFFFFFFu;
  return mvListCodecEntry(&entry, 1, index, name, description, caps, caps2);
}
