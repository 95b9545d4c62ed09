#include "codecs/h264/x264/x264_codec.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/captions/captions.h"
#include "platform/config_store.h"
#include "platform/fourcc.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "platform/os_system.h"
#include "platform/paramsets/records.h"
#include "platform/pixconv/edge_pad.h"
#include "platform/pixconv/pixconv.h"

using namespace x264enc;
using x264common::Error;
using x264common::kConfigKey;
using x264common::kRecordBytes;
using x264common::OneOf;
using x264common::ReadBe32;

namespace {

constexpr uint32_t kConfigArea = sizeof(QLXVIDEO::config);  // 1024

// A stored value is taken as it is (the 10-bit class reads 0xFFFFFFFF as missing), and the store is
// saved once for all the values written back.
uint32_t ReadDword(const char* name, uint32_t fallback, bool write_back, bool* written = nullptr) {
  uint32_t v = fallback;
  if (kqCFGValueDword(kKQConfigRoot, kConfigKey, name, &v, 0) != 0) {
    v = fallback;
    if (write_back) {
      kqCFGValueDword(kKQConfigRoot, kConfigKey, name, &v, 1);
      if (written) *written = true;
    }
  }
  return v;
}

// Caption entries of the queue: the list's link, then the frame, the kept length and the bytes.
struct CaptionEntry {
  d_ListLink link;
  uint32_t frame;
  uint32_t length;
  uint8_t data[CaptionQueue::kKeep];
};

}  // namespace

// --- free helpers ------------------------------------------------------------------------------------

namespace x264enc {

namespace {
struct LevelLimit {
  int level;
  uint32_t mbps, frame_mbs;
};
// ITU-T H.264 Table A-1: maximum macroblock processing rate and frame size.
constexpr LevelLimit kLevels[] = {{10, 1485, 99},        {11, 3000, 396},       {12, 6000, 396},
                                  {13, 11880, 396},      {20, 11880, 396},      {21, 19800, 792},
                                  {22, 20250, 1620},     {30, 40500, 1620},     {31, 108000, 3600},
                                  {32, 216000, 5120},    {40, 245760, 8192},    {41, 245760, 8192},
                                  {42, 522240, 8704},    {50, 589824, 22080},   {51, 983040, 36864},
                                  {52, 2073600, 36864},  {60, 4177920, 139264}, {61, 8355840, 139264},
                                  {62, 16711680, 139264}};
}  // namespace

bool LevelHolds(int level_idc, int width, int height, double fps) {
  const double mbs = double((width + 15) / 16) * double((height + 15) / 16);
  for (const LevelLimit& l : kLevels)
    if (l.level == level_idc) return mbs <= l.frame_mbs && mbs * fps <= double(l.mbps) * 1.0000001;
  return false;
}

int LowestLevel(int width, int height, double fps) {
  for (const LevelLimit& l : kLevels)
    if (LevelHolds(l.level, width, height, fps)) return l.level;
  return 62;
}

int DefaultPrimaries(int height) {
  const int lines = std::abs(height);
  return lines < 525 ? 6 : lines < 625 ? 5 : 2;
}

int MatrixCodeBySize(int width, int height) {
  const uint32_t m = GetMatrixBySize(width, std::abs(height), kMatrixBySizeUhdIs2020);
  if (m & kMatrixBT2020) return 9;
  if (m & kMatrixBT601) return 6;
  return 1;
}

void RepeatEdges(x264_image_t* image, int w, int h, int pw, int ph, bool chroma422) {
  for (int plane = 0; plane < 3; ++plane) {
    const int sx = plane ? 1 : 0, sy = plane && !chroma422 ? 1 : 0;
    PixconvRepeatEdges(image->plane[plane], image->i_stride[plane], (w + sx) >> sx, (h + sy) >> sy, pw >> sx, ph >> sy,
                       1);
  }
}

CaptionQueue::CaptionQueue() : list_(d_ListInit()) {}
CaptionQueue::~CaptionQueue() {
  Clear();
  d_ListClose(list_);
}

void CaptionQueue::Clear() {
  while (void* e = d_ListRemoveHead(list_)) std::free(e);
}

uint32_t CaptionQueue::Count() { return d_ListCount(list_); }

uint32_t CaptionQueue::Add(uint32_t frame, const uint8_t* data, uint32_t length) {
  uint32_t kept = length;
  if (length > kKeep) {
    ErrOut("Truncating oversized H.264 CC data from %d to %d bytes", int(length), int(kKeep));
    kept = kKeep;
  }
  auto* e = static_cast<CaptionEntry*>(std::calloc(1, sizeof(CaptionEntry)));
  if (!e) return 0;
  e->frame = frame;
  e->length = kept;
  std::memcpy(e->data, data, kept);
  d_ListAddTail(list_, e);
  return kept;
}

bool CaptionQueue::Take(uint32_t frame, std::vector<uint8_t>* packet) {
  d_ListLock(list_);
  bool found = false;
  // Pictures come out reordered by at most x264's B-frame depth and a reference: entries of frames
  // further back than that have gone out without them and are freed as the search passes them.
  const uint32_t stale_before = frame > kReorderWindow ? frame - kReorderWindow : 0;
  void* e = d_ListHead(list_);
  while (e) {
    void* next = d_ListNext(list_, e);
    auto* entry = static_cast<CaptionEntry*>(e);
    if (entry->frame == frame && !found) {
      packet->assign(entry->data, entry->data + entry->length);
      found = true;
      d_ListRemove(list_, e);
      std::free(e);
    } else if (entry->frame < stale_before) {
      d_ListRemove(list_, e);
      std::free(e);
    }
    e = next;
  }
  d_ListUnLock(list_);
  return found;
}

bool RestripeCaptionPacket(std::vector<uint8_t>* packet, uint16_t counter) {
  std::vector<uint8_t>& p = *packet;
  const bool header = p.size() >= 10 && p[4] == 0x61 && p[5] == 0x01 && p[7] == 0x96 && p[8] == 0x69 && p[6] == p[9];
  // The CDP (bytes 7 .. count + 6) must lie inside what was kept.
  if (!header || size_t(p[6]) + 7 > p.size() || p[6] < 4) {
    uint8_t b[6] = {};
    for (size_t i = 0; i < 6 && i + 4 < p.size(); ++i) b[i] = p[i + 4];
    ErrOut("ERROR: mfcc, bad start or size 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X ", b[0], b[1], b[2], b[3], b[4],
           b[5]);
    return false;
  }
  const size_t end = size_t(p[6]) + 7;
  p.resize(end);
  if (mvcc::RestripeBlock(p.data(), end, counter)) return true;
  // A CDP of another layout still gets the counter in its footer and a checksum.
  p[end - 3] = uint8_t(counter >> 8);
  p[end - 2] = uint8_t(counter);
  p[end - 1] = mvcc::CdpChecksum(p.data() + 7, end - 8);
  return true;
}

}  // namespace x264enc

// --- the class ---------------------------------------------------------------------------------------

Ch264x264Codec::Ch264x264Codec(uint32_t fourcc, uint32_t flags, uint32_t* status)
    : Ch264x264CodecBase(fourcc, flags, status) {
  bit_count_ = 24;
  gop_length_ = ReadDword("xcodeGOPLength", 30, false);
  ip_distance_ = ReadDword("xcodeIPDistance", 2, false);
  bit_rate_ = ReadDword("xcodeDatarate", 5000000, false);
  quality_ = ReadDword("xcodeQuality", 0, false);
  bool written = false;
  enable_cc_insert_ = ReadDword("EnableCCInsert", 1, true, &written);
  const uint32_t use_x64 = ReadDword("UseX64", 1, true, &written);
  if (written) kqCFGSave(kKQConfigRoot, 0, 0);
  const bool accepted = OneOf(fourcc, {kH264, kX264, kh264, kx264, kA264, kAvc1, kWrtc, kXavs, kAivI, kAivx, kXavc});
  const uint32_t verdict = use_x64 != 0 && (flags & 0x1000u) && accepted ? 0 : 0xFFFFFFFFu;
  if (OneOf(fourcc, {kAivI, kAivx, kXavc})) stream_fourcc_ = kAvc1;
  if (status) *status = verdict;
  if (verdict == 0) ErrOut("using 264enc8");
}

Ch264x264Codec::~Ch264x264Codec() {
  // An open encoder is drained and closed here too: its threads must not outlive the object.
  DrainAndClose();
}

// x264 is drained while it holds pictures; an encode error ends the drain without failing the close (the
// 10-bit class reports it).
uint32_t Ch264x264Codec::DrainAndClose() {
  x264_t* handle = encoder_;
  encoder_ = nullptr;
  if (!handle) return 0;
  uint32_t result = 0;
  try {
    x264_picture_t out;
    x264_picture_init(&out);
    x264_nal_t* nals = nullptr;
    int count = 0;
    while (x264_encoder_delayed_frames(handle) > 0)
      if (x264_encoder_encode(handle, &nals, &count, nullptr, &out) < 1) break;
  } catch (const std::exception&) {
    Error("exception-Ch264x264Codec::Close()");
    result = 0xFFFFFFFFu;
  }
  x264_encoder_close(handle);
  return result;
}

uint32_t Ch264x264Codec::Open(uint8_t compress) {
  CCodec::Open(compress);
  DrainAndClose();  // a second open starts a new stream
  const int32_t lines = height_ < 0 ? -height_ : height_;
  private_.header_size = 40;
  private_.width = width_;
  private_.height = lines;
  private_.planes = 1;
  private_.bit_count = 24;
  private_.fourcc = kYuv2;
  private_.image_size = uint32_t(uint64_t(width_ > 0 ? width_ : 0) * uint64_t(lines) * 2);
  sps_length_ = pps_length_ = 0;
  sps_record_.reset();
  pps_record_.reset();
  params_built_ = false;
  bit_count_ = 24;
  thread_count_ = kqOSGetNumCpu(1);
  uint32_t forced = 0;
  // Any stored value forces the count (the 10-bit class reads 0xFFFFFFFF as missing).
  if (kqCFGValueDword(kKQConfigRoot, kConfigKey, "ForceThreadCount", &forced, 0) == 0) {
    ErrOut("x264 forcing threads to %d from %d", int(forced), int(thread_count_));
    thread_count_ = forced;
  }
  scene_detection_ = 0;
  if (!captions_) captions_ = std::make_unique<CaptionQueue>();
  last_frame_number_fed_ = -1;
  time_seen_ = false;
  const uint32_t f = fourcc_;
  // The FOURCC most significant byte first, as it reads ('avc1'); the 10-bit class prints it lowest first.
  ErrOut("\nCodec:%c%c%c%c-%c-h264X2 ", char(f >> 24), char(f >> 16 & 0xFF), char(f >> 8 & 0xFF), char(f & 0xFF),
         compress == 1 ? 'C' : 'D');
  return 0;
}

uint32_t Ch264x264Codec::Close() {
  CCodec::Close();
  const uint32_t result = DrainAndClose();
  if (captions_) captions_->Clear();
  return result;
}

uint32_t Ch264x264Codec::SetItem(uint32_t item, int64_t value) {
  CCodec::SetItem(item, value);
  if (item > 38) return 0xFFFFFFFFu;
  const uint32_t v = uint32_t(value);
  if (WebRtcRefuses(item)) return 0xFFFFFFFFu;
  uint32_t result = 0;
  if (SetCommonItem(item, v, &result)) return result;
  // The rates, the size, the bits per pixel and the data rate: the 10-bit class also writes them into
  // its private record, fixes the size of its class codes and takes the full 32-bit data rate.
  switch (item) {
    case 0:
      rate_denominator_ = v;
      if (rate_numerator_) frame_ms_ = double(v) * 1000.0 / rate_numerator_;
      return v;
    case 1:
      rate_numerator_ = v;
      if (v) frame_ms_ = double(rate_denominator_) * 1000.0 / v;
      return v;
    case 2: {
      const int64_t h = value < 0 ? -value : value;
      height_ = int32_t(h > 0x7FFFFFFF ? 0x7FFFFFFF : h);
      private_.height = height_;
      return uint32_t(height_);
    }
    case 3:
      width_ = int32_t(value);
      private_.width = width_;
      return v;
    case 4:
      bit_count_ = 24;
      return 24;
    case 7:
      if (v != 0) bit_rate_ = uint32_t(std::min<uint64_t>(uint64_t(v) * 1000, 0xFFFFFFFFu));
      quality_ = 0;
      if (v < 2000) preset_mode_ = 0x10000;
      return bit_rate_;
    default: return 0xFFFFFFFFu;
  }
}

uint64_t Ch264x264Codec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  return CommonGetItem(item, 24);  // the host side is always 24 bits a pixel
}

uint32_t Ch264x264Codec::SetColorSpace(uint32_t f) {
  if (f == kUyvy || f == kYuv2)
    colour_space_ = kYuv2;
  else if (OneOf(f, {kYuy2, kV210, kI420, kNv12, kNv21, kYv12, 0x42473438u, 0x42473634u, 0x52473330u}))
    colour_space_ = f;
  else
    colour_space_ = 0;
  return colour_space_;
}

uint32_t Ch264x264Codec::SetPrivateData(void* data, uint32_t* size) {
  if (!TakePrivateRecord(data, size)) return 0xFFFFFFFFu;
  const uint32_t n = *size;
  if (n == kRecordBytes) TakeRecordSettings();
  // Unlike the 10-bit class, a record shorter than a whole one still hands over its avcC.
  if ((private_.flags & 0x2000000u) && (private_.flags & 0x8000000u)) {
    // The host's avcC is read only within the bytes it gave and within the record's area.
    uint32_t given = n > 40 ? n - 40 : 0;
    if (given > kConfigArea) given = kConfigArea;
    const uint32_t box = given >= 4 ? ReadBe32(private_.config) : 0;
    const uint32_t length = box < given ? box : given;
    auto sps = std::make_unique<mvps::H264Sps>();
    auto pps = std::make_unique<mvps::H264Pps>();
    if (length > 8 && mvps::ReadAvccAtom(private_.config, length, sps.get(), pps.get())) {
      avcc_sps_ = std::move(sps);
      avcc_pps_ = std::move(pps);
    } else {
      avcc_sps_.reset();
      avcc_pps_.reset();
    }
  }
  return 0;
}

// The 8-bit class checks a set's size and rebuilds the avcC as it stores the set; the 10-bit class does
// both where its conversion captures the unit, and its own store only bounds the copy.
bool Ch264x264Codec::StoreSps(const uint8_t* nal, uint32_t length) {
  if (length < 5 || length > sizeof sps_) return false;
  std::memcpy(sps_, nal, length);
  sps_length_ = length;
  if (pps_length_) BuildAvccFromParameterSets();
  return true;
}

bool Ch264x264Codec::StorePps(const uint8_t* nal, uint32_t length) {
  // A Baseline PPS (CAVLC, no options) is 4 bytes: only an empty one is refused.
  if (length < 2 || length > sizeof pps_) return false;
  std::memcpy(pps_, nal, length);
  pps_length_ = length;
  if (sps_length_) BuildAvccFromParameterSets();
  return true;
}

// --- registration ------------------------------------------------------------------------------------

uint32_t RegisterX264Codec(uint32_t, uint32_t, char*, char*, uint32_t*, uint32_t*, CCodec** out, uint32_t fourcc,
                           uint32_t flags) {
  if (fccIsHEVC(fourcc) || !out) return 0xFFFFFFFFu;
  return mvCreateCodec<Ch264x264Codec>(out, fourcc, flags);
}
