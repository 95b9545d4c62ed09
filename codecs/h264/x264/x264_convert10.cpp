// The conversion of Ch264x264Codec10: a host picture into v210, through x264, and the NAL units it
// returns assembled into the destination's access unit as the format wants them (SEI filtered, SPS and
// PPS captured into the avcC atom, delimiters, the AVC-Intra / XAVC side units or length prefixes),
// with picture type, display offset and closed captions.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <thread>
#include <initializer_list>
#include <vector>

#include "codecs/h264/x264/x264_codec10.h"
#include "platform/fourcc.h"
#include "platform/frame_heap.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "platform/os_system.h"
#include "platform/paramsets/bitstream.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"
#include "platform/paramsets/side_units.h"
#include "platform/pixconv/edge_pad.h"
#include "platform/pixconv/pixconv.h"

using x264codec::Code;
using namespace x264common;

namespace {

constexpr const char* kTag = "codech264x264";
constexpr uint32_t kI420 = 0x30323449u, kYv12 = 0x79763132u, kNv12 = 0x3231564Eu, kNv21 = 0x3132564Eu;
constexpr uint32_t kV210 = 0x76323130u, kYuv2 = 0x32767579u, kYuy2 = 0x32595559u, kUyvy = 0x59565955u;
constexpr uint32_t kFillerFileType = 172;
constexpr uint32_t kAtomCapacity = 1024;  // the configuration area the private data hands out

int Magnitude(int32_t v) { return SizeMagnitude(v); }

// Runs convert(first row, rows) over `bands` bands of the h rows, the last on the calling thread.
// Returns 0 when every band converted.
int ConvertInBands(int h, int bands, const std::function<int(int, int)>& convert) {
  if (bands <= 1) return convert(0, h);
  std::vector<std::thread> workers;
  std::vector<int> results(size_t(bands), 0);
  const int step = (h + bands - 1) / bands;
  try {
    for (int b = 0; b + 1 < bands; ++b)
      workers.emplace_back([&, b] { results[size_t(b)] = convert(b * step, std::min(step, h - b * step)); });
  } catch (const std::exception&) {
    // No thread to be had: what is left is converted here.
  }
  const int done = int(workers.size()) * step;
  results[size_t(bands) - 1] = done < h ? convert(done, h - done) : 0;
  for (std::thread& t : workers) t.join();
  for (int r : results)
    if (r != 0) return r;
  return 0;
}

int StartCodeLength(const uint8_t* p, uint32_t n) {
  if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return 4;
  if (n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) return 3;
  return 0;
}

// Room for `needed` bytes in the destination, growing a frame-heap frame (to needed + 4096 bytes).
bool Reserve(DFRAME* d, uint64_t needed) {
  if (d->buffer && d->buffer_size >= needed) return true;
  if (needed + 4096 > 0xFFFFFFFFull) return false;
  DFRAME* slot = d;
  if (DFrameMemTrace(16, needed + 4096, 1, &slot, kTag, __LINE__) != 0) return false;
  return d->buffer && d->buffer_size >= needed;
}

bool Append(DFRAME* d, const uint8_t* p, uint32_t n) {
  if (!Reserve(d, uint64_t(d->data_length) + n)) return false;
  if (n) std::memcpy(d->buffer + d->data_length, p, n);
  d->data_length += n;
  return true;
}

// The creation codes whose access units are completed with the AVC-Intra / XAVC side units, and those
// stored with 4-byte lengths.
bool CompletedCode(uint32_t f) {
  return OneOf(f, {0x61697649u, 0x6169765Fu, 0x61697678u, 0x78617634u, 0x78617663u, 0x78617673u});
}
bool LengthPrefixedCode(uint32_t f) {
  return OneOf(f, {0x61766331u, 0x31637661u, 0x41564331u, 0x49323634u, x264codec::kWebRtc});
}

// The form of the caption SEI by the codec FOURCC: 0 start codes, 1 lengths, -1 none. The codes of
// neither list keep Annex B access units, so their captions go in with start codes.
int CaptionForm(uint32_t codec) {
  if (OneOf(codec, {0x34363278u, 0x34363248u, 0x34363258u, 0x34363268u})) return 0;
  if (OneOf(codec, {0x31637661u, 0x34363269u, 0x41564331u, 0x49323634u, 0x61766331u, 0x68766331u, x264codec::kWebRtc}))
    return 1;
  return LengthPrefixedCode(codec) ? 1 : 0;
}

}  // namespace

int x264codec::HostToV210(uint32_t host, const uint8_t* source, int w, int h, uint8_t* v210, int pitch, int bands) {
  if (!source || !v210 || w <= 0 || h <= 0) return -1;
  const uint32_t matrix = GetMatrixBySize(w, h, 4096);
  const bool packed8 = host == kYuy2 || host == kUyvy || host == kYuv2;
  const int stride = HostRowBytes(host, w);
  auto convert = [&](int y0, int rows) {
    uint8_t* d = v210 + int64_t(y0) * pitch;
    const uint8_t* s = source + int64_t(y0) * stride;
    if (host == kV210) return cycbcr_012v_to_012v(d, s, w, rows, pitch, stride);
    if (host == kYuy2) return cycbcr_yuy2_to_012v(d, s, w, rows, pitch, stride);
    if (packed8) return cycbcr_uyvy_to_012v(d, s, w, rows, pitch, stride);
    return cycbcr_RGB32_to_012v(d, s, w, rows, pitch, stride, matrix, 0);
  };
  return ConvertInBands(h, std::clamp(bands, 1, 16), convert);
}

int x264codec::HostRowBytes(uint32_t host, int w) {
  if (host == kV210) return int(PixconvV210Pitch(w));
  if (host == kYuy2 || host == kUyvy || host == kYuv2) return int(PixconvRowBytes422_8(w));
  return w * 4;
}

// ---------------------------------------------------------------------------------------------------

uint32_t Ch264x264Codec10::Convert(DFRAME* source, DFRAME* destination) {
  if (!source || !destination) return 0xFFFFFFFFu;
  uint32_t result = 0;
  uint32_t output_frame_number = 0;
  try {
    result = ConvertPicture(source, destination, &output_frame_number);
  } catch (...) {
    Error("exception-Ch264x264Codec10::Convert()");
    result = 0xFFFFFFFFu;
  }
  if (result == 0 && fourcc_ != x264codec::kWebRtc && enable_cc_insert_) {
    try {
      result = QueueAndInsertCaptions(source, destination, output_frame_number);
    } catch (...) {
      Error("exception-Ch264x264Codec10::Convert()");
      result = 0xFFFFFFFFu;
    }
  }
  last_convert_ms_ = vsyncGetCurMs();
  destination->flags = (destination->flags | 0x20000u) & ~0x10000u;
  return result;
}

uint32_t Ch264x264Codec10::FirstFrame(const DFRAME* source) {
  // 'ai16' follows the private record's rate and scan to its class code.
  if (stream_fourcc_ == Code("ai16") && private_.rate_numerator && private_.rate_denominator) {
    const double rate = double(private_.rate_numerator) / private_.rate_denominator;
    const int n = rate < 1000.0 ? int(rate) : 1000;
    const bool first_group = OneOf(uint32_t(n), {23, 24, 29, 30, 59, 60});
    const bool second_group = n == 25 || n == 50;
    const bool interlaced = (private_.flags & 0x100u) != 0;
    if (first_group || second_group) {
      if (Magnitude(private_.height) == 720)
        stream_fourcc_ = first_group ? Code("ai1p") : Code("ai1q");
      else if (first_group)
        stream_fourcc_ = interlaced ? Code("ai16") : Code("ai13");
      else
        stream_fourcc_ = interlaced ? Code("ai15") : Code("ai12");
    }
  }
  ErrOut("Setting x264 Parameters");
  SetupParameters(source);
  ErrOut("Setting x264 Parameters Complete");
  // A new encoder gives its own parameter sets.
  sps_length_ = pps_length_ = sps_nal_length_ = pps_nal_length_ = 0;
  own_sps_.reset();
  own_pps_.reset();
  atom_from_encoder_ = false;
  first_pts_seen_ = false;

  x264_param_t& p = params_;
  const int w = Magnitude(width_), h = Magnitude(height_);
  int pw = w % 16 ? 16 - w % 16 : 0;
  const int ph = h % 16 ? 16 - h % 16 : 0;
  // An AVC-Intra class is coded at its own size: x264 takes no other, so no growth and no crop.
  if (!fccIsAVCi(stream_fourcc_) && p.i_avcintra_class == 0) {
    // x264 takes the crop in frame lines and rounds it to the chroma and field units itself, so the
    // pad is cropped as it is: 4:2:2 crops by single lines (pairs when interlaced), and a 486-line
    // picture keeps its 486 lines.
    if (pw & 1) ++pw;
    if (h % 16) {
      p.crop_rect.i_bottom = ph;
      if (p.i_height % 16) p.i_height += ph;
    }
    if (w % 16) {
      p.crop_rect.i_right = pw;
      if (p.i_width % 16) p.i_width += pw;
    }
  }
  ErrOut("Opening x264 encoder (%d)", X264_BUILD);
  if (!OpenEncoder()) {
    LogOpenFailure(p);
    return 0xFFFFFFFFu;
  }
  ErrOut("x264 %dx%d compression rate %d kbit/s Gop Size %d IP distance %d", p.i_width, p.i_height, p.rc.i_bitrate,
         p.i_keyint_max, p.i_bframe);
  return 0;
}

uint32_t Ch264x264Codec10::ConvertPicture(DFRAME* source, DFRAME* destination, uint32_t* output_frame_number) {
  // 1.
  destination->data_length = 0;
  const uint32_t host = colour_space_;
  const bool empty = !source->buffer || source->data_length == 0;
  const uint64_t available = source->buffer_size ? source->buffer_size : source->data_length;
  const int w = Magnitude(width_), h = Magnitude(height_);
  // 2. Rows of a width that is not a multiple of 16 must be padded (except planar and v210 hosts).
  if (!OneOf(host, {kI420, kYv12, kNv12, kNv21, kV210, kYuv2}) && w % 16 && !empty) {
    const uint64_t need = uint64_t((w >> 4) + 1) * 64 * uint64_t(h);
    if (available < need) {
      Error("Unpadded YCbCr frame - cannot compress h264");
      return 0xFFFFFFFFu;
    }
  }
  // 3.
  if (!encoder_ && !decompress_) {
    if (FirstFrame(source) != 0) return 0xFFFFFFFFu;
  }
  // 4.
  if (decompress_ || !encoder_) return 0;
  // 5. A source without presentation time follows the previous one by a frame duration.
  if (source->presentation_time == 0 && have_last_pts_) {
    const uint32_t t = uint32_t(last_pts_ + std::llround(frame_ms_));
    source->presentation_time = t;
    destination->presentation_time = t;
  }
  last_pts_ = source->presentation_time;
  have_last_pts_ = true;

  x264_picture_t out;
  x264_picture_init(&out);
  x264_nal_t* nals = nullptr;
  int count = 0;
  int r = 0;
  const x264_param_t& ep = encoder_params_;
  if (empty) {
    // 6. Flush: the delayed pictures, one a call.
    flush_calls_ = 0;
    try {
      for (int i = 0; i < 21 && r == 0; ++i) {
        ++flush_calls_;
        r = x264_encoder_encode(encoder_, &nals, &count, nullptr, &out);
      }
    } catch (...) {
      Error("exception-Ch264x264Codec10::x264_encoder_encode() - flush");
      return 0xFFFFFFFFu;
    }
  } else {
    // 7. The picture as v210: the host's own rows when they hold what x264 reads, else a copy.
    const int xw = ep.i_width, xh = ep.i_height;
    const int pw = w % 16 ? 16 - w % 16 : 0;
    const int64_t pitch = PixconvV210Pitch(std::max(w + pw, xw));
    uint8_t* picture = nullptr;
    int64_t stride = pitch;
    const int64_t host_pitch = PixconvV210Pitch(w);
    const uint64_t need = uint64_t(x264codec::HostRowBytes(host, w)) * h;  // bytes of the host's h rows
    if (available < need) {
      Error("Source frame too small - cannot compress h264");
      return 0xFFFFFFFFu;
    }
    if (host == kV210 && host_pitch >= PixconvV210Pitch(xw) && available >= uint64_t(host_pitch) * xh) {
      picture = source->buffer;
      stride = host_pitch;
    } else {
      // The temporary frame is kept from one conversion to the next while it is large enough (a frame
      // of 5.5 MB at 1080 lines taken and returned every picture costs more than the copy).
      const int lines = std::max(h + 21, xh);
      const uint64_t bytes = uint64_t(lines) * pitch;
      if (temp_ && temp_->buffer_size < bytes) ReleaseTemporaryFrame();
      if (!temp_ && (DFrameMemTrace(0x8000000Au, bytes, 8480, &temp_, kTag, __LINE__) != 0 || !temp_)) {
        temp_ = nullptr;
        Error("No Memory Allocation Ch264x264Codec");
        return 0xFFFFFFFFu;
      }
      uint8_t* t = temp_->buffer;
      const int p = int(pitch);
      // x264's threads wait while the picture is converted: large pictures are converted in bands on as
      // many threads.
      const int bands = h >= 256 ? std::clamp(int(thread_count_) / 2, 1, 4) : 1;
      const int ok = x264codec::HostToV210(host, source->buffer, w, h, t, p, bands);
      if (ok != 0) {
        Error("Source frame cannot be converted - cannot compress h264");
        return 0xFFFFFFFFu;
      }
      // The rows x264 codes below the picture repeat its last row (whole v210 rows: their 6-pixel
      // groups are no samples to repeat, and the host's rows already span the coded width).
      PixconvRepeatEdges(t, pitch, p, h, p, xh, 1);
      picture = t;
    }
    // 8.
    x264_picture_t in;
    x264_picture_init(&in);
    in.i_type = (source->flags2 & 0x4u) || params_.i_keyint_min <= 1 ? X264_TYPE_KEYFRAME : X264_TYPE_AUTO;
    in.img.i_csp = X264_CSP_V210 | X264_CSP_HIGH_DEPTH;
    in.img.i_plane = 1;
    in.img.i_stride[0] = int(stride);
    in.img.plane[0] = picture;
    in.i_pts = int64_t(params_.i_fps_den) * source->header.frame_number;
    try {
      r = x264_encoder_encode(encoder_, &nals, &count, &in, &out);
    } catch (...) {
      Error("exception-Ch264x264Codec10::x264_encoder_encode()");
      return 0xFFFFFFFFu;
    }
  }
  // 9.
  uint32_t result = 0;
  if (r < 0) {
    destination->data_length = 0;
    result = EncodeFailure(encoder_, r);
  } else if (r == 0) {
    destination->data_length = 0;
    // A record from the host (or the provisional one) goes; the encoder's own atom stays for the host.
    if ((private_.flags & 0x0F000000u) && !atom_from_encoder_) ReleaseHostRecord(&private_);
  } else {
    destination->reserved4 = 0;
    destination->field_flags = 0;
    destination->field2_offset = 0;
    destination->field2_type = 0;
    if (!Reserve(destination, uint64_t(r))) return 0xFFFFFFFFu;
    const int64_t den = params_.i_fps_den ? int64_t(params_.i_fps_den) : 1;
    const int64_t difference = out.i_pts - out.i_dts;
    destination->reorder_delay = difference > 0 ? difference / den : 0;
    if (!first_pts_seen_) {
      first_pts_ = out.i_pts;
      first_pts_seen_ = true;
    }
    pts_delta_ = out.i_pts - first_pts_;
    *output_frame_number = uint32_t(out.i_pts / den);
    // Every intra picture is a key picture here (the 8-bit class asks x264's key mark too).
    const uint32_t key = MarkPictureType(destination, out.i_type) ? 1 : 0;
    // 10. The parameter-set mark says what this access unit holds (a host's frame record is reused).
    destination->flags &= ~0x2000u;
    result = AppendNalUnits(nals, count, destination, fccIsXAVC(fourcc_) != 0);
    // 11.
    if (result == 0) {
      if (CompletedCode(fourcc_)) {
        if (destination->data_length && sps_length_ && own_sps_) {
          mvps::H264Sps work = *own_sps_;
          // Room for the delimiter, the SPS and the timing SEI the completion may add.
          if (!Reserve(destination, uint64_t(destination->data_length) + sps_nal_length_ + 1024)) result = 0xFFFFFFFFu;
          else if (mvps::AddNalUnits(destination, &work, uint32_t(sizeof work) | 0x80000000u, delimiter_mark_, 1, key, key,
                                hrd_.initial_cpb_removal_delay, hrd_.initial_cpb_removal_delay_offset,
                                hrd_.cpb_removal_delay, hrd_.dpb_output_delay, file_type_ == kFillerFileType ? 0 : 1) != 0)
            result = 0xFFFFFFFFu;
        }
      } else if (LengthPrefixedCode(fourcc_) && file_type_ != kFillerFileType) {
        destination->data_length =
            mvps::StartCodesToLengths(destination->buffer, destination->data_length, destination->buffer_size);
      }
    }
    if (result != 0) destination->data_length = 0;
  }
  // 12.
  if (DelayExceeded(encoder_)) result = 0xFFFFFFFFu;
  return result;
}

uint32_t Ch264x264Codec10::AppendNalUnits(const x264_nal_t* nals, int count, DFRAME* d, bool xavc) {
  delimiter_mark_ = 1;
  const bool filler_type = file_type_ == kFillerFileType;
  for (int i = 0; i < count; ++i) {
    const uint8_t* u = nals[i].p_payload;
    const uint32_t n = nals[i].i_payload > 0 ? uint32_t(nals[i].i_payload) : 0;
    if (!u || n == 0) continue;
    const int sc = StartCodeLength(u, n);
    // A parameter set is kept without the byte stream's trailing zero bytes: x264 pads the sets of the
    // AVC-Intra classes with them (a 4K class PPS is 9472 bytes, 55 of them the NAL unit).
    uint32_t set_length = n;
    while (set_length > uint32_t(sc) + 1 && u[set_length - 1] == 0) --set_length;
    bool append = false;
    switch (nals[i].i_type) {
      case 1: case 2: case 3: case 4: case 5:
        append = true;
        break;
      case 6: {
        if (!xavc) {
          // The unit's first message decides (the 8-bit class looks at every one).
          const uint32_t type = n > uint32_t(sc) + 1 ? u[sc + 1] : 0xFFFFFFFFu;
          append = KeptSei(type) || KeepsEverySei(file_type_);
          break;
        }
        const bool hrd = own_sps_ && own_sps_->vuiPresent && (own_sps_->vui.nalHrdPresent || own_sps_->vui.vclHrdPresent);
        if (!hrd) {
          append = true;
          break;
        }
        // x264's own buffering-period and picture-timing SEI give their delays to the completion.
        ReadTimingSei(u + sc, n - uint32_t(sc), *own_sps_, &hrd_);
        break;
      }
      case 7: {
        if (sps_length_ == 0) {
          if (set_length < 5 || set_length > kMaxParameterSet) {
            Error("Invalid x264 SPS payload size");
            ErrOut("Invalid x264 SPS payload size %d", int(set_length));
            return 0xFFFFFFFFu;
          }
          std::memcpy(sps_nal_, u, set_length);
          sps_nal_length_ = set_length;
          StoreSps(u + sc, set_length - uint32_t(sc));
          if (!own_sps_) own_sps_ = std::make_unique<mvps::H264Sps>();
          if (!mvps::ReadH264Sps(sps_, sps_length_, own_sps_.get())) *own_sps_ = mvps::H264Sps();
          if (pps_length_) BuildAvccAtom();
        }
        if (!xavc || filler_type) {
          append = true;
          d->flags |= 0x2000u;
        }
        break;
      }
      case 8: {
        if (pps_length_) {
          if (set_length >= 5 && set_length <= kMaxParameterSet &&
              (set_length != pps_nal_length_ || std::memcmp(u, pps_nal_, set_length) != 0)) {
            if (!own_pps_) own_pps_ = std::make_unique<mvps::H264Pps>();
            mvps::ReadH264Pps(u + sc, set_length - uint32_t(sc), own_pps_.get(),
                              own_sps_ ? own_sps_->chromaFormatIdc : 1);
          }
        } else {
          if (set_length < 5 || set_length > kMaxParameterSet) {
            Error("Invalid x264 PPS payload size");
            ErrOut("Invalid x264 PPS payload size %d", int(set_length));
            return 0xFFFFFFFFu;
          }
          std::memcpy(pps_nal_, u, set_length);
          pps_nal_length_ = set_length;
          StorePps(u + sc, set_length - uint32_t(sc));
          if (sps_length_) BuildAvccAtom();
          if (!own_pps_) own_pps_ = std::make_unique<mvps::H264Pps>();
          mvps::ReadH264Pps(pps_, pps_length_, own_pps_.get(), own_sps_ ? own_sps_->chromaFormatIdc : 1);
        }
        if (!xavc || filler_type) {
          if (!Append(d, u, n)) return 0xFFFFFFFFu;
          d->flags |= 0x2000u;
          if (filler_type && d->data_length < 512) {
            // A filler unit up to 512 bytes: 0xFF payload bytes and the trailing bits.
            const uint32_t fill = 512 - d->data_length;
            std::vector<uint8_t> filler(fill, 0xFF);
            const uint8_t head[5] = {0, 0, 0, 1, 0x0C};
            std::memcpy(filler.data(), head, std::min<uint32_t>(fill, 5));
            if (fill > 5) filler.back() = 0x80;
            if (!Append(d, filler.data(), fill)) return 0xFFFFFFFFu;
          }
        }
        break;
      }
      case 9:
        if (!xavc || filler_type) {
          if (sc == 3) {
            const uint8_t zero = 0;
            if (!Append(d, &zero, 1)) return 0xFFFFFFFFu;
          }
          append = true;
          delimiter_mark_ = 0;
        }
        break;
      case 12:
        append = !xavc;
        break;
      default:
        break;
    }
    if (append && !Append(d, u, n)) return 0xFFFFFFFFu;
  }
  return 0;
}

void Ch264x264Codec10::ReleaseTemporaryFrame() {
  if (temp_ && DFrameMemTrace(11, 0, 0, &temp_, kTag, __LINE__) != 0) Error("Error freeing temp dframe");
  temp_ = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// The avcC atom.

void Ch264x264Codec10::CompleteSpsRecord(mvps::H264Sps* s) {
  mvps::H264Vui& v = s->vui;
  const QLXVIDEO& r = private_;
  const bool rated = r.rate_numerator && r.rate_denominator;
  const double rate = rated ? std::min(double(r.rate_numerator) / r.rate_denominator, 1000000.0) : 0.0;
  if (s->vuiPresent && v.timingInfoPresent && rated) {
    // The encoder's timing is rewritten by the record's rate; below 1 frame a second it stays (the 8-bit
    // class times such a rate as 1).
    const int n = int(rate);
    if (n > 0) FrameTickByRate(n, rate == double(n), &v.numUnitsInTick, &v.timeScale);
    if (!v.fixedFrameRate) v.fixedFrameRate = true;
  }
  // The colour defaults by size differ from the 8-bit class's (primaries 4, not 5, for 525 to 624 lines;
  // BT.709's transfer for 1125 lines and more written as 11, and BT.709's matrix).
  const int lines = Magnitude(r.height);
  if (s->profileIdc >= 100 && !v.videoSignalTypePresent) {
    s->vuiPresent = true;
    v.videoSignalTypePresent = true;
    v.videoFormat = 5;
    v.videoFullRange = false;
    v.colourDescriptionPresent = true;
    uint8_t code = lines < 525 ? 6 : lines < 625 ? 4 : lines < 1125 ? 2 : 1;
    v.colourPrimaries = code;
    v.transferCharacteristics = lines >= 1125 ? 11 : code;
    v.matrixCoefficients = 1;
  }
  if (!v.aspectRatioInfoPresent) {
    s->vuiPresent = true;
    v.aspectRatioInfoPresent = true;
    v.aspectRatioIdc = 1;
    params_.vui.i_sar_width = params_.vui.i_sar_height = 1;
  }
  if (!s->frameCropping) {
    const uint32_t coded_width = (s->picWidthInMbsMinus1 + 1) * 16;
    const bool interlaced = !s->frameMbsOnly;
    if (coded_width == 1440 || coded_width == 1920) {
      s->frameCropping = true;
      s->cropLeft = s->cropRight = s->cropTop = 0;
      s->cropBottom = coded_width == 1440 ? (interlaced ? 2 : 4) : (interlaced ? 4 : 8);
    } else if (coded_width == 1280) {
      s->frameCropping = false;
      s->cropLeft = s->cropRight = s->cropTop = s->cropBottom = 0;
    }
  }
  if (params_.i_frame_reference > 0 && s->maxNumRefFrames < uint32_t(params_.i_frame_reference))
    s->maxNumRefFrames = uint32_t(params_.i_frame_reference);
  if (!v.nalHrdPresent) {
    // The CPB holds a second of the set-up's rate by the record's rate (the 8-bit class takes the
    // encoder's rate by whole frames a second, and marks the HRD present).
    const int64_t bitrate = std::max(params_.rc.i_bitrate, 1);
    DefaultHrd(&v.nalHrd, uint32_t(bitrate),
               uint32_t(std::clamp(rate * double(bitrate) - 1.0, 0.0, 4294967294.0)));
  }
  if (fccIsXAVC(fourcc_) && !v.vclHrdPresent) {
    v.vclHrdPresent = v.nalHrdPresent;
    v.vclHrd = v.nalHrd;
  }
}

void Ch264x264Codec10::BuildAvccAtom() {
  // 1.
  if (!own_sps_) own_sps_ = std::make_unique<mvps::H264Sps>();
  if (!own_pps_) own_pps_ = std::make_unique<mvps::H264Pps>();
  if (!mvps::ReadH264Sps(sps_, sps_length_, own_sps_.get())) *own_sps_ = mvps::H264Sps();
  mvps::ReadH264Pps(pps_, pps_length_, own_pps_.get(), own_sps_->chromaFormatIdc);
  // 2.
  CompleteSpsRecord(own_sps_.get());
  // 3.
  uint8_t* atom = private_.config;
  const size_t n = mvps::WriteAvcc(sps_, sps_length_, pps_, pps_length_, true, atom + 8, kAtomCapacity - 8);
  if (n == 0) return;  // sets larger than the record holds: the atom stays as it was
  FinishAvccBox(&private_, uint32_t(n + 8));
  atom_from_encoder_ = true;
}

// ---------------------------------------------------------------------------------------------------
// Captions.

uint32_t Ch264x264Codec10::CheckCaptionPacket(uint8_t* p, uint32_t size, uint32_t* new_size) {
  if (size == 0) return 0;
  uint8_t b[6] = {};
  for (uint32_t i = 0; i < 6; ++i) b[i] = i + 4 < size ? p[i + 4] : 0;
  const uint32_t c = b[2];
  // The CDP runs from byte 7 for c bytes: its header (7 bytes) and footer (4) at least, inside the
  // packet and inside a caption entry.
  const bool good = size >= 10 && b[0] == 0x61 && b[1] == 0x01 && b[3] == 0x96 && b[4] == 0x69 && b[5] == c &&
                    c >= 11 && c + 7 <= size && c + 7 <= x264codec::kCaptionDataBytes;
  if (!good) {
    ErrOut("ERROR: mfcc, bad start or size 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X ", b[0], b[1], b[2], b[3], b[4],
           b[5]);
    return 0xFFFFFFFFu;
  }
  *new_size = c + 7;
  const uint16_t counter = cdp_counter_;
  p[12] = uint8_t(counter), p[13] = uint8_t(counter >> 8);
  p[c + 4] = uint8_t(counter), p[c + 5] = uint8_t(counter >> 8);
  uint32_t sum = 0;
  for (uint32_t i = 7; i < 7 + c - 1; ++i) sum += p[i];
  p[c + 6] = uint8_t(0x100 - (sum & 0xFF));
  cdp_counter_ = uint16_t(counter + 1);
  return 0;
}

uint32_t Ch264x264Codec10::QueueAndInsertCaptions(const DFRAME* source, DFRAME* destination,
                                                  uint32_t output_frame_number) {
  if (!captions_) return 0;
  uint32_t result = 0;
  const bool packet = (source->header.caption_kind & 0x1000u) && source->header.caption_length != 0;
  d_ListLock(captions_);
  if (packet) {
    if (!caption_offset_taken_) {
      caption_offset_ = destination->header.frame_number;
      caption_offset_taken_ = true;
    }
    auto* entry = static_cast<x264codec::CaptionEntry*>(std::calloc(1, sizeof(x264codec::CaptionEntry)));
    if (entry) {
      uint32_t size = std::min<uint32_t>(source->header.caption_length, sizeof source->header.caption);
      if (size > x264codec::kCaptionDataBytes) {
        ErrOut("Truncating oversized H.264 CC data from %d to %d bytes", int(size), int(x264codec::kCaptionDataBytes));
        size = x264codec::kCaptionDataBytes;
      }
      std::memcpy(entry->data, source->header.caption, size);
      entry->size = size;
      entry->frame_number = source->header.frame_number;
      if (!d_ListAddTail(captions_, entry)) std::free(entry);
    }
  }
  // The packet of the picture this access unit holds: the frame number it was submitted with.
  if (destination->data_length && d_ListCount(captions_)) {
    const uint32_t steps = d_ListCount(captions_);
    auto* e = static_cast<x264codec::CaptionEntry*>(d_ListHead(captions_));
    for (uint32_t i = 0; e && i < steps; ++i) {
      if (e->frame_number == output_frame_number) break;
      e = static_cast<x264codec::CaptionEntry*>(d_ListNext(captions_, e));
    }
    if (e && e->frame_number == output_frame_number) {
      uint32_t size = 0;
      const int form = CaptionForm(stream_fourcc_);
      if (e->size && CheckCaptionPacket(e->data, e->size, &size) == 0 && form >= 0) {
        // Room for the caption SEI (at most 31 triplets, with emulation prevention) before it goes in.
        if (!Reserve(destination, uint64_t(destination->data_length) + 256)) result = 0xFFFFFFFFu;
        else mvps::AddAvcCaptions(destination, e->data, size, uint32_t(form));
      }
      d_ListRemove(captions_, e);
      std::free(e);
    }
  }
  d_ListUnLock(captions_);
  return result;
}
