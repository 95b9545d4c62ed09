#include "codecs/h264/x264/x264_codec10.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/config_store.h"
#include "platform/fourcc.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "platform/os_system.h"
#include "platform/paramsets/records.h"

using x264codec::Code;

namespace {

constexpr const char* kKey = "Sternfield\\Codecs\\H264";
constexpr uint32_t kRecordBytes = sizeof(QLXVIDEO);  // 1428
constexpr uint32_t kAtomArea = kRecordBytes - 40;      // an atom may run from byte 40 to the record's end
constexpr uint32_t kYuv2 = 0x32767579u;
constexpr uint32_t kCaptionEntryBytes = 288;

void Error(const char* what) { ErrFmtOut(0xC0000000u, 0, 0, "ERROR(codech264x264): %s\n", what); }

uint32_t ReadDword(const char* name, uint32_t fallback, bool write_back) {
  uint32_t v = 0xFFFFFFFFu;
  if (kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 0) != 0 || v == 0xFFFFFFFFu) {
    v = fallback;
    if (write_back) {
      kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 1);
      kqCFGSave(kKQConfigRoot, 0, 0);
    }
  }
  return v;
}

bool OneOf(uint32_t f, std::initializer_list<uint32_t> codes) {
  for (uint32_t c : codes)
    if (f == c) return true;
  return false;
}

const uint32_t kAccepted[] = {Code("AVxa"), Code("a264"), Code("ai52"), Code("ai53"), Code("ai55"),
                              Code("ai56"), Code("ai5p"), Code("ai5q"), Code("aiv_"), Code("avca"),
                              Code("xav4"), Code("xi30"), Code("xi48")};

// The H.264 codes whose host side is 24 bits a pixel once opened.
const uint32_t kH264Codes[] = {0x49323634, 0x34363269, 0x34363278, 0x34363248, 0x34363258, 0x34363268, 0x34363241,
                               0x34504D46, 0x41564331, 0x41567835, 0x31637661, 0x61766331, 0x61766355, 0x68766331,
                               0x61697649, 0x6169765F, 0x61697678, 0x78617634, 0x78617663, 0x78617673, 0x77727463};

bool Is1080Class(uint32_t f) {
  return OneOf(f, {Code("ai52"), Code("ai53"), Code("ai55"), Code("ai56"), Code("ai12"), Code("ai13"), Code("ai15")});
}
bool Is720Class(uint32_t f) { return OneOf(f, {Code("ai5p"), Code("ai5q"), Code("ai1p"), Code("ai1q")}); }

void FreeCaptionList(d_List*& list) {
  if (!list) return;
  while (void* entry = d_ListRemoveHead(list)) std::free(entry);
  d_ListClose(list);
  list = nullptr;
}

uint32_t ReadBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

// ---------------------------------------------------------------------------------------------------

Ch264x264Codec10::Ch264x264Codec10(uint32_t fourcc, uint32_t flags, uint32_t* status)
    : CCodec(fourcc, flags, status) {
  static_assert(kCaptionEntryBytes == 288, "caption entries are 288 bytes");
  gop_length_ = ReadDword("xcodeGOPLength", 30, false);
  ip_distance_ = ReadDword("xcodeIPDistance", 2, false);
  bit_rate_ = ReadDword("xcodeDatarate", 5000000, false);
  quality_ = ReadDword("xcodeQuality", 0, false);
  enable_cc_insert_ = ReadDword("EnableCCInsert", 1, true);
  const uint32_t use_x64 = ReadDword("UseX64", 1, true);
  bool accepted = false;
  for (uint32_t c : kAccepted) accepted |= c == fourcc;
  const uint32_t verdict = use_x64 != 0 && (flags & 0x1000u) && accepted ? 0 : 0xFFFFFFFFu;
  if (status) *status = verdict;
  if (verdict == 0) ErrOut("using 264enc10");
}

Ch264x264Codec10::~Ch264x264Codec10() {
  // An open encoder is drained and closed here too: its threads must not outlive the object.
  if (encoder_) DrainAndClose();
  FreeCaptionList(captions_);
  ReleaseTemporaryFrame();
}

uint32_t Ch264x264Codec10::DrainAndClose() {
  uint32_t result = 0;
  x264_t* handle = encoder_;
  encoder_ = nullptr;
  if (!handle) return 0;
  try {
    x264_picture_t out;
    x264_picture_init(&out);
    x264_nal_t* nals = nullptr;
    int count = 0;
    for (;;) {
      const int r = x264_encoder_encode(handle, &nals, &count, nullptr, &out);
      if (r < 0) result = 0xFFFFFFFFu;
      if (r <= 0 || x264_encoder_delayed_frames(handle) <= 0) break;
    }
  } catch (const std::exception&) {
    Error("exception-Ch264x264Codec::Close()");
    result = 0xFFFFFFFFu;
  }
  x264_encoder_close(handle);
  return result;
}

uint32_t Ch264x264Codec10::Open(uint8_t compress) {
  CCodec::Open(compress);
  if (encoder_) DrainAndClose();  // a second open starts a new stream
  private_.header_size = 40;
  private_.width = width_;
  private_.height = height_;
  private_.planes = 1;
  private_.bit_count = uint16_t(bit_count_);
  private_.fourcc = kYuv2;
  private_.image_size = uint32_t((bit_count_ == 24 ? 4u : 6u) * uint32_t(width_) * uint32_t(height_ < 0 ? -int64_t(height_) : height_));
  private_.max_frame_size = 0;
  private_.word_1116 = 0;  // the record's counters
  private_.word_1136 = 0;
  private_.byte_1140 = 0;
  allowed_depth_mask_ = 0xE0;
  depth_index_ = 7;
  format_choice_ = 0x10005;
  for (uint32_t c : kH264Codes)
    if (stream_fourcc_ == c) bit_count_ = 24;
  thread_count_ = kqOSGetNumCpu(1);
  uint32_t forced = 0xFFFFFFFFu;
  if (kqCFGValueDword(kKQConfigRoot, kKey, "ForceThreadCount", &forced, 0) == 0 && forced != 0xFFFFFFFFu) {
    ErrOut("x264 forcing threads to %d from %d", int(forced), int(thread_count_));
    thread_count_ = forced;
  }
  scene_detection_ = 0;
  if (!captions_) captions_ = d_ListInit();
  last_pts_ = pts_delta_ = first_pts_ = 0;
  first_pts_seen_ = false;
  have_last_pts_ = false;
  const uint32_t f = fourcc_;
  ErrOut("\nCodec:%c%c%c%c-%c-h264X2 ", char(f & 0xFF), char(f >> 8 & 0xFF), char(f >> 16 & 0xFF), char(f >> 24),
         compress == 1 ? 'C' : 'D');
  return 0;
}

uint32_t Ch264x264Codec10::Close() {
  CCodec::Close();
  const uint32_t result = DrainAndClose();
  own_sps_.reset();
  own_pps_.reset();
  private_sps_.reset();
  private_pps_.reset();
  FreeCaptionList(captions_);
  ReleaseTemporaryFrame();
  return result;
}

uint32_t Ch264x264Codec10::ProfileLevelRequest(uint32_t word) {
  const uint32_t profile = word >> 16, level = word & 0xFFFF;
  if (OneOf(profile, {66, 77, 88, 100, 110, 122, 144, 166, 188}) &&
      OneOf(level, {10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52, 60, 61, 62})) {
    profile_idc_ = profile;
    level_idc_ = level;
  }
  return profile_idc_ << 16 | (level_idc_ & 0xFFFF);
}

uint32_t Ch264x264Codec10::SetItem(uint32_t item, int64_t value) {
  CCodec::SetItem(item, value);
  const uint32_t v = uint32_t(value);
  if (fourcc_ == x264codec::kWebRtc && (item == 8 || item == 21 || item == 33 || item == 34)) return 0xFFFFFFFFu;
  switch (item) {
    case 0:
      rate_denominator_ = v;
      private_.rate_denominator = v;
      if (rate_numerator_) frame_ms_ = double(v) * 1000.0 / rate_numerator_;
      return v;
    case 1:
      rate_numerator_ = v;
      private_.rate_numerator = v;
      if (v) frame_ms_ = double(rate_denominator_) * 1000.0 / v;
      return v;
    case 2: {
      int32_t h;
      if (Is1080Class(fourcc_)) h = 1080;
      else if (Is720Class(fourcc_)) h = 720;
      else if (fourcc_ == Code("ai16")) h = int32_t(value);
      else h = int32_t(value < 0 ? -value : value);
      height_ = h;
      private_.height = h;
      return uint32_t(h);
    }
    case 3: {
      int32_t w;
      if (Is1080Class(fourcc_)) w = 1920;
      else if (Is720Class(fourcc_)) w = 1280;
      else w = int32_t(value);
      width_ = w;
      private_.width = w;
      return uint32_t(w);
    }
    case 4:
      bit_count_ = 24;
      private_.bit_count = 24;
      return 24;
    case 6: quality_ = v; return v;
    case 7:
      quality_ = 0;
      if (v == 0) {
        preset_mode_ = 0x10000;
      } else {
        bit_rate_ = uint32_t(uint64_t(v) * 1000);
        if (v < 2000) preset_mode_ = 0x10000;
      }
      return bit_rate_;
    case 8: gop_length_ = v; return v;
    case 18: thread_count_ = v; return v;
    case 21: ip_distance_ = v; return v;
    case 33: preset_mode_ = v; return v;
    case 34: return ProfileLevelRequest(v);
    case 37: file_type_ = v; return v;
    case 38:
      ErrOut("Scene detection %d", int(v));
      scene_detection_ = v;
      return v;
    default: return 0xFFFFFFFFu;
  }
}

uint64_t Ch264x264Codec10::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  switch (item) {
    case 2: return uint32_t(height_);
    case 3: return uint32_t(width_);
    case 4: return bit_count_;
    case 6: return quality_;
    case 7: return bit_rate_ / 1000;
    case 8: return gop_length_;
    case 10: return audio_rate_;
    case 11: return audio_bits_;
    case 21: return ip_distance_;
    case 33: return preset_mode_;
    default: return 0xFFFFFFFFu;
  }
}

uint32_t Ch264x264Codec10::SetColorSpace(uint32_t f) {
  if (OneOf(f, {0x42473634, 0x52473330, 0x42473438, 0x30323449, 0x3132564E, 0x3231564E, 0x32595559, 0x76323130,
                0x79763132}))
    colour_space_ = f;
  else if (f == 0x59565955 || f == kYuv2)
    colour_space_ = kYuv2;
  else
    colour_space_ = 0;
  return colour_space_;
}

uint32_t Ch264x264Codec10::GetPrivateData(void* data, uint32_t* size) {
  if (!size) return 0xFFFFFFFFu;
  if (!data) {
    *size = kRecordBytes;
    return 0x3000000u;
  }
  if (pps_length_ == 0) return 0xFFFFFFFFu;
  if (*size < kRecordBytes) return 0xFFFFFFFEu;
  private_.fourcc = fourcc_;
  private_.fourcc2 = fourcc_;
  private_.width = width_;
  private_.height = height_;
  private_.bit_count = 24;
  bit_count_ = 24;
  auto* out = static_cast<QLXVIDEO*>(data);
  std::memcpy(out->config, private_.config, sizeof out->config);
  out->fourcc = fourcc_;
  out->fourcc2 = fourcc_;
  out->header_size = private_.header_size;
  out->width = width_;
  out->height = height_;
  out->bit_count = 24;
  out->flags = (out->flags & ~0x0D000000u) | 0x2000000u;
  return 0;
}

uint32_t Ch264x264Codec10::SetPrivateData(void* data, uint32_t* size) {
  if (!data || !size || encoder_) return 0xFFFFFFFFu;
  const uint32_t max_before = private_.max_frame_size;
  const uint32_t n = *size;
  if (n >= 1 && n <= kRecordBytes) std::memcpy(&private_, data, n);
  ErrOut("\nCodec-SettingPrivateData=%02x%02x%02x ", private_.config[9], private_.config[10], private_.config[11]);
  if (private_.header_size == kRecordBytes) private_.header_size = 40;
  if (max_before > private_.max_frame_size) private_.max_frame_size = max_before;
  const int64_t h = private_.height < 0 ? -int64_t(private_.height) : private_.height;
  if ((private_.flags & 0x100u) && h < 400) private_.flags &= ~0x300u;
  if (n != kRecordBytes) return 0;
  if (!fccIsXAVC(fourcc_) && fourcc_ != x264codec::kWebRtc && private_.gop_length != 0) {
    gop_length_ = private_.gop_length;
    if (private_.ip_distance < 128) ip_distance_ = private_.ip_distance;
    const uint32_t pl = x264codec::RecordProfileLevel(private_);
    if (pl != 0 && pl != 0xFFFFFFFFu) ProfileLevelRequest(pl);
    if (private_.setting >= 1 && private_.setting <= 0x10000) preset_mode_ = private_.setting;
  }
  if ((private_.flags & 0x2000000u) && (private_.flags & 0x8000000u)) {
    if (!private_sps_) private_sps_ = std::make_unique<mvps::H264Sps>();
    if (!private_pps_) private_pps_ = std::make_unique<mvps::H264Pps>();
    // The atom is read within the record (its 1388 bytes from byte 40) and within its own size.
    const auto* atom = private_.config;
    const uint32_t atom_size = ReadBe32(atom);
    const uint32_t length = atom_size < kAtomArea ? atom_size : kAtomArea;
    const bool read = length > 8 && std::memcmp(atom + 4, "avcC", 4) == 0 &&
                      mvps::ReadAvccSets(atom + 8, length - 8, private_sps_.get(), private_pps_.get());
    if (!read) {
      // Sets that do not read are not handed to the set-up as if they described a stream.
      private_sps_.reset();
      private_pps_.reset();
    }
  }
  return 0;
}

void Ch264x264Codec10::StorePps(const uint8_t* payload, uint32_t length) {
  pps_length_ = length < sizeof pps_ ? length : uint32_t(sizeof pps_);
  std::memcpy(pps_, payload, pps_length_);
}

void Ch264x264Codec10::StoreSps(const uint8_t* payload, uint32_t length) {
  sps_length_ = length < sizeof sps_ ? length : uint32_t(sizeof sps_);
  std::memcpy(sps_, payload, sps_length_);
}

x264codec::SetupInputs Ch264x264Codec10::Inputs(const DFRAME* source) {
  x264codec::SetupInputs in;
  in.creation_fourcc = fourcc_;
  in.codec_fourcc = stream_fourcc_;
  in.width = width_;
  in.height = height_;
  in.rate_numerator = rate_numerator_;
  in.rate_denominator = rate_denominator_;
  in.bit_rate = bit_rate_;
  in.quality = quality_;
  in.gop_length = gop_length_;
  in.ip_distance = ip_distance_;
  in.scene_detection = scene_detection_;
  in.threads = thread_count_;
  in.preset_mode = preset_mode_;
  in.profile_idc = profile_idc_;
  in.level_idc = level_idc_;
  in.record = &private_;
  in.sps_payload = sps_;
  in.sps_payload_length = sps_length_;
  in.private_sps = private_sps_.get();
  in.private_pps = private_pps_.get();
  in.source = source;
  in.log_private = this;
  return in;
}

int Ch264x264Codec10::SetupParameters(const DFRAME* source) {
  x264codec::SetupInputs in = Inputs(source);
  const int r = x264codec::SetupX264Parameters(&in, &params_);
  bit_rate_ = in.bit_rate;
  gop_length_ = in.gop_length;
  ip_distance_ = in.ip_distance;
  preset_mode_ = in.preset_mode;
  profile_idc_ = in.profile_idc;
  level_idc_ = in.level_idc;
  return r;
}

bool Ch264x264Codec10::OpenEncoder() {
  if (encoder_) return true;
  x264_param_t p = params_;
  encoder_ = x264_encoder_open(&p);
  if (!encoder_) return false;
  x264_encoder_parameters(encoder_, &encoder_params_);
  return true;
}

void x264codec::X264LogCallback(void* codec, int level, const char* format, va_list args) {
  auto* c = static_cast<Ch264x264Codec10*>(codec);
  if (level >= 2 || !c || !c->encoder_open()) return;
  char text[4096];
  std::vsnprintf(text, sizeof text, format, args);
  ErrOut("%s", text);
}

// ---------------------------------------------------------------------------------------------------

uint32_t RegisterAvcIntraCodec(uint32_t, uint32_t index, char* name, char* description, uint32_t* caps,
                               uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  if (fccIsHEVC(fourcc)) return 0xFFFFFFFFu;
  if (out) return mvCreateCodec<Ch264x264Codec10>(out, fourcc, flags);
  static const CodecListEntry kEntries[] = {
      {Code("a264"), "XAVC h264 10 Bit", "XAVC h264 10 Bit 4:2:2", 0x10000021u, 0},
      {Code("ai12"), "AVCi-100 1080p25", "AVCi-100 1080p25 4:2:2", 0x10000021u, 0},
      {Code("ai13"), "AVCi-100 1080p24/30", "AVCi-100 1080p24/30 4:2:2", 0x10000021u, 0},
      {Code("ai16"), "AVCi-100 1080i60", "AVCi-100 1080i60 4:2:2", 0x10000021u, 0},
      {Code("ai15"), "AVCi-100 1080i50", "AVCi-100 1080i50 4:2:2", 0x10000021u, 0},
      {Code("ai1p"), "AVCi-100 720p 60/30/24", "AVCi-100 720p 60/30/24 4:2:2", 0x10000021u, 0},
      {Code("ai1q"), "AVCi-100 720p 50/25", "AVCi-100 720p 50/25 4:2:2", 0x10000021u, 0},
  };
  return mvListCodecEntry(kEntries, 7, index, name, description, caps, caps2);
}
