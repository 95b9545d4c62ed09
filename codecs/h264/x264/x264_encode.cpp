// The conversion of Ch264x264Codec: one host frame into x264 and whatever access unit x264 hands back
// into the destination, with its parameter sets, the avcC record, the XAVC side units and captions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "codecs/h264/x264/x264_codec.h"
#include "platform/fourcc.h"
#include "platform/frame_heap.h"
#include "platform/log.h"
#include "platform/paramsets/bitstream.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/side_units.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"

using namespace x264enc;
using namespace x264common;

namespace {

enum class Input { kUyvy, kYuy2, kV210, kRgb32, kI420, kYv12, kNv12, kNv21, kNone };

// The host format of a frame. Packed RGB is read as 32-bit B G R A: 48- and 64-bit RGB and 10-bit RGB are
// refused rather than read as if they were.
Input InputOf(uint32_t f, uint32_t bit_count) {
  switch (f) {
    case 0x42473438u:  // BG48
    case 0x42473634u:  // BG64
    case 0x52473330u:  // RG30
      return Input::kNone;
    case kYuv2:
    case kUyvy: return Input::kUyvy;
    case kYuy2: return Input::kYuy2;
    case kV210: return Input::kV210;
    case kI420: return Input::kI420;
    case kYv12: return Input::kYv12;
    case kNv12: return Input::kNv12;
    case kNv21: return Input::kNv21;
    default: return bit_count == 32 || bit_count == 0 ? Input::kRgb32 : Input::kNone;
  }
}

bool Planar(Input in) { return in == Input::kI420 || in == Input::kYv12 || in == Input::kNv12 || in == Input::kNv21; }

// The destination takes the bytes, growing when it is a frame of the frame heap (by 4096 bytes more than
// needed); otherwise it keeps nothing.
bool Store(DFRAME* d, const std::vector<uint8_t>& bytes) {
  if (mvps::StoreFrameData(d, bytes.data(), bytes.size())) return true;
  d->data_length = 0;
  return false;
}

}  // namespace

bool Ch264x264Codec::SideUnitFamily() const { return OneOf(fourcc_, {kAivx, kXavc, kXavs, kAivI}); }

bool Ch264x264Codec::StartCodeOutput() const {
  if (file_type_ == 172) return true;
  return OneOf(stream_fourcc_, {kH264, kX264, kh264, kx264, kA264});
}

uint32_t Ch264x264Codec::Convert(DFRAME* source, DFRAME* destination) {
  if (!source || !destination) return 0xFFFFFFFFu;
  destination->data_length = 0;
  uint32_t r;
  try {
    r = Encode(source, destination);
  } catch (const std::exception&) {
    Error("exception-Ch264x264Codec::Convert()");
    r = 0xFFFFFFFFu;
  }
  if (r != 0) destination->data_length = 0;
  destination->flags = (destination->flags | 0x20000u) & ~0x10000u;
  return r;
}

bool Ch264x264Codec::FillPicture(const DFRAME* s, x264_picture_t* pic, bool* allocated) {
  const uint32_t format = s->fourcc ? s->fourcc : colour_space_;
  const Input in = InputOf(format, s->bit_count);
  if (in == Input::kNone) {
    Error("Source format not supported");
    return false;
  }
  const int pw = params_.i_width, ph = params_.i_height;
  // Never more of the source than the coded picture holds.
  const int w = std::min(width_, pw), h = std::min(height_ < 0 ? -height_ : height_, ph);
  const bool chroma422 = (params_.i_csp & X264_CSP_MASK) == X264_CSP_I422;
  const uint64_t available = s->buffer_size ? s->buffer_size : s->data_length;
  const bool padded_w = (w & 15) != 0;
  const int padded_width = (w + 15) & ~15;
  // Rows of the source: packed lines span the padded width when the width is no multiple of 16.
  int64_t stride = 0;
  switch (in) {
    case Input::kUyvy:
    case Input::kYuy2: stride = int64_t(padded_w ? padded_width : w) * 2; break;
    case Input::kV210: stride = PixconvV210Pitch(w); break;
    case Input::kRgb32: stride = int64_t(padded_w ? padded_width : w) * 4; break;
    default: stride = padded_width; break;
  }
  if (!Planar(in)) {
    if (available < uint64_t(stride) * uint64_t(h)) {
      if (padded_w) Error("Unpadded YCbCr frame - cannot compress h264");
      else Error("Source frame smaller than its picture");
      return false;
    }
  } else if (available < uint64_t(stride) * uint64_t(h) * 3 / 2) {
    Error("Source frame smaller than its picture");
    return false;
  }
  const uint8_t* src = s->buffer;
  if (!src) return false;
  pic->i_pts = 0;
  // Planar 4:2:0 goes in place only when x264 reads no row or column beyond the source's.
  if (Planar(in) && !chroma422 && pw == w && ph == h && stride == w) {
    pic->img.i_plane = in == Input::kNv12 || in == Input::kNv21 ? 2 : 3;
    pic->img.i_csp = in == Input::kI420 ? X264_CSP_I420 : in == Input::kYv12 ? X264_CSP_YV12
                     : in == Input::kNv12 ? X264_CSP_NV12 : X264_CSP_NV21;
    pic->img.plane[0] = const_cast<uint8_t*>(src);
    pic->img.i_stride[0] = int(stride);
    pic->img.plane[1] = pic->img.plane[0] + stride * h;
    pic->img.i_stride[1] = pic->img.i_plane == 2 ? int(stride) : int(stride / 2);
    if (pic->img.i_plane == 3) {
      pic->img.plane[2] = pic->img.plane[1] + stride * h / 4;
      pic->img.i_stride[2] = int(stride / 2);
    }
    return true;
  }
  if (x264_picture_alloc(pic, chroma422 ? X264_CSP_I422 : X264_CSP_I420, pw, ph) < 0) {
    Error("No Memory Allocation Ch264x264Codec::x264_picture_alloc");
    return false;
  }
  *allocated = true;
  PixconvPlanes planes{{pic->img.plane[0], pic->img.plane[1], pic->img.plane[2]},
                       {pic->img.i_stride[0], pic->img.i_stride[1], pic->img.i_stride[2]}};
  const PixconvChroma chroma = chroma422 ? PixconvChroma::k422 : PixconvChroma::k420;
  // The split works on even sizes; an odd last row or column comes from the edge repeat.
  const int sw = w & ~1, sh = chroma422 ? h : h & ~1;
  int r = 0;
  switch (in) {
    case Input::kUyvy: r = cycbcr_uyvy_to_planar(planes, chroma, src, sw, sh, int(stride)); break;
    case Input::kYuy2: r = cycbcr_yuy2_to_planar(planes, chroma, src, sw, sh, int(stride)); break;
    case Input::kV210: r = cycbcr_012v_to_planar(planes, chroma, src, sw, sh, int(stride)); break;
    case Input::kRgb32: {
      // Host RGB is stored bottom-up unless its height is negative.
      const uint32_t matrix = GetMatrixBySize(w, h, kMatrixBySizeUhdIs2020);
      const bool bottom_up = s->height > 0 && !(s->control & 0x800000u);
      const uint8_t* first = bottom_up ? src + stride * (h - 1) : src;
      r = cycbcr_RGB32_to_planar(planes, chroma, first, sw, sh, int(bottom_up ? -stride : stride), matrix);
      break;
    }
    default: {
      // Planar host pictures copied into the padded picture (4:2:0 to 4:2:2 repeats chroma rows).
      const uint8_t* y = src;
      const uint8_t* c1 = src + stride * h;
      const bool nv = in == Input::kNv12 || in == Input::kNv21;
      const uint8_t* cb = in == Input::kYv12 ? c1 + stride * h / 4 : c1;
      const uint8_t* cr = in == Input::kYv12 ? c1 : c1 + stride * h / 4;
      for (int row = 0; row < h; ++row) std::memcpy(planes.plane[0] + ptrdiff_t(row) * planes.stride[0], y + stride * row, size_t(w));
      const int crows = chroma422 ? h : (h + 1) / 2, cw = (w + 1) / 2;
      for (int row = 0; row < crows; ++row) {
        const int srow = chroma422 ? std::min(row / 2, (h + 1) / 2 - 1) : row;
        uint8_t* ob = planes.plane[1] + ptrdiff_t(row) * planes.stride[1];
        uint8_t* orr = planes.plane[2] + ptrdiff_t(row) * planes.stride[2];
        if (nv) {
          const uint8_t* line = c1 + stride * srow;
          const int b = in == Input::kNv12 ? 0 : 1;
          for (int x = 0; x < cw; ++x) ob[x] = line[2 * x + b], orr[x] = line[2 * x + 1 - b];
        } else {
          std::memcpy(ob, cb + stride / 2 * srow, size_t(cw));
          std::memcpy(orr, cr + stride / 2 * srow, size_t(cw));
        }
      }
      break;
    }
  }
  if (r != 0) {
    Error("Source picture does not convert");
    return false;
  }
  RepeatEdges(&pic->img, Planar(in) ? w : sw, Planar(in) ? h : sh, pw, ph, chroma422);
  return true;
}

uint32_t Ch264x264Codec::Encode(DFRAME* s, DFRAME* d) {
  const int w = width_, h = height_ < 0 ? -height_ : height_;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    Error("Picture size not supported");
    return 0xFFFFFFFFu;
  }
  // 3. The encoder opens with the first frame.
  if (!encoder_) {
    if (s->data_length == 0) return 0;  // nothing was ever given: nothing to drain
    SetX264Parameters(s);
    if (!params_built_) {
      Error("No x264 Encoder Exists to Support this setup");
      return 0xFFFFFFFFu;
    }
    int right = (16 - w % 16) % 16, bottom = (16 - h % 16) % 16;
    if (!fccIsAVCi(fourcc_)) {
      const int unit = params_.b_interlaced ? 4 : 2;
      bottom = (bottom + unit - 1) / unit * unit;
      right = (right + 1) & ~1;
    }
    params_.crop_rect.i_left = params_.crop_rect.i_top = 0;
    params_.crop_rect.i_right = (w % 16) ? uint32_t(right) : 0;
    params_.crop_rect.i_bottom = (h % 16) ? uint32_t(bottom) : 0;
    ErrOut("Opening x264 encoder (%d)", X264_BUILD);
    x264_param_t p = params_;
    encoder_ = x264_encoder_open(&p);
    if (!encoder_) {
      LogOpenFailure(params_);
      return 0xFFFFFFFFu;
    }
    x264_encoder_parameters(encoder_, &encoder_params_);
    ErrOut("x264 %dx%d compression rate %d kbit/s Gop Size %d IP distance %d frames", encoder_params_.i_width,
           encoder_params_.i_height, encoder_params_.rc.i_bitrate, encoder_params_.i_keyint_max,
           encoder_params_.i_bframe);
  }
  // 4. Times.
  if (s->data_length != 0) {
    if (s->header.time_ms == 0 && time_seen_) s->header.time_ms = last_time_ms_ + uint32_t(std::lround(frame_ms_));
    last_time_ms_ = s->header.time_ms;
    time_seen_ = true;
    d->header.time_ms = s->header.time_ms;
  }
  x264_picture_t in, out;
  x264_picture_init(&in);
  x264_picture_init(&out);
  x264_nal_t* nals = nullptr;
  int count = 0;
  int size = 0;
  const int64_t fps_den = std::max<int64_t>(encoder_params_.i_fps_den, 1);
  uint32_t fed_frame = 0;
  if (s->data_length == 0) {
    // 5. Flush: one delayed access unit a call.
    try {
      for (int i = 0; i < 21 && size == 0 && x264_encoder_delayed_frames(encoder_) > 0; ++i)
        size = x264_encoder_encode(encoder_, &nals, &count, nullptr, &out);
    } catch (const std::exception&) {
      Error("exception-Ch264x264Codec::x264_encoder_encode() - flush");
      return 0xFFFFFFFFu;
    }
    if (size < 0) {
      ErrOut("x264 encoder error 0x%08X", uint32_t(size));
      return uint32_t(size);
    }
  } else {
    // 6. The input picture. Frame numbers that do not advance are continued from the last one, so that
    // x264 sees strictly increasing times.
    bool allocated = false;
    if (!FillPicture(s, &in, &allocated)) {
      if (allocated) x264_picture_clean(&in);
      return 0xFFFFFFFFu;
    }
    int64_t number = s->header.frame_number;
    if (number <= last_frame_number_fed_) number = last_frame_number_fed_ + 1;
    last_frame_number_fed_ = number;
    fed_frame = uint32_t(number);
    in.i_pts = number * fps_den;
    if ((s->flags & 0x4u) || encoder_params_.i_keyint_min <= 1) in.i_type = X264_TYPE_KEYFRAME;
    try {
      size = x264_encoder_encode(encoder_, &nals, &count, &in, &out);
    } catch (const std::exception&) {
      ErrOut("Active Field %d Image size %d (%d %d)", 0, int(s->data_length), w, h);
      Error("exception-Ch264x264Codec::x264_encoder_encode()");
      size = 0;
      if (allocated) x264_picture_clean(&in);
      return 0xFFFFFFFFu;
    }
    if (allocated) x264_picture_clean(&in);
    if (size < 0) return EncodeFailure(encoder_, size);
    // 13. Captions wait for the access unit of their frame.
    if (captions_ && !webrtc() && enable_cc_insert_ && (s->flags & 0x1000u) && s->header.caption_length)
      captions_->Add(fed_frame, s->header.caption, std::min<uint32_t>(s->header.caption_length, sizeof s->header.caption));
  }
  if (size > 0) {
    const uint32_t r = EmitAccessUnit(d, nals, count, out);
    if (r != 0) return r;
  } else {
    d->data_length = 0;
    // A host's record is let go once nothing came out; the avcC this codec built stays for the host
    // to read after the last frame.
    if ((private_.flags & 0x0F000000u) && pps_length_ == 0) ReleaseHostRecord(&private_);
  }
  if (DelayExceeded(encoder_)) return 0xFFFFFFFFu;
  // Captions of the frame that came out.
  if (d->data_length && captions_ && !webrtc() && enable_cc_insert_) {
    const uint32_t frame = uint32_t(out.i_pts / fps_den);
    std::vector<uint8_t> packet;
    if (captions_->Take(frame, &packet) && RestripeCaptionPacket(&packet, caption_counter_)) {
      caption_counter_ = uint16_t(caption_counter_ + 1);
      if (OneOf(stream_fourcc_, {kAvc1, kAVC1, kI264, ki264, kHvc1, kH264, kX264, kh264, kx264}))
        if (mvps::AddAvcCaptions(d, packet.data(), uint32_t(packet.size()), StartCodeOutput() ? 0 : 1) != 0)
          ErrOut("Caption packet of frame %u not inserted", frame);
    }
  }
  return 0;
}

uint32_t Ch264x264Codec::EmitAccessUnit(DFRAME* d, const x264_nal_t* nals, int count, const x264_picture_t& out) {
  const bool xavc = fccIsXAVC(fourcc_) != 0;
  const bool side_units = SideUnitFamily();
  const bool file172 = file_type_ == 172;
  const int64_t fps_den = std::max<int64_t>(encoder_params_.i_fps_den, 1);
  // 8. Picture type, decode-order delta.
  d->field_flags = d->field2_offset = d->field2_type = 0;
  const int64_t delta = (out.i_pts - out.i_dts) / fps_den;
  d->reorder_delay = delta >= 1 ? delta : 0;
  // An intra picture is a key picture when x264 marks it one (the 10-bit class takes every intra one).
  const bool key = MarkPictureType(d, out.i_type) && out.b_keyframe != 0;
  // 9. The units, in x264's order.
  std::vector<uint8_t> au;
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += size_t(std::max(nals[i].i_payload, 0)) + 1;
  au.reserve(total + 1024);
  auto append = [&](const x264_nal_t& n) {
    if (n.i_payload >= 3 && n.p_payload[0] == 0 && n.p_payload[1] == 0 && n.p_payload[2] == 1) au.push_back(0);
    au.insert(au.end(), n.p_payload, n.p_payload + n.i_payload);
    ++nal_units_;
  };
  // The unit without its start code.
  auto body = [](const x264_nal_t& n, const uint8_t** p, uint32_t* len) {
    const uint8_t* b = n.p_payload;
    int s = 0;
    while (s < n.i_payload && s < 4 && b[s] == 0) ++s;
    if (s < n.i_payload && b[s] == 1) ++s;
    *p = b + s;
    *len = uint32_t(n.i_payload - s);
  };
  size_t sps_at = SIZE_MAX;
  for (int i = 0; i < count; ++i) {
    const x264_nal_t& n = nals[i];
    if (n.i_payload <= 0) continue;
    const uint8_t* unit;
    uint32_t length;
    body(n, &unit, &length);
    switch (n.i_type) {
      case 1:
      case 2:
      case 3:
      case 4:
      case 5: append(n); break;
      case 6: {
        std::vector<uint8_t> rbsp;
        bool keep = true, timing = false;
        // Every message of the unit must be a kept one (the 10-bit class looks at the first only).
        for (const mvps::SeiMessage& m : mvps::ParseSeiMessages(unit, length, 1, &rbsp)) {
          if (!KeptSei(m.type)) keep = false;
          if (m.type == 0 || m.type == 1) timing = true;
        }
        if (xavc || side_units) {
          // The side units write the buffering period and picture timing with x264's values.
          if (sps_record_) ReadTimingSei(unit, length, *sps_record_, &hrd_);
          if (xavc || timing) break;
        }
        if (keep || KeepsEverySei(file_type_)) append(n);
        break;
      }
      case 7: {
        if (!StoreSps(unit, length)) {
          Error("Invalid x264 SPS payload size");
          ErrOut("Invalid x264 SPS payload size %d", int(length));
          return 0xFFFFFFFFu;
        }
        if (!xavc || file172) {
          if (side_units) {
            // The stream carries the completed set the record holds; it is complete once the PPS of
            // this access unit is stored, so it goes in after the loop.
            sps_at = au.size();
            ++nal_units_;
          } else {
            append(n);
          }
        }
        d->flags |= 0x2000u;
        break;
      }
      case 8: {
        if (!StorePps(unit, length)) {
          Error("Invalid x264 PPS payload size");
          ErrOut("Invalid x264 PPS payload size %d", int(length));
          return 0xFFFFFFFFu;
        }
        if (!xavc || file172) append(n);
        const size_t pending = sps_at == SIZE_MAX ? 0 : 4 + sps_length_;
        if (file172 && au.size() + pending + 6 < 512) {
          au.insert(au.end(), {0, 0, 0, 1, 0x0C});
          au.resize(511 - pending, 0xFF);
          au.push_back(0x80);
          ++nal_units_;
        }
        break;
      }
      case 9:
        if (!xavc || file172) {
          append(n);
          ++access_units_;
        }
        break;
      case 12:
        if (!xavc) append(n);
        break;
      default: break;
    }
  }
  if (sps_at != SIZE_MAX) {
    std::vector<uint8_t> unit = {0, 0, 0, 1};
    unit.insert(unit.end(), sps_, sps_ + sps_length_);
    au.insert(au.begin() + ptrdiff_t(sps_at), unit.begin(), unit.end());
  }
  if (au.empty()) {
    d->data_length = 0;
    return 0;
  }
  // 10. Side units of the XAVC and intra families, then the length prefixes.
  if (side_units && sps_record_) {
    const std::vector<uint8_t> annexb = au;
    if (!Store(d, annexb)) {
      Error("Destination frame too small");
      return 0xFFFFFFFFu;
    }
    if (mvps::AddNalUnits(d, sps_record_.get(), 0x80000000u | sps_length_, 1, 1, key ? 1 : 0, key ? 1 : 0,
                          hrd_.initial_cpb_removal_delay, hrd_.initial_cpb_removal_delay_offset, hrd_.cpb_removal_delay,
                          hrd_.dpb_output_delay, 0) != 0) {
      Error("Destination frame too small");
      d->data_length = 0;
      return 0xFFFFFFFFu;
    }
    au.assign(d->buffer, d->buffer + d->data_length);
  }
  if (!StartCodeOutput()) au = mvps::AnnexBToLengthPrefixed(au.data(), au.size());
  if (!Store(d, au)) {
    Error("Destination frame too small");
    return 0xFFFFFFFFu;
  }
  return 0;
}
