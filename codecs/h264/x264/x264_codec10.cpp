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
using x264common::Error;
using x264common::kConfigKey;
using x264common::kRecordBytes;
using x264common::OneOf;
using x264common::ReadBe32;

namespace {

constexpr uint32_t kAtomArea = kRecordBytes - 40;      // an atom may run from byte 40 to the record's end
constexpr uint32_t kYuv2 = 0x32767579u;
constexpr uint32_t kCaptionEntryBytes = 288;

// A stored 0xFFFFFFFF counts as missing here, and each value written back saves the store (the 8-bit
// class takes any stored value and saves once).
uint32_t ReadDword(const char* name, uint32_t fallback, bool write_back) {
  uint32_t v = 0xFFFFFFFFu;
  if (kqCFGValueDword(kKQConfigRoot, kConfigKey, name, &v, 0) != 0 || v == 0xFFFFFFFFu) {
    v = fallback;
    if (write_back) {
      kqCFGValueDword(kKQConfigRoot, kConfigKey, name, &v, 1);
      kqCFGSave(kKQConfigRoot, 0, 0);
    }
  }
  return v;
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

}  // namespace

// ---------------------------------------------------------------------------------------------------

Ch264x264Codec10::Ch264x264Codec10(uint32_t fourcc, uint32_t flags, uint32_t* status)
    : Ch264x264CodecBase(fourcc, flags, status) {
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

// Every call that still gives pictures is drained, and an encode error fails the close (the 8-bit class
// stops at the error and closes without one).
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
  // A stored 0xFFFFFFFF counts as missing, as in the constructor's reads.
  if (kqCFGValueDword(kKQConfigRoot, kConfigKey, "ForceThreadCount", &forced, 0) == 0 && forced != 0xFFFFFFFFu) {
    ErrOut("x264 forcing threads to %d from %d", int(forced), int(thread_count_));
    thread_count_ = forced;
  }
  scene_detection_ = 0;
  if (!captions_) captions_ = d_ListInit();
  last_pts_ = pts_delta_ = first_pts_ = 0;
  first_pts_seen_ = false;
  have_last_pts_ = false;
  const uint32_t f = fourcc_;
  // The FOURCC lowest byte first ('ai52' prints "25ia"); the 8-bit class prints it as it reads.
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

uint32_t Ch264x264Codec10::SetItem(uint32_t item, int64_t value) {
  CCodec::SetItem(item, value);
  const uint32_t v = uint32_t(value);
  if (WebRtcRefuses(item)) return 0xFFFFFFFFu;
  uint32_t result = 0;
  if (SetCommonItem(item, v, &result)) return result;
  // The rates and the size go into the private record too, the class codes fix their size, and the data
  // rate is taken as 32 bits (the 8-bit class saturates it).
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
    case 7:
      quality_ = 0;
      if (v == 0) {
        preset_mode_ = 0x10000;
      } else {
        bit_rate_ = uint32_t(uint64_t(v) * 1000);
        if (v < 2000) preset_mode_ = 0x10000;
      }
      return bit_rate_;
    default: return 0xFFFFFFFFu;
  }
}

uint64_t Ch264x264Codec10::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  return CommonGetItem(item, bit_count_);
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
  const uint32_t result = Ch264x264CodecBase::GetPrivateData(data, size);
  // A record handed out also sets this codec's own to it, and the host side to 24 bits a pixel.
  if (result == 0) {
    private_.fourcc = fourcc_;
    private_.fourcc2 = fourcc_;
    private_.width = width_;
    private_.height = height_;
    private_.bit_count = 24;
    bit_count_ = 24;
  }
  return result;
}

uint32_t Ch264x264Codec10::SetPrivateData(void* data, uint32_t* size) {
  if (!TakePrivateRecord(data, size)) return 0xFFFFFFFFu;
  // Only a whole record hands over its settings and its avcC.
  if (*size != kRecordBytes) return 0;
  TakeRecordSettings();
  if ((private_.flags & 0x2000000u) && (private_.flags & 0x8000000u)) {
    if (!private_sps_) private_sps_ = std::make_unique<mvps::H264Sps>();
    if (!private_pps_) private_pps_ = std::make_unique<mvps::H264Pps>();
    // The atom is read within the record (its 1388 bytes from byte 40) and within its own size (the 8-bit
    // class reads it within the configuration area and the bytes the host gave).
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
  in.log_private = static_cast<Ch264x264CodecBase*>(this);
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
