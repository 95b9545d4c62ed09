/*
 * Converts pictures between the host's pixel layouts and DNxHD / DNxHR frames through a codec
 * library reached by loaded entry points. The constructor and the settings calls choose a
 * compression ID and a host layout, Open initialises the library once for the objects that share
 * it, and Convert passes a frame to Decompress or Compress. The library's decoder or encoder is
 * made on the first frame, from the settings in force then, and stays until Close. Where its pixel
 * layout differs from the host's, the picture goes through a temporary frame (decoding) or a
 * scratch buffer (encoding).
 */
#include "codecs/intra/dnxhr/dnxhr_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/intra/dnxhr/dnxhr_library_loader.h"
#include "platform/config_store.h"
#include "platform/fourcc.h"
#include "platform/frame_heap.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/os_system.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/ycbcr_rgb64.h"

namespace {

constexpr uint32_t kHost2vuy = 0x32767579;  // "2vuy" from the top byte
constexpr uint32_t kHostUYVY = 0x59565955;  // 'UYVY' in memory
constexpr uint32_t kHostV210 = 0x76323130;  // "v210"
constexpr uint32_t kHostRgbMasks = 3;       // bit-field RGB
constexpr uint32_t kYuv2 = 0x32767579;      // private block compression "yuv2"
constexpr uint32_t kFrameMemoryFailure = 0xE810800Bu;
constexpr uint32_t kRecordTooSmall = 0xFFFFFFFEu;

const char* const kModule = "ERROR(codecDNxHR): %s\n";

void LogError(const char* text) { ErrFmtOut(kKQLevelError, 0, 0, kModule, text); }

uint32_t ReadBe32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// 'UYVY' is not tested because ApplyHostColourSpace has already rewritten it to "2vuy" in
// colour_space_.
bool IsYcbcrHost(uint32_t host) { return host == kHost2vuy || host == kHostV210; }

// Bytes of the host frame's picture in the buffer.
uint32_t SourceBytes(const DFRAME* f) {
  // A zero data_length means the length was not filled in, so the whole buffer counts. Otherwise
  // the smaller value wins, which keeps a data_length beyond the buffer from causing a read past
  // its end.
  if (!f->data_length) return f->buffer_size;
  return std::min(f->data_length, f->buffer_size);
}

// Layout of the compression IDs, as the frame reader sets it up from the ID at byte 40.
struct IdLayout {
  uint32_t id;
  int width, height;  // 0: from the frame
  bool interlaced;
  uint32_t third_word;  // 4 for the 1080i "TR" IDs
};
constexpr IdLayout kIdLayouts[] = {
    {1235, 1920, 1080, false, 1}, {1237, 1920, 1080, false, 1}, {1238, 1920, 1080, false, 1},
    {1253, 1920, 1080, false, 1}, {1256, 1920, 1080, false, 1}, {1241, 1920, 1080, true, 1},
    {1242, 1920, 1080, true, 1},  {1243, 1920, 1080, true, 1},  {1244, 1440, 1080, true, 4},
    {1260, 1440, 1080, true, 4},  {1250, 1280, 720, false, 1},  {1251, 1280, 720, false, 1},
    {1252, 1280, 720, false, 1},  {1258, 960, 720, false, 1},   {1259, 1440, 1080, false, 1},
    {1270, 0, 0, false, 1},       {1271, 0, 0, false, 1},       {1272, 0, 0, false, 1},
    {1273, 0, 0, false, 1},       {1274, 0, 0, false, 1},
};

// Returns null for an ID outside the table; CreateDecoder refuses such a frame, and CreateEncoder
// treats it as progressive.
const IdLayout* FindLayout(uint32_t id) {
  for (const IdLayout& l : kIdLayouts)
    if (l.id == id) return &l;
  return nullptr;
}

bool IsLbId(uint32_t id) { return id == 1253 || id == 1274; }

// Brings padded heights back to the picture height: 1088 becomes 1080 and 736 becomes 720, while
// 1080, 1125 and 740 pass unchanged. Negative heights pass through too, so callers take the
// absolute value first.
int SnapHeight(int64_t h) {
  if (h >= 1081 && h <= 1124) return 1080;
  if (h >= 721 && h <= 739) return 720;
  return static_cast<int>(h);
}

}  // namespace

// --- Tables ---

bool CDNxHRCodec::Select(uint32_t f, Selection* out) {
  // A row's values are width, height, bits, compression ID, interlaced and 4:4:4. A width and
  // height of 0 mean that the FOURCC does not fix the picture size. The FOURCC must have its first
  // character in the top byte; SetPrivateData tries the swapped order itself. With a null out the
  // call only tests whether the FOURCC is accepted.
  struct Row {
    const char* fourcc;
    Selection s;
  };
  static const Row kRows[] = {
      {"AV10", {1920, 1080, 10, 1235, false, false}}, {"AVd0", {1920, 1080, 8, 1253, false, false}},
      {"AVd2", {1920, 1080, 8, 1237, false, false}},  {"AVd3", {1920, 1080, 8, 1238, false, false}},
      {"AVd4", {1920, 1080, 10, 1241, true, false}},  {"AVd5", {1920, 1080, 8, 1242, true, false}},
      {"AVd6", {1920, 1080, 8, 1243, true, false}},   {"AVd7", {1280, 720, 10, 1250, false, false}},
      {"AVd8", {1280, 720, 8, 1251, false, false}},   {"AVd9", {1280, 720, 8, 1252, false, false}},
      {"AVdh", {0, 0, 8, 1272, false, false}},        {"AVdn", {0, 0, 8, 1272, true, false}},
      {"dnxh", {1920, 1080, 8, 1243, false, false}},  {"dnx4", {0, 0, 10, 1256, false, true}},
      {"dnrA", {0, 0, 10, 1256, false, true}},        {"dnrq", {0, 0, 10, 1271, false, false}},
      {"dnrh", {0, 0, 8, 1272, false, false}},        {"dnrs", {0, 0, 8, 1273, false, false}},
      {"dnrl", {0, 0, 8, 1274, false, false}},
  };
  for (const Row& r : kRows)
    if (ReadBe32(reinterpret_cast<const uint8_t*>(r.fourcc)) == f) {
      if (out) *out = r.s;
      return true;
    }
  return false;
}

// The strings are literals, so id_name_ can keep the pointer without owning it. The names serve
// the log only.
const char* CDNxHRCodec::CompressionIdName(uint32_t id) {
  switch (id) {
    case 1235: return "DNX_HQX_1080p";
    case 1237: return "DNX_SQ_1080p";
    case 1238: return "DNX_HQ_1080p";
    case 1241: return "DNX_HQX_1080i";
    case 1242: return "DNX_SQ_1080i";
    case 1243: return "DNX_HQ_1080i";
    case 1244: return "DNX_HQ_TR_1080i";
    case 1250: return "DNX_HQX_720p";
    case 1251: return "DNX_HQ_720p";
    case 1252: return "DNX_SQ_720p";
    case 1253: return "DNX_LB_1080p";
    case 1256: return "DNX_444_1080p";
    case 1258: return "DNX_SQ_TR_720p";
    case 1259: return "DNX_SQ_TR_1080p";
    case 1260: return "DNX_SQ_TR_1080i";
    case 1270: return "DNX_444";
    case 1271: return "DNX_HQX";
    case 1272: return "DNX_HQ";
    case 1273: return "DNX_SQ";
    case 1274: return "DNX_LB";
    default: return "Unknown";
  }
}

const char* CDNxHRCodec::ComponentTypeName(uint32_t type) {
  switch (type) {
    case 0: return " Invalid Component Type";
    case 1: return " 8 bit Component Type";
    case 4: return " 10 bit Component Type";
    case 8: return " Fixed point Component Type";
    case 16: return " 16 bit Component Type";
    case 64: return " 10 bit 4:2:2 Component Type";
    case 1024: return " v210 Component Type";
    case 0x20000: return " 12 bit Component Type";
    default: return " Unknown Component Type";
  }
}

// --- Construction, Open, Close ---

CDNxHRCodec::CDNxHRCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  dnxhr::Lock();
  // The clamp gives one thread if the processor count comes back as 0, and sixteen at most.
  thread_count_ = std::clamp<uint32_t>(kqOSGetNumCpu(0), 1, 16);
  // The library's records carry their own size, so whoever clears one has to set its size again,
  // as CreateDecoder and CreateEncoder do.
  info_.size = DNX_INFO_RECORD_SIZE;
  uncompressed_.size = DNX_UNCOMPRESSED_RECORD_SIZE;
  threads_.size = DNX_THREAD_RECORD_SIZE;
  encode_.size = DNX_ENCODE_RECORD_SIZE;
  Selection s{};
  // An unknown FOURCC fails construction here, before any attempt to load the library.
  if (!Select(fourcc, &s)) {
    *status = kCodecFail;
    return;
  }
  // A 0 in the table keeps the member's default size until SetItem, SetPrivateData or the first
  // decoded frame gives the real one.
  if (s.width) width_ = s.width;
  if (s.height) height_ = s.height;
  // The order matters: ApplyHostColourSpace reads four44_, which this call sets, and slog_, which
  // is read from the configuration just below.
  ApplySelection(fourcc);
  // The S-Log switch of the Sony RAW settings, read without writing a default.
  uint32_t slog = 0;
  if (kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs\\SonyRaw", "SLogLut", &slog, 0) == 0) slog_ = slog;
  colour_space_ = 0;
  ApplyHostColourSpace();
  *status = 0;
  if (!dnxhr::Load()) *status = kCodecFail;
}

// Close runs only if something is still held. The temporary frame and the scratch buffer are not
// touched by Close, so a reopened object can use them again; they are released here with the
// object.
CDNxHRCodec::~CDNxHRCodec() {
  if (counted_ || encoder_ || decoder_) Close();
  if (temp_frame_) DFrameMemTrace(11, 0, 0, &temp_frame_, "codecDNxHR", __LINE__);
  KQFree(scratch_);
}

// Sets the depth, sampling, field layout and compression ID of a FOURCC but leaves the picture
// size alone. An unknown FOURCC changes nothing. ApplyHostColourSpace has to follow, since a
// change of four44_ changes the encoder's input description.
void CDNxHRCodec::ApplySelection(uint32_t fourcc) {
  Selection s{};
  if (!Select(fourcc, &s)) return;
  bit_count_ = static_cast<uint32_t>(s.bits);
  four44_ = s.four44;
  encode_.compression_id = s.compression_id;
  encode_.field_layout = s.interlaced ? DNX_LAYOUT_INTERLACED : DNX_LAYOUT_PROGRESSIVE;
  encode_.sampling = s.four44 ? DNX_SAMPLING_444 : DNX_SAMPLING_422;
  encode_.one_a = encode_.one_b = 1;
  id_name_ = CompressionIdName(s.compression_id);
}

// Translates the host layout into the encoder's component type and colour format. These are first
// values: CreateEncoder chooses both again from the FOURCC, and Compress converts the host picture
// to whatever was chosen. The slog field set here is the one the encoder gets.
void CDNxHRCodec::ApplyHostColourSpace() {
  const uint32_t cs = colour_space_;
  if (cs == kHost2vuy || cs == kHostUYVY) {
    // Both spellings of 8-bit 4:2:2 are stored as one value, so the rest of the class compares
    // against kHost2vuy alone.
    colour_space_ = kHost2vuy;
    encode_.component_type = DNX_CT_UCHAR, encode_.colour_format = DNX_CF_YCBCR422;
  } else if (cs == kHostV210) {
    encode_.component_type = DNX_CT_V210, encode_.colour_format = DNX_CF_YCBCR422;
  } else if (cs == kHostRgbMasks) {
    encode_.component_type = DNX_CT_UCHAR, encode_.colour_format = DNX_CF_RGB32_ALT;
  } else if (cs == 0) {
    encode_.component_type = DNX_CT_UCHAR, encode_.colour_format = DNX_CF_RGB32;
  } else {
    // An unlisted layout leaves encode_ as it was.
    return;
  }
  // 4:4:4 overrides the host's layout, because its encoder input is 64-bit RGB whatever the host
  // supplies.
  if (four44_) encode_.component_type = DNX_CT_RGB64, encode_.colour_format = DNX_CF_RGB444;
  encode_.slog = slog_ ? 8 : 1;
}

uint32_t CDNxHRCodec::Open(uint8_t compress) {
  try {
    // The base's set-up takes this codec's own lock: it runs before the library's lock is taken, the order in
    // which conversions take the two.
    CCodec::Open(compress);
    KQLock guard(dnxhr::Lock());
    const dnxhr::EntryPoints& e = dnxhr::Entries();
    if (!dnxhr::Usable()) {
      LogError("the DNxHR codec library is not usable");
      return kCodecFail;
    }
    // Only the first open object initialises the library and checks its version. A failure leaves
    // the count at 0, so the next Open tries again.
    if (dnxhr::InitCount() == 0) {
      if (!e.Initialize || !e.GetVersion) {
        LogError("the DNxHR codec library has no DNX_Initialize or DNX_GetVersion");
        return kCodecFail;
      }
      // The version variables are given values up front because the failure message below prints
      // them before GetVersion has run.
      int32_t major = 0, minor = 0, patch = 0, build = 0;
      char release = ' ';
      const int32_t init = e.Initialize();
      if (init != 0) {
        ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecDNxHR): Failed to initialize DNxHR Codec %08X %d.%d.%d-%d-%c\n",
                  static_cast<uint32_t>(init), major, minor, patch, build, release);
        return kCodecFail;
      }
      e.GetVersion(&major, &minor, &patch, &build, &release);
      ErrOut("\nDNxHD SDK API version %d.%d.%d-%d-%c", major, minor, patch, build, release);
      if (major != DNX_VERSION_MAJOR || minor != DNX_VERSION_MINOR || patch != DNX_VERSION_PATCH) {
        LogError("Wrong Version of DNxHR library found");
        // Initialize has succeeded but has not been counted yet, so no Close would balance it; it
        // has to be undone here.
        dnxhr::Finalize();
        return kCodecFail;
      }
    }
    // counted_ records that this object holds one share of the initialisation. A second Open
    // without a Close in between therefore does not count twice.
    if (!counted_) {
      ++dnxhr::InitCount();
      counted_ = true;
    }
    video_.header_size = 40;
    video_.height = height_;
    video_.width = width_;
    video_.planes = 1;
    video_.bit_count = static_cast<uint16_t>(bit_count_);
    video_.fourcc = kYuv2;
    // The selection table's depths are 8 and 10, so six bytes a pixel apply: 1920x1080 gives
    // 12,441,600 bytes. The product is formed in 64 bits, and abs allows for a negative height.
    video_.image_size = static_cast<uint32_t>((bit_count_ == 24 ? 4 : 6) * int64_t{width_} * std::abs(height_));
    ErrOut("\nCodec:%c%c%c%c-%c-DNxHR ", static_cast<char>(fourcc_ >> 24), static_cast<char>(fourcc_ >> 16),
           static_cast<char>(fourcc_ >> 8), static_cast<char>(fourcc_), compress ? 'C' : 'D');
    return 0;
  } catch (...) {
    // If the exception came after the count was raised, counted_ is set as well, so Close still
    // gives the share back.
    LogError("exception-CDNxHRCodec::Open() ");
    return kCodecFail;
  }
}

// Deletes the library's coders and clears the handles. Decompress and Compress test those handles,
// so the next frame builds a new coder from the settings of that moment. The entry points are
// tested too, as they may be null when the library did not load. Close calls this while holding
// the library's lock.
void CDNxHRCodec::ReleaseCoders() {
  const dnxhr::EntryPoints& e = dnxhr::Entries();
  if (encoder_ && e.DeleteEncoder) e.DeleteEncoder(encoder_);
  if (decoder_ && e.DeleteDecoder) e.DeleteDecoder(decoder_);
  encoder_ = nullptr;
  decoder_ = nullptr;
  frame_bytes_ = 0;
}

uint32_t CDNxHRCodec::Close() {
  try {
    // As in Open: this codec's own lock (taken by the base) is never taken while the library's is held.
    CCodec::Close();
    KQLock guard(dnxhr::Lock());
    // The coders belong to the library, so they must go before Finalize can run below.
    ReleaseCoders();
    // Only an object whose Open counted an initialisation gives one back.
    if (counted_) {
      counted_ = false;
      // The last object to give its share back shuts the library down. Calling Close again is
      // harmless to the count, because counted_ is already false.
      if (--dnxhr::InitCount() == 0) dnxhr::Finalize();
    }
    return 0;
  } catch (...) {
    LogError("exception-CDNxHRCodec::Close() ");
    return kCodecFail;
  }
}

// --- Settings ---

uint32_t CDNxHRCodec::SetColorSpace(uint32_t fourcc) {
  KQLock guard(&lock_);
  // A layout that is not supported leaves the setting alone, and the caller sees this from the
  // returned value. An accepted 'UYVY' comes back as "2vuy", the stored form.
  if (fourcc != kHost2vuy && fourcc != kHostUYVY && fourcc != kHostV210 && fourcc != kHostRgbMasks && fourcc != 0)
    return colour_space_;
  colour_space_ = fourcc;
  ApplyHostColourSpace();
  return colour_space_;
}

// Unknown items return all ones. Height and width are sign-extended, so a negative height would
// come back as a negative 64-bit value.
uint64_t CDNxHRCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  switch (item) {
    case 2: return static_cast<uint64_t>(static_cast<int64_t>(height_));
    case 3: return static_cast<uint64_t>(static_cast<int64_t>(width_));
    case 4: return bit_count_;
    default: return ~uint64_t(0);
  }
}

uint32_t CDNxHRCodec::SetItem(uint32_t item, int64_t value) {
  KQLock guard(&lock_);
  switch (item) {
    case 0:
      rate_denominator_ = static_cast<uint64_t>(value);
      video_.rate_denominator = static_cast<uint32_t>(value);
      return 0;
    case 1:
      rate_numerator_ = static_cast<uint32_t>(value);
      video_.rate_numerator = static_cast<uint32_t>(value);
      return 0;
    case 2:
      // The sign is dropped and padded heights are snapped, so a host that sets -1088 gets 1080
      // back. The returned value is the one in force.
      height_ = SnapHeight(value < 0 ? -value : value);
      return static_cast<uint32_t>(height_);
    case 3:
      width_ = static_cast<int32_t>(value);
      return static_cast<uint32_t>(width_);
    default:
      // Items 4 to 11 are accepted without effect; anything above is refused.
      return item <= 11 ? 0 : kCodecFail;
  }
}

uint32_t CDNxHRCodec::GetPrivateData(void* data, uint32_t* size) {
  if (!data) {
    // A null data pointer asks for the block size, which is stored in *size; the return value is
    // then this constant and not 0.
    if (!size) return kCodecFail;
    *size = sizeof(QLXVIDEO);
    return 0x3000000u;
  }
  if (!size || *size < sizeof(QLXVIDEO)) return kRecordTooSmall;
  KQLock guard(&lock_);
  QLXVIDEO r;
  // The caller's block is the starting point, so fields that are not written below keep the
  // caller's values. The copy through a local record also avoids any demand on the alignment of
  // data.
  std::memcpy(&r, data, sizeof r);
  const int64_t w = width_, h = std::abs(height_), bits = bit_count_;
  // Rows are rounded up to whole 8-byte units. At 10 bits and 1920 pixels that is 19,200 bits, or
  // 300 units, giving 2,400 bytes.
  int64_t row = (bits * w + 63) / 64 * 8;
  if (row == 0) row = (bits * w + 7) / 8;
  r.header_size = std::max<uint32_t>(r.header_size, 40);
  r.bit_count = static_cast<uint16_t>(bits);
  r.height = static_cast<int32_t>(h);
  r.width = static_cast<int32_t>(w);
  r.fourcc = fourcc_;
  r.line_pitch = static_cast<uint32_t>(row);
  r.image_size = static_cast<uint32_t>(row * h);
  r.picture_width = static_cast<uint32_t>(w);
  r.picture_height = static_cast<int32_t>(h);
  // Allows a quarter more than the picture: 1080 lines count as 1350, which at 2,400 bytes a row
  // makes 3,240,000.
  r.max_frame_size = static_cast<uint32_t>((h + h / 4) * row);
  // These fields are replaced only if bits 24 to 27 of the caller's flags hold 2.
  if (((r.flags >> 24) & 0xF) == 2) {
    r.quality = 1023;
    r.word_1136 = 1023;
    r.word_1080 = 0x00010001u;
    r.gop_length = 0x41564944u;  // 'AVID'
    r.x_pels_per_metre = 0x00480000;
    r.y_pels_per_metre = 0x00480000;
  }
  std::memcpy(data, &r, sizeof r);
  return 0;
}

uint32_t CDNxHRCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data || !size) return kCodecFail;
  // A block must hold at least the header its height and width are read from.
  if (*size < 40) return kRecordTooSmall;
  // A block larger than the record is accepted but ignored: the call returns 0 and no setting
  // changes.
  if (*size > sizeof(QLXVIDEO)) return 0;
  KQLock guard(&lock_);
  // A shorter block overwrites only the leading bytes; the rest of video_ keeps its earlier
  // content.
  std::memcpy(&video_, data, *size);
  if (*size == sizeof(QLXVIDEO) && video_.header_size == sizeof(QLXVIDEO)) video_.header_size = 40;
  // Widening before abs keeps the most negative 32-bit height from overflowing.
  height_ = SnapHeight(std::abs(int64_t{video_.height}));
  width_ = video_.width;
  // A bit count of 32 asks for alpha. CreateEncoder passes this on, and refuses it for the LB IDs.
  alpha_ = video_.bit_count == 32;
  const uint32_t f = video_.fourcc;
  // The block's FOURCC may be in either byte order. It is tried as it stands, then swapped, and if
  // neither is in the table the FOURCC given at construction applies.
  const uint32_t swapped = (f >> 24) | ((f >> 8) & 0xFF00) | ((f << 8) & 0xFF0000) | (f << 24);
  if (Select(f, nullptr)) ApplySelection(f);
  else if (Select(swapped, nullptr)) ApplySelection(swapped);
  else ApplySelection(fourcc_);
  ApplyHostColourSpace();
  return 0;
}

// --- Conversion ---

int32_t CDNxHRCodec::HostRowBytes() const {
  // The pitch follows the current width_, so CreateDecoder has to store the frame's width before
  // it uses this. Both RGB layouts take four bytes a pixel: 7,680 for 1920 pixels.
  if (colour_space_ == kHost2vuy) return static_cast<int32_t>(PixconvRowBytes422_8(width_));
  if (colour_space_ == kHostV210) return static_cast<int32_t>(PixconvV210Pitch(width_));
  return width_ * 4;
}

// Returns a buffer of at least the given size, which the object keeps and owns. It grows but does
// not shrink, and growing discards the old contents. If allocation fails the recorded size becomes
// 0, so the next call tries again and does not hand out a null pointer as a large enough buffer.
uint8_t* CDNxHRCodec::Scratch(size_t bytes) {
  if (scratch_bytes_ < bytes) {
    KQFree(scratch_);
    scratch_ = static_cast<uint8_t*>(KQAlloc(bytes));
    scratch_bytes_ = scratch_ ? bytes : 0;
  }
  return scratch_;
}

uint32_t CDNxHRCodec::Convert(DFRAME* source, DFRAME* destination) {
  if (!source || !destination) return kCodecFail;
  uint32_t result;
  try {
    // A library that is not usable gets one more attempt to load before the frame fails.
    if (!dnxhr::Usable() && !dnxhr::Load()) {
      result = kCodecFail;
    } else {
      result = decompress_ ? Decompress(source, destination) : Compress(source, destination);
    }
  } catch (...) {
    LogError("exception-CDNxHRCodec::Convert() ");
    result = kCodecFail;
  }
  // The flags are updated after a failed conversion as well as a good one. Only null frame
  // pointers return earlier.
  destination->flags = (destination->flags | MV_FRAME_AFTER_CONVERT_SET) & ~MV_FRAME_AFTER_CONVERT_CLEAR;
  return result;
}

// Builds the decoder from the first frame's header and adopts that frame's size. Decompress has
// already checked that the data holds a full header, which the read of the ID at byte 40 depends
// on.
uint32_t CDNxHRCodec::CreateDecoder(const uint8_t* data, uint32_t length) {
  const dnxhr::EntryPoints& e = dnxhr::Entries();
  info_ = DNX_CompressedInfo{};
  info_.size = DNX_INFO_RECORD_SIZE;
  info_.width = width_;
  info_.height = std::abs(height_);
  info_.compression_id = ReadBe32(data + 40);
  const int32_t r = e.GetInfoFromCompressedFrame(data, length, &info_);
  // An invalid frame does not end the call at once: its ID is looked up first, so that an unknown
  // ID is logged, and the error is reported after that.
  if (r == DNX_ERR_INVALID_FRAME) {
    info_.width = width_;
    info_.height = std::abs(height_);
  } else if (r != 0) {
    return static_cast<uint32_t>(dnxhr::Report(r, "GetInfoFromCompressedFrame"));
  }
  const uint32_t id = ReadBe32(data + 40);
  const IdLayout* layout = FindLayout(id);
  if (!layout) {
    LogError("Bad DNxHD Compression % Use DNX_HQ_COMPRESSION_ID");
    return static_cast<uint32_t>(r != 0 ? dnxhr::Report(r, "GetInfoFromCompressedFrame") : DNX_ERR_UNSUPPORTED_ID);
  }
  if (r != 0) return static_cast<uint32_t>(dnxhr::Report(r, "GetInfoFromCompressedFrame"));
  // The IDs marked interlaced in the table decide the layout themselves; the others take what the
  // frame's header says.
  encode_.field_layout = layout->interlaced ? DNX_LAYOUT_INTERLACED : info_.field_layout;
  const int coded_h = info_.height;
  // A picture shorter than the codec's is centred in the destination.
  line_offset_ = 0;
  // The codec's own height is kept here because it decides between centring and resizing at the
  // end, after the decoder exists.
  const int codec_h = std::abs(height_);
  width_ = info_.width;
  const bool ycbcr = IsYcbcrHost(colour_space_);
  uncompressed_ = DNX_UncompressedParams{};
  uncompressed_.size = DNX_UNCOMPRESSED_RECORD_SIZE;
  uncompressed_.one_a = uncompressed_.one_b = 1;
  uncompressed_.field_layout = encode_.field_layout;
  uncompressed_.matrix = GetMatrixBySize(info_.width, info_.height, kMatrixBySizeUhdIs2020);
  if (ycbcr) {
    uncompressed_.colour_format = DNX_CF_YCBCR422;
    uncompressed_.sampling = DNX_SAMPLING_422;
    // The decoder's output follows the depth of the frame, not the host's layout. A 10-bit frame
    // for a "2vuy" host is decoded to v210 and reduced to 8 bits in Decompress.
    if (info_.bit_depth > 8) {
      uncompressed_.component_type = DNX_CT_V210;
      uncompressed_.row_bytes = static_cast<int32_t>(PixconvV210Pitch(info_.width));
    } else {
      uncompressed_.component_type = DNX_CT_UCHAR;
      uncompressed_.row_bytes = static_cast<int32_t>(PixconvRowBytes422_8(info_.width));
    }
  } else {
    uncompressed_.colour_format = DNX_CF_RGB32;
    uncompressed_.component_type = DNX_CT_UCHAR;
    uncompressed_.sampling = DNX_SAMPLING_444;
    uncompressed_.row_bytes = info_.width * 4;
    decoder_colour_space_ = 0;
  }
  threads_ = DNX_ThreadParams{};
  threads_.size = DNX_THREAD_RECORD_SIZE;
  threads_.threads = thread_count_;
  threads_.one = 1;
  int32_t c = e.CreateDecoder(&info_, &uncompressed_, &threads_, &decoder_);
  if (c != 0) {
    // The first refusal is reported but is not final: the request is repeated with 32-bit RGB
    // output. Decompress reads uncompressed_ to learn which layout was granted, so the record must
    // match the decoder that was made.
    dnxhr::Report(c, "Create Decoder");
    // Every decoder writes 32-bit RGB; the picture is converted from it.
    uncompressed_.colour_format = DNX_CF_RGB32;
    uncompressed_.component_type = DNX_CT_UCHAR;
    uncompressed_.sampling = DNX_SAMPLING_444;
    uncompressed_.row_bytes = info_.width * 4;
    c = e.CreateDecoder(&info_, &uncompressed_, &threads_, &decoder_);
    if (c != 0) {
      decoder_ = nullptr;
      return static_cast<uint32_t>(dnxhr::Report(c, "Create Decoder"));
    }
    ErrOut("\nDNxHR decoder created for 32-bit RGB output");
  }
  // Half of the missing lines are skipped at the top. With a codec height of 1080 and a frame of
  // 1038 lines that is 21 lines, or 161,280 bytes for a 1920-pixel RGB host. A frame of equal or
  // greater height sets the codec's height instead.
  if (coded_h < codec_h) line_offset_ = int64_t{(codec_h - coded_h) / 2} * HostRowBytes();
  else height_ = coded_h;
  return 0;
}

uint32_t CDNxHRCodec::Decompress(DFRAME* src, DFRAME* dst) {
  const dnxhr::EntryPoints& e = dnxhr::Entries();
  if (!src->buffer || !dst->buffer) return kCodecFail;
  const uint32_t length = SourceBytes(src);
  // The header (640 bytes) holds every field read below.
  if (length < DNX_HEADER_BYTES) {
    LogError("the compressed frame is shorter than its header");
    return static_cast<uint32_t>(DNX_ERR_TRUNCATED);
  }
  // The decoder and info_ come from the first frame and serve the following ones until Close.
  if (!decoder_) {
    if (uint32_t r = CreateDecoder(src->buffer, length)) return r;
  }
  const int w = info_.width, h = info_.height;
  const int64_t host_row = HostRowBytes();
  // Room is needed for the lines skipped at the top and the picture itself. Lines below a centred
  // picture are neither counted nor written.
  const int64_t need = line_offset_ + host_row * h;
  if (int64_t{dst->buffer_size} < need) {
    LogError("the destination frame is smaller than its picture");
    return kCodecFail;
  }
  const uint32_t out_cf = uncompressed_.colour_format, out_ct = uncompressed_.component_type;
  const bool out_rgb = out_cf == DNX_CF_RGB32;
  // True when the decoder writes the host's own layout: v210 for v210, 8-bit 4:2:2 for "2vuy", or
  // 32-bit RGB for an RGB host. If the row sizes agree too, the library decodes directly into the
  // destination and no second buffer is needed.
  const bool straight = (IsYcbcrHost(colour_space_) && !out_rgb &&
                         ((colour_space_ == kHostV210) == (out_ct == DNX_CT_V210))) ||
                        (!IsYcbcrHost(colour_space_) && out_rgb);
  uint8_t* target = dst->buffer + line_offset_;
  const int64_t out_row = uncompressed_.row_bytes;
  if (straight && out_row == host_row) {
    // The library is told only the room left after the offset, since target no longer points to
    // the start of the buffer.
    const int32_t r = e.DecodeFrame(decoder_, src->buffer, target, length, static_cast<uint32_t>(dst->buffer_size - line_offset_));
    if (r != 0) return static_cast<uint32_t>(dnxhr::Report(r, "decode frame"));
  } else {
    const uint64_t temp_bytes = uint64_t(out_row) * uint64_t(h);
    // The temporary frame is made on first need and enlarged only when it is too small, so frames
    // of one size share a single allocation.
    if (!temp_frame_) {
      if (DFrameMemTrace(10, temp_bytes, 0, &temp_frame_, "codecDNxHR", __LINE__) != 0 || !temp_frame_)
        return kFrameMemoryFailure;
    } else if (temp_frame_->buffer_size < temp_bytes &&
               DFrameMemTrace(16, temp_bytes, 0, &temp_frame_, "codecDNxHR", __LINE__) != 0) {
      return kFrameMemoryFailure;
    }
    const int32_t r = e.DecodeFrame(decoder_, src->buffer, temp_frame_->buffer, length, temp_frame_->buffer_size);
    if (r != 0) return static_cast<uint32_t>(dnxhr::Report(r, "Decode frame"));
    const uint8_t* t = temp_frame_->buffer;
    const int ts = static_cast<int>(out_row), ds = static_cast<int>(host_row);
    // This is the matrix the decoder was given, chosen from the same picture size, so both
    // conversion steps agree.
    const uint32_t matrix = GetMatrixBySize(w, h, kMatrixBySizeUhdIs2020);
    // Stays at -1 when no converter fits the pair of layouts, which the test after the chain turns
    // into a failure. The plain row copy does not set it, hence the exception for straight there.
    int c = -1;
    if (!out_rgb && out_ct == DNX_CT_V210 && colour_space_ == kHost2vuy)
      c = cycbcr_012v_to_uyvy(target, t, w, h, ds, ts);
    else if (!out_rgb && out_ct == DNX_CT_UCHAR && colour_space_ == kHostV210)
      c = cycbcr_uyvy_to_012v(target, t, w, h, ds, ts);
    else if (!out_rgb && out_ct == DNX_CT_UCHAR && !IsYcbcrHost(colour_space_))
      c = cycbcr_uyvy_to_rgb32(target, t, w, h, ds, ts, matrix, 0);
    else if (!out_rgb && out_ct == DNX_CT_V210 && !IsYcbcrHost(colour_space_))
      c = cycbcr_012v_to_rgb32(target, t, w, h, ds, ts, matrix, 0);
    else if (out_rgb && colour_space_ == kHost2vuy)
      c = cycbcr_RGB32_to_uyvy(target, t, w, h, ds, ts, matrix, 0);
    else if (out_rgb && colour_space_ == kHostV210)
      c = cycbcr_RGB32_to_012v(target, t, w, h, ds, ts, matrix, 0);
    else if (straight)
      for (int y = 0; y < h; ++y) std::memcpy(target + host_row * y, t + out_row * y, static_cast<size_t>(host_row));
    if (c != 0 && !straight) {
      LogError("Decode Frame");
      return kCodecFail;
    }
  }
  dst->data_length = static_cast<uint32_t>(need);
  return 0;
}

uint32_t CDNxHRCodec::CreateEncoder() {
  const dnxhr::EntryPoints& e = dnxhr::Entries();
  Selection s{};
  Select(fourcc_, &s);
  const int h = std::abs(height_);
  // 'dnrA' starts with ID 1256, which is for 1080 lines only. A 2160-line picture moves to 1270,
  // the 4:4:4 ID without a fixed size.
  if (fourcc_ == MvFourcc("dnrA")) encode_.compression_id = h == 1080 ? 1256 : 1270;
  id_name_ = CompressionIdName(encode_.compression_id);
  if (alpha_ && IsLbId(encode_.compression_id)) {
    ErrFmtOut(kKQLevelError, 0, 0,
              "ERROR(codecDNxHR): Compression ID %08X fcc %08X (Alpha is forbidden for LB compression ID)\n",
              encode_.compression_id, fourcc_);
    return kCodecFail;
  }
  encode_.width = width_;
  encode_.height = h;
  encode_.alpha = alpha_ ? 1 : 0;
  // The IDs that fix their own field layout are coded that way; DNxHR is coded progressive.
  const IdLayout* layout = FindLayout(encode_.compression_id);
  // This replaces the layout from ApplySelection. 'AVdn' is marked interlaced there, but its ID
  // 1272 is progressive in the table, while 'dnxh' with 1243 becomes interlaced.
  encode_.field_layout = layout && layout->interlaced ? DNX_LAYOUT_INTERLACED : DNX_LAYOUT_PROGRESSIVE;
  // The encoder's input: 64-bit RGB for 4:4:4, v210 for 10-bit IDs, 2vuy for 8-bit ones.
  if (four44_) {
    encode_.component_type = DNX_CT_RGB64, encode_.colour_format = DNX_CF_RGB444;
  } else if (s.bits == 10) {
    encode_.component_type = DNX_CT_V210, encode_.colour_format = DNX_CF_YCBCR422;
  } else {
    encode_.component_type = DNX_CT_UCHAR, encode_.colour_format = DNX_CF_YCBCR422;
  }
  // The lambda reads the component type and width when it is called, so the second attempt below
  // gets the v210 pitch from the same code. 64-bit RGB takes 8 bytes a pixel, 15,360 for 1920.
  auto input_row = [&] {
    if (encode_.component_type == DNX_CT_RGB64) return int64_t{8} * width_;
    if (encode_.component_type == DNX_CT_V210) return PixconvV210Pitch(width_);
    return PixconvRowBytes422_8(width_);
  };
  uncompressed_ = DNX_UncompressedParams{};
  uncompressed_.size = DNX_UNCOMPRESSED_RECORD_SIZE;
  uncompressed_.component_type = encode_.component_type;
  uncompressed_.colour_format = encode_.colour_format;
  uncompressed_.one_a = uncompressed_.one_b = 1;
  uncompressed_.sampling = encode_.sampling;
  uncompressed_.field_layout = encode_.field_layout;
  uncompressed_.matrix = GetMatrixBySize(width_, h, kMatrixBySizeUhdIs2020);
  uncompressed_.row_bytes = static_cast<int32_t>(input_row());
  threads_ = DNX_ThreadParams{};
  threads_.size = DNX_THREAD_RECORD_SIZE;
  threads_.threads = thread_count_;
  threads_.one = 1;
  // The rate appears only in the log lines; a zero denominator prints as 0.00.
  const double rate = rate_denominator_ ? double(rate_numerator_) / double(rate_denominator_) : 0.0;
  const char* layout_text = encode_.field_layout == DNX_LAYOUT_INTERLACED ? "i" : "p";
  ErrOut("Create encoder ID %s fcc 0x%08X %dx%d@%.2f%s %s", id_name_, fourcc_, width_, h, rate, layout_text,
         ComponentTypeName(encode_.component_type));
  int32_t r = e.CreateEncoder(&encode_, &uncompressed_, &threads_, &encoder_);
  if (r != 0) {
    char text[256] = "";
    e.GetErrorString(r, text, sizeof text);
    dnxhr::Report(r, "CreateEncoder");
    ErrOut("\n[Error Creating DNX encoder trying v210 (%08X) %s]\n", static_cast<uint32_t>(r), text);
    // Both records change together. Compress chooses its conversion from uncompressed_, so after
    // this fallback it produces v210 without further changes.
    encode_.component_type = uncompressed_.component_type = DNX_CT_V210;
    encode_.colour_format = uncompressed_.colour_format = DNX_CF_YCBCR422;
    uncompressed_.row_bytes = static_cast<int32_t>(input_row());
    r = e.CreateEncoder(&encode_, &uncompressed_, &threads_, &encoder_);
    if (r != 0) {
      e.GetErrorString(r, text, sizeof text);
      ErrOut("\n[Error Creating DNX encoder. ID %s fcc 0x%08X %dx%d@%.2f%s %s (%08X) %s]", id_name_, fourcc_, width_,
             h, rate, layout_text, ComponentTypeName(encode_.component_type), static_cast<uint32_t>(r), text);
      encoder_ = nullptr;
      return static_cast<uint32_t>(dnxhr::Report(r, "CreateEncoder"));
    }
    ErrOut("\n[Success Creating DNX encoder v210. ID %s fcc 0x%08X %dx%d@%.2f%s %s]", id_name_, fourcc_, width_, h,
           rate, layout_text, ComponentTypeName(encode_.component_type));
  }
  // frame_bytes_ is the room Compress demands in the destination. If it cannot be had, the encoder
  // is deleted, because Compress relies on that size whenever encoder_ is set.
  r = e.GetCompressedBufferSize(&encode_, &frame_bytes_);
  if (r != 0) {
    e.DeleteEncoder(encoder_);
    encoder_ = nullptr;
    return static_cast<uint32_t>(dnxhr::Report(r, "GetCompressedBufferSize"));
  }
  return 0;
}

uint32_t CDNxHRCodec::Compress(DFRAME* src, DFRAME* dst) {
  const dnxhr::EntryPoints& e = dnxhr::Entries();
  if (!src->buffer || !dst->buffer) return kCodecFail;
  const int w = width_, h = std::abs(height_);
  // An empty picture is refused before an encoder is made for it. A width of 0 can still be in
  // force when neither the FOURCC nor the host has set one.
  if (w <= 0 || h <= 0) return kCodecFail;
  if (!encoder_) {
    if (uint32_t r = CreateEncoder()) return r;
  }
  // The destination must hold the largest frame the encoder writes, before anything is written.
  if (dst->buffer_size < frame_bytes_) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecDNxHR): the destination holds %u bytes, a frame needs %u\n",
              dst->buffer_size, frame_bytes_);
    return kCodecFail;
  }
  const int64_t host_row = HostRowBytes();
  // The source must hold every row at the host's pitch; a 1920x1080 RGB picture needs 8,294,400
  // bytes.
  if (int64_t{SourceBytes(src)} < host_row * h) {
    LogError("the source frame is smaller than its picture");
    return kCodecFail;
  }
  // The type is read from uncompressed_, which reflects the encoder that was really created,
  // including the v210 fallback.
  const uint32_t ct = uncompressed_.component_type;
  const int64_t in_row = uncompressed_.row_bytes;
  const uint8_t* picture = src->buffer;
  const uint32_t matrix = uncompressed_.matrix;
  // Worked out for each frame, since SetColorSpace may change the host's layout after the encoder
  // was made. 64-bit RGB input matches no host layout and goes through the scratch buffer.
  const bool same = (ct == DNX_CT_UCHAR && colour_space_ == kHost2vuy) || (ct == DNX_CT_V210 && colour_space_ == kHostV210);
  if (!same || in_row != host_row) {
    uint8_t* buffer = Scratch(static_cast<size_t>(in_row * h));
    if (!buffer) return kFrameMemoryFailure;
    const int ds = static_cast<int>(in_row), ss = static_cast<int>(host_row);
    int c = -1;
    if (ct == DNX_CT_RGB64) {
      // YCbCr hosts need the matrix to reach RGB; an RGB host only has its components widened, so
      // that call takes no matrix.
      if (colour_space_ == kHost2vuy) c = cycbcr_ToRGBInt16(buffer, src->buffer, w, h, ds, ss, matrix, 0);
      else if (colour_space_ == kHostV210) c = cycbcr_v210ToRGBInt16(buffer, src->buffer, w, h, ds, ss, matrix, 0);
      else c = ccnvt_rgba32_rgba64(buffer, ds, src->buffer, ss, w, h, 16);
    } else if (ct == DNX_CT_V210) {
      if (colour_space_ == kHost2vuy) c = cycbcr_uyvy_to_012v(buffer, src->buffer, w, h, ds, ss);
      else if (colour_space_ == kHostV210) c = cycbcr_012v_to_012v(buffer, src->buffer, w, h, ds, ss);
      else c = cycbcr_RGB32_to_012v(buffer, src->buffer, w, h, ds, ss, matrix, 0);
    } else {
      if (colour_space_ == kHostV210) c = cycbcr_012v_to_uyvy(buffer, src->buffer, w, h, ds, ss);
      else if (colour_space_ == kHost2vuy) c = cycbcr_uyvy_to_uyvy(buffer, src->buffer, w, h, ds, ss);
      else c = cycbcr_RGB32_to_uyvy(buffer, src->buffer, w, h, ds, ss, matrix, 0);
    }
    if (c != 0) {
      LogError("the host picture could not be converted for the encoder");
      return kCodecFail;
    }
    picture = buffer;
  }
  // The library reports the coded length here. It reaches data_length only on success, so a failed
  // frame leaves the destination's old length in place.
  uint32_t length = 0;
  const int32_t r = e.EncodeFrame(encoder_, picture, dst->buffer, static_cast<uint32_t>(in_row * h), dst->buffer_size, &length);
  if (r != 0) {
    dnxhr::Report(r, "Encode Frame");
    return kCodecFail;
  }
  dst->data_length = length;
  return 0;
}

// --- Registration ---

uint32_t RegisterDnxCodec(uint32_t, uint32_t index, char* name, char* description, uint32_t* caps, uint32_t* caps2,
                          CCodec** out, uint32_t fourcc, uint32_t flags) {
  // One function serves two requests: with out set it creates a codec for the FOURCC, otherwise it
  // describes the list entry at index.
  if (out) {
    if (!CDNxHRCodec::Select(fourcc, nullptr)) return kCodecFail;
    return mvCreateCodec<CDNxHRCodec>(out, fourcc, flags);
  }
  // The list is shorter than the selection table. 'AVdh' or 'dnrq', for example, can be created by
  // FOURCC but do not appear when the entries are listed.
  static const CodecListEntry kEntries[] = {
      {MvFourcc("AV10"), "DNxHR 10 Bit 1080p 220x", "DNxHR 10 Bit 1920x1080p 220x/185x/175x", 35, 0},
      {MvFourcc("AVd2"), "DNxHR 8 Bit 1080p 145x", "DNxHR 8 Bit 1920x1080p 145x/120x/115x", 35, 0},
      {MvFourcc("AVd3"), "DNxHR 8 Bit 1080p 220x", "DNxHR 8 Bit 1920x1080p 220x/185x/175x", 35, 0},
      {MvFourcc("AVd4"), "DNxHR 10 Bit 1080i 220", "DNxHR 10 Bit 1920x1080i 220/185/175", 35, 0},
      {MvFourcc("AVd5"), "DNxHR 8 Bit 1080i 145", "DNxHR 8 Bit 1920x1080i 145/120/115", 35, 0},
      {MvFourcc("AVd6"), "DNxHR 8 Bit 1080i 220", "DNxHR 8 Bit 1920x1080i 220/185/175", 35, 0},
      {MvFourcc("AVd7"), "DNxHR 10 Bit 720p 220x", "DNxHR 10 Bit 1280x720p 220x/185x/175x", 35, 0},
      {MvFourcc("AVd8"), "DNxHR 8 Bit 720p 220x", "DNxHR 8 Bit 1280x720p 220x/185x/175x", 35, 0},
      {MvFourcc("AVd9"), "DNxHR 8 Bit 720p 145x", "DNxHR 8 Bit 1280x720p 145x/120x/115x", 35, 0},
  };
  // The 9 is the number of rows in kEntries and has to change with them.
  return mvListCodecEntry(kEntries, 9, index, name, description, caps, caps2);
}
