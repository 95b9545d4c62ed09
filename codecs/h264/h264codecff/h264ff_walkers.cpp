// The conversion's walker and caption calls (h264ff_walkers.h) over the NAL / SEI walkers and the caption
// extraction, on the codec's parameter-set state. The state's caption queue is the codec's own caption
// list, from which each output picture takes its caption block.
#include "codecs/h264/h264codecff/h264ff_walkers.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "codecs/h264/h264codecff/captions_extract.h"
#include "codecs/h264/h264codecff/ffmpeg_loader.h"
#include "codecs/h264/h264codecff/h264ff_codec.h"
#include "codecs/h264/h264codecff/nal_walker.h"

namespace {

mvps::StreamParameterSets& State(Ch264ffCodec* codec) {
  mvps::StreamParameterSets& s = codec->param_sets();
  s.showNalUnits = codec->show_nal_units();
  s.debugOutLevel = FfmpegDebugOutLevel();
  s.isHevc = codec->is_hevc();
  s.rate = codec->rate_numerator();
  s.scale = static_cast<uint32_t>(codec->rate_denominator());
  if (codec->caption_list() && s.captionList.get() != codec->caption_list())
    s.captionList = std::shared_ptr<d_List>(codec->caption_list(), [](d_List*) {});  // the codec frees it
  if (const AVFrame* f = codec->decoded_frame()) {
    switch (f->pict_type) {
      case AV_PICTURE_TYPE_I: s.lastPictureType = mvh264::kPictureI; break;
      case AV_PICTURE_TYPE_P: s.lastPictureType = mvh264::kPictureP; break;
      case AV_PICTURE_TYPE_B: s.lastPictureType = mvh264::kPictureB; break;
      default: s.lastPictureType = mvh264::kPictureNone; break;
    }
  }
  return s;
}

}  // namespace

void LogDecodedAccessUnit(Ch264ffCodec* codec, DFRAME* source, int mode) {
  if (!codec || !source) return;
  mvh264::LogDecodedAccessUnit(&State(codec), source, static_cast<uint32_t>(mode));
}

void LogEncodedPacket(Ch264ffCodec* codec, const AVPacket* packet) {
  if (!codec || !packet) return;
  mvh264::EncodedPacketInfo info;
  info.data = packet->data;
  info.size = packet->size > 0 ? static_cast<uint32_t>(packet->size) : 0;
  info.pts = packet->pts;
  info.timeBaseNum = packet->time_base.num;
  info.timeBaseDen = packet->time_base.den;
  info.duration = packet->duration;
  mvh264::LogEncodedPacket(&State(codec), info);
}

void ExtractCaptions(Ch264ffCodec* codec, DFRAME* source) {
  if (!codec || !source || !source->buffer || source->data_length == 0 || source->data_length > source->buffer_size)
    return;
  mvh264::ExtractCaptions(&State(codec), source->buffer, source->data_length);
}
