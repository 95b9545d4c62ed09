// Source frames of two separately coded fields: each field is its own packet, and the two field pictures of
// one source frame are woven line by line into one picture (field 1 on the even lines). Each returned field
// picture is recognised by its time stamp (2 x frame number, + 1 for the second field), so a decoder that
// holds pictures back or reorders them never pairs fields of two frames or puts a field on the wrong lines.
#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/h264/h264codecff/h264ff_codec.h"
#include "codecs/intra/uncompressed/frame_util.h"
#include "platform/list.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/os_sync.h"
#include "platform/paramsets/nal_scan.h"

namespace {

constexpr uint32_t k2vuy = 0x32767579;
constexpr uint32_t kV210 = 0x76323130;
constexpr uint32_t kRgb32 = 0;

bool In(uint32_t f, std::initializer_list<uint32_t> set) {
  for (uint32_t m : set)
    if (m == f) return true;
  return false;
}

void Black(uint32_t host, uint8_t* p, size_t bytes) {
  if (host == kRgb32) {
    SetMemoryFast(p, 0xFF000000u, bytes & ~size_t(3));
  } else if (host == k2vuy) {
    SetMemoryFast(p, 0x10801080u, bytes & ~size_t(3));
  } else {
    static const uint32_t kWords[2] = {0x20010200u, 0x04080040u};
    for (size_t i = 0; i + 4 <= bytes; i += 4) std::memcpy(p + i, &kWords[(i / 4) & 1], 4);
  }
}

}  // namespace

int64_t Ch264ffCodec::HostRowBytes(uint32_t pitch) const {
  if (colour_space_ == kV210) return pitch;
  return int64_t(width_) * (colour_space_ == k2vuy ? 2 : 4);
}

// Writes one field picture into the woven picture of its source frame.
uint32_t Ch264ffCodec::PlaceField(const AVFrame* picture, uint32_t matrix, uint32_t pitch) {
  if (picture->pts == AV_NOPTS_VALUE) return 0;
  const int64_t pts = picture->pts & ((int64_t(1) << 33) - 1);
  const int64_t frame = pts >> 1;
  const int field = static_cast<int>(pts & 1);
  const int64_t row = HostRowBytes(pitch);
  const int H = height_;
  WovenFrame& woven = woven_[frame];
  if (woven.bytes.empty()) {
    woven.bytes.resize(static_cast<size_t>(row * H));
    Black(colour_space_, woven.bytes.data(), woven.bytes.size());  // a field that never comes stays black
  }
  // The field in the host's format, as a picture of half the codec's height.
  const int field_lines = (H + 1 - field) / 2;
  auto temp = std::make_unique<DFRAME>();
  field_buffer_.assign(static_cast<size_t>(row * field_lines + 65536), 0);
  temp->buffer = field_buffer_.data();
  temp->buffer_size = static_cast<uint32_t>(field_buffer_.size());
  const int32_t full_height = height_;
  height_ = field_lines;
  const uint32_t result = Translate(picture, temp.get(), matrix, pitch);
  height_ = full_height;
  if (result != 0 || temp->data_length == 0) return kCodecFail;
  const int64_t stride = temp->data_length / field_lines;
  for (int r = 0; r < field_lines; ++r)
    std::memcpy(woven.bytes.data() + (int64_t(2) * r + field) * row, field_buffer_.data() + r * stride,
                static_cast<size_t>(std::min(stride, row)));
  woven.have[field] = true;
  return 0;
}

uint32_t Ch264ffCodec::DecompressFields(DFRAME* s, DFRAME* d, uint32_t matrix, uint32_t pitch) {
  const FfmpegEntryPoints& ff = Ffmpeg();
  if (!In(colour_space_, {k2vuy, kV210, kRgb32})) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUh264f): %s\n", "field mode serves 2vuy, v210 and 32-bit RGB only");
    return kCodecFail;
  }
  const bool has_data = s->buffer && s->data_length > 0 && s->data_length <= s->buffer_size;
  d->data_length = 0;
  KQLock lock(&lock_);
  if (!av_frame_) {
    const int32_t opened = OpenDecoder(s);
    if (opened != 0) return static_cast<uint32_t>(opened);
  }
  if (has_data && static_cast<int32_t>(s->header.frame_number) != last_frame_number_ + 1 && file_type_ != 205) {
    FlushFfmpegDecoder();
    frames_in_codec_ = 0;
    drain_sent_ = false;
    woven_.clear();
    if (caption_list_)
      while (void* record = d_ListRemoveHead(caption_list_)) std::free(record);
  }
  uint32_t result = 0;
  auto receive_all = [&]() {
    while (ff.avcodec_receive_frame(av_ctx_, av_frame_) >= 0) {
      if (frames_in_codec_) --frames_in_codec_;
      const bool usable = !(av_frame_->flags & AV_FRAME_FLAG_CORRUPT) && av_frame_->data[0];
      if (usable && !(s->flags & MV_FRAME_DECODE_ONLY) && PlaceField(av_frame_, matrix, pitch) != 0) result = kCodecFail;
    }
  };
  if (has_data) {
    bool refused = false;
    drain_sent_ = false;
    const uint32_t first = s->field2_offset;
    const uint32_t lengths[2] = {first, s->data_length - first};
    const uint8_t* starts[2] = {s->buffer, s->buffer + first};
    const uint32_t types[2] = {s->flags, (s->field_flags & 0x20000) ? s->field2_type : s->flags};
    for (int k = 0; k < 2; ++k) {
      packet_buffer_.assign(lengths[k] + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      std::memcpy(packet_buffer_.data(), starts[k], lengths[k]);
      if (!is_hevc_ && In(fourcc_, {0x64766865, 0x31637661, 0x41564331, 0x49323634, 0x61766331, 0x77727463}))
        mvps::LengthsToStartCodes(packet_buffer_.data(), lengths[k]);
      ff.av_packet_unref(packet_);
      packet_->data = packet_buffer_.data();
      packet_->size = static_cast<int>(lengths[k]);
      packet_->pts = 2 * int64_t(s->header.frame_number) + k;
      packet_->dts = AV_NOPTS_VALUE;
      const uint32_t letter = types[k] & MV_FRAME_PICTURE_MASK;
      if (letter == MV_FRAME_PICTURE_I || letter == 0) packet_->flags |= AV_PKT_FLAG_KEY;
      int sent = ff.avcodec_send_packet(av_ctx_, packet_);
      if (sent == AVERROR(EAGAIN)) {
        receive_all();
        sent = ff.avcodec_send_packet(av_ctx_, packet_);
      }
      if (sent >= 0) {
        ++frames_in_codec_;
      } else {
        refused = true;  // the next frame starts the decoder afresh
        if (FfmpegDebugOutLevel() > 0)
          ErrOut("\n###Error Send Field %d- 0x%08X Frame %d Vitc %d", k + 1, static_cast<uint32_t>(sent),
                 static_cast<int>(s->header.frame_number), static_cast<int>(s->header.timecode_frame));
      }
      receive_all();
      packet_->data = nullptr;
      packet_->size = 0;
      ff.av_packet_unref(packet_);
    }
    last_frame_number_ = refused ? -1 : static_cast<int32_t>(s->header.frame_number);
  } else {
    if (!drain_sent_) {
      const int sent = ff.avcodec_send_packet(av_ctx_, nullptr);
      if (sent == 0 || sent == AVERROR_EOF) drain_sent_ = true;
    }
    receive_all();
    last_frame_number_ = static_cast<int32_t>(s->header.frame_number);
  }
  last_timecode_frame_ = s->header.timecode_frame;

  // The oldest frame goes out once both its fields are in; while draining, or when later frames are
  // complete, an older frame goes out with its missing field black.
  if (!woven_.empty()) {
    auto oldest = woven_.begin();
    bool later_complete = false;
    for (auto it = std::next(oldest); it != woven_.end(); ++it) later_complete |= it->second.have[0] && it->second.have[1];
    const bool complete = oldest->second.have[0] && oldest->second.have[1];
    if (complete || !has_data || later_complete || woven_.size() > 4) {
      const int64_t bytes = static_cast<int64_t>(oldest->second.bytes.size());
      if (!uncompressed::EnsureCapacity(d, static_cast<uint64_t>(bytes), false, "codecUh264f", __LINE__)) {
        woven_.erase(oldest);
        return kCodecFail;
      }
      std::memcpy(d->buffer, oldest->second.bytes.data(), static_cast<size_t>(bytes));
      d->data_length = static_cast<uint32_t>(bytes);
      woven_.erase(oldest);
    }
  }
  if (av_frame_) {
    av_frame_->pkt_dts = 0;
    av_frame_->decode_error_flags = 0;
    av_frame_->flags = 0;
  }
  d->flags = (d->flags | 0x20000u) & ~0x10000u;
  return result;
}
