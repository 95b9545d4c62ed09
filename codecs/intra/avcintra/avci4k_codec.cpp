/*
 * Drives an external AVC-Intra decoder library and an external encoder library, whose entry points
 * are bound at run time and shared by the whole process. An instance works in one direction: it is
 * created, opened, told its size, rate and colour space, then fed frames through Convert, which
 * passes them to Decompress or Compress. The library's engine opens lazily on the first usable
 * frame, because its parameters come from that frame or from the items set by then. When host and
 * library pixel formats differ, pictures pass through a temporary buffer and a conversion. The
 * header_ block carries parameter sets: the encoder's output starts with it, and the decoder is
 * given one when a stream brings none.
 */
#include "codecs/intra/avcintra/avci4k_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "mirovane/avcintra.h"
#include "mirovane/mirovane.h"
#include "platform/avcultra/avcu_formats.h"
#include "platform/config_store.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "platform/os_module.h"
#include "platform/os_system.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/rgb64_order.h"
#include "platform/timecode/timecode.h"

namespace {

constexpr const char* kSettingsKey = "Sternfield\\Codecs\\AVCi4K";
constexpr const char* kErrorForm = "ERROR(codecAVCI4K): %s\n";
// The size of the parameter-set block. Compress copies it to the start of the destination and lets
// the library write right after it, so coded data starts at byte 512; OpenDecoder feeds a stored
// block of the same size.
constexpr uint32_t kHeaderBytes = 512;
// The creation flag that selects compression. Without it the constructor loads the decoder
// library, and fewer FOURCCs are accepted.
constexpr uint32_t kCompressFlag = 0x1000;

// Host colour spaces (FOURCCs from the top byte unless noted).
constexpr uint32_t kYuy2 = 0x32595559;  // 'YUY2' in memory
constexpr uint32_t k2vuy = 0x32767579;
constexpr uint32_t kUyvy = 0x59565955;  // 'UYVY' in memory
constexpr uint32_t kV210 = 0x76323130;
constexpr uint32_t kBG64 = 0x42473634, kAB64 = 0x41423634, kAR64 = 0x41523634;
constexpr uint32_t kBG48 = 0x42473438, kRG48 = 0x52473438, kRG64 = 0x52473634;
constexpr uint32_t kRGBf = 0x52474266, kBGRf = 0x42475266;
// When a frame's field_flags holds this value, Matrix reads field2_offset as a colour matrix
// instead of an offset.
constexpr uint32_t kMtrxTag = 0x6D747278;

// The hosts for which SetColorSpace also sets rgb_order_ and rgb_bits_. The conversions read both,
// so a code added here needs its channel order and pixel width there too.
bool Is16BitRgb(uint32_t c) { return c == kBG64 || c == kAB64 || c == kAR64 || c == kBG48 || c == kRG48 || c == kRG64; }

// Compares with the first character in the top byte, so "ai12" matches 0x61693132. Each name must
// have at least four characters, because four are read without a length check; case matters.
bool In(uint32_t f, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (f == ((uint32_t(uint8_t(n[0])) << 24) | (uint32_t(uint8_t(n[1])) << 16) | (uint32_t(uint8_t(n[2])) << 8) |
              uint8_t(n[3])))
      return true;
  return false;
}

void LogError(const char* text) { ErrFmtOut(kKQLevelError, 0, 0, kErrorForm, text); }

// --- The two libraries, loaded once per process ---

struct DecoderEntries {
  avcuGetDecVer_t GetDecVer = nullptr;
  avcuGetStreamInfo_t GetStreamInfo = nullptr;
  avcuOpenDecoder_t OpenDecoder = nullptr;
  avcuDecodeStream_t DecodeStream = nullptr;
  avcuResetDecoder_t ResetDecoder = nullptr;
  avcuCloseDecoder_t CloseDecoder = nullptr;
  avcuGetDecErrCode_t GetDecErrCode = nullptr;
  avcuSeekStream_t SeekStream = nullptr;
};

struct EncoderEntries {
  avcuGetEncVer_t GetEncVer = nullptr;
  avcuOpenEncoder_t OpenEncoder = nullptr;
  avcuGetParameterSet_t GetParameterSet = nullptr;
  avcuSetTC_t SetTC = nullptr;
  avcuSetVITC_t SetVITC = nullptr;
  avcuEncodeStream_t EncodeStream = nullptr;
  avcuGetEncErrCode_t GetEncErrCode = nullptr;
  avcuCloseEncoder_t CloseEncoder = nullptr;
  avcuSetIDR_t SetIDR = nullptr;
  avcuResetEncoder_t ResetEncoder = nullptr;
};

struct Libraries {
  // Separate flags, so that using one direction does not load the other's library.
  std::once_flag dec_once, enc_once;
  KQHandle dec_module = nullptr, enc_module = nullptr;
  DecoderEntries dec;
  EncoderEntries enc;
  // Set only once every entry point of that library was found. A library with a missing function
  // therefore counts as absent, even though its module stays loaded and some slots are filled.
  bool dec_loaded = false, enc_loaded = false;
};

Libraries& Libs() {
  static Libraries* libs = new Libraries;  // lives for the process: never unloaded
  return *libs;
}

// Entry points come from a loaded module, or from a lookup function (a harness that links the
// library's code into itself).
struct Resolver {
  KQHandle module = nullptr;
  void* (*lookup)(const char*) = nullptr;
  // A lookup function takes precedence; the module handle is used only without one, so a Resolver
  // with a lookup can leave the module null.
  void* operator()(const char* name) const { return lookup ? lookup(name) : kqOSGetProcAddress(module, name); }
};

// Stores the result even when it is null, and reports whether the name was found. T has to match
// the library's real signature, as the cast checks nothing.
template <typename T>
bool Bind(const Resolver& r, const char* name, T* slot) {
  *slot = reinterpret_cast<T>(r(name));
  return *slot != nullptr;
}

void BindDecoder(const Resolver& r) {
  Libraries& l = Libs();
  DecoderEntries& e = l.dec;
  bool ok = Bind(r, "avcuGetDecVer", &e.GetDecVer);
  // The &= form still runs every later Bind after a miss, where && would stop at the first one and
  // leave the remaining slots untried.
  ok &= Bind(r, "avcuGetStreamInfo", &e.GetStreamInfo);
  ok &= Bind(r, "avcuOpenDecoder", &e.OpenDecoder);
  ok &= Bind(r, "avcuDecodeStream", &e.DecodeStream);
  ok &= Bind(r, "avcuResetDecoder", &e.ResetDecoder);
  ok &= Bind(r, "avcuCloseDecoder", &e.CloseDecoder);
  ok &= Bind(r, "avcuGetDecErrCode", &e.GetDecErrCode);
  ok &= Bind(r, "avcuSeekStream", &e.SeekStream);
  if (!ok) {
    LogError("the AVC-Ultra decoder library lacks entry points");
    return;
  }
  uint32_t version = 0;
  e.GetDecVer(&version);
  l.dec_loaded = true;
}

// Only the module loader's absolute folders are searched (MIROVANE_MODULE_PATH, then the library's own
// folder): never the working folder nor the system's search path.
KQHandle LoadModule(const char* name) {
  const std::string path = mvFindModule(name);
  return path.empty() ? nullptr : kqOSLoadLibrary(path.c_str(), 0);
}

// Bound once per process.
void LoadDecoder() {
  // The lambda also returns normally when the module is missing, so call_once counts it as done. A
  // failed load is thus final: a library installed later is not seen until the process restarts.
  std::call_once(Libs().dec_once, [] {
    Libraries& l = Libs();
    l.dec_module = LoadModule(kAvcuDecoderLibrary);
    if (l.dec_module) BindDecoder(Resolver{l.dec_module, nullptr});
  });
}

void LoadEncoder() {
  std::call_once(Libs().enc_once, [] {
    Libraries& l = Libs();
    l.enc_module = LoadModule(kAvcuEncoderLibrary);
    // Leaves enc_loaded false, which the constructor and Open report as a missing encoder.
    if (!l.enc_module) return;
    EncoderEntries& e = l.enc;
    const Resolver m{l.enc_module, nullptr};
    bool ok = Bind(m, "avcuGetEncVer", &e.GetEncVer);
    ok &= Bind(m, "avcuOpenEncoder", &e.OpenEncoder);
    ok &= Bind(m, "avcuGetParameterSet", &e.GetParameterSet);
    ok &= Bind(m, "avcuSetTC", &e.SetTC);
    ok &= Bind(m, "avcuSetVITC", &e.SetVITC);
    ok &= Bind(m, "avcuEncodeStream", &e.EncodeStream);
    ok &= Bind(m, "avcuGetEncErrCode", &e.GetEncErrCode);
    ok &= Bind(m, "avcuCloseEncoder", &e.CloseEncoder);
    ok &= Bind(m, "avcuSetIDR", &e.SetIDR);
    ok &= Bind(m, "avcuResetEncoder", &e.ResetEncoder);
    if (!ok) {
      LogError("the AVC-Ultra encoder library lacks entry points");
      return;
    }
    uint32_t version = 0;
    e.GetEncVer(&version);
    l.enc_loaded = true;
  });
}

bool DecoderLoaded() { return Libs().dec_loaded; }

}  // namespace

// Has an effect only before anything else has bound the decoder, since it shares dec_once with
// LoadDecoder. Called later, it ignores the lookup and returns the outcome of the earlier binding.
bool AvciUseDecoderEntryPoints(void* (*lookup)(const char* name)) {
  std::call_once(Libs().dec_once, [lookup] { BindDecoder(Resolver{nullptr, lookup}); });
  return Libs().dec_loaded;
}

namespace {
bool EncoderLoaded() { return Libs().enc_loaded; }

// Reads a setting. When the read fails, the default is written to the store and saved, so that the
// setting appears there for a user to edit; v is set back first because the failed read may have
// changed it.
uint32_t ConfigValue(const char* name, uint32_t default_value) {
  uint32_t v = default_value;
  if (kqCFGValueDword(kKQConfigRoot, kSettingsKey, name, &v, 0) != 0) {
    v = default_value;
    kqCFGValueDword(kKQConfigRoot, kSettingsKey, name, &v, 1);
    kqCFGSave(kKQConfigRoot, 0, 0);
  }
  return v;
}

// At least 1, even if the system reports no count. SetItem uses it as the upper bound of a clamp
// that starts at 0, and OpenDecoder as a thread count.
uint32_t Processors() { return std::max<uint32_t>(1, kqOSGetNumCpu(0)); }

}  // namespace

// --- Tables ---

bool CAVCI4KCodec::Accepts(uint32_t f, bool compress) {
  // These four work in both directions; the list below is for compression only, so a decoder
  // instance for "ai12" is refused.
  if (In(f, {"avLT", "avc4", "xi30", "xi48"})) return true;
  if (!compress) return false;
  return In(f, {"AVxa", "ai12", "ai13", "ai15", "ai16", "ai1p", "ai1q", "ai22", "ai23", "ai25", "ai26", "ai2p",
                "ai2q"});
}

// Gives the class handed to the encoder. "avc4" names none, so the picture decides: 2160 lines or
// more give 300, fewer give 100. The height must be the magnitude, as OpenEncoder passes it, since
// a bottom-up -2160 would land on 100. A FOURCC outside the lists gives 0.
uint32_t CAVCI4KCodec::ClassOf(uint32_t f, int height) {
  if (In(f, {"ai12", "ai13", "ai15", "ai16", "ai1p", "ai1q", "avLT"})) return 100;
  if (In(f, {"ai22", "ai23", "ai25", "ai26", "ai2p", "ai2q"})) return 200;
  if (In(f, {"xi30"})) return 300;
  if (In(f, {"xi48"})) return 480;
  if (In(f, {"avc4"})) return height >= 2160 ? 300 : 100;
  return 0;
}

// Maps format, size, whole rate and scan mode to the encoder library's format code; 0 means no
// match, and OpenEncoder then fails. The rate is the truncated quotient, so 30000/1001 arrives as
// 29 and 24000/1001 as 23, which is why both neighbours are tested together.
uint32_t CAVCI4KCodec::EncoderFormatCode(uint32_t f, int w, int h, uint32_t rate, uint32_t field_mode) {
  const bool r24 = rate == 23 || rate == 24, r25 = rate == 25, r30 = rate == 29 || rate == 30, r50 = rate == 50,
             r60 = rate == 59 || rate == 60, r100 = rate == 100, r120 = rate == 119 || rate == 120;
  // The 720-line codes are a base for the format plus an offset for the rate, whatever the scan
  // mode. "ai1p" at rate 59 gives 40 + 0 = 40, and "ai2p" at rate 50 gives 72 + 1 = 73.
  if (h == 720 && (w == 1280 || w == 960)) {
    const uint32_t base = In(f, {"ai5p"}) ? 8 : In(f, {"ai1p", "ai16"}) ? 40 : 72;
    if (r24) return base + 2;
    if (r25) return base + 5;
    if (r30) return base + 3;
    if (r50) return base + 1;
    if (r60) return base + 0;
    if (r100) return base + 6;
    if (r120) return base + 4;
    return 0;
  }
  // In this scan mode 25 and 50 share one code, and so do 30 and 60, so the rate may count frames
  // or fields: "ai15" gives 34 for both 25 and 50.
  if (w == 1920 && h == 1080 && field_mode == 0x10000000) {
    if (r24) return In(f, {"ai55"}) ? 5 : In(f, {"ai15", "ai16"}) ? 37 : 69;
    if (r25 || r50) return In(f, {"ai55"}) ? 2 : In(f, {"ai15", "ai16"}) ? 34 : 66;
    if (r30 || r60) return In(f, {"ai56"}) ? 1 : In(f, {"ai16"}) ? 33 : 65;
    return 0;
  }
  // In this scan mode, which Open sets for the progressive formats, 25 and 50 are different codes:
  // "ai12" gives 36 at 25 and 39 at 50.
  if (w == 1920 && h == 1080 && field_mode == 0x20000000) {
    if (r24) return In(f, {"ai52"}) ? 5 : In(f, {"ai12", "ai16"}) ? 37 : 69;
    if (r25) return In(f, {"ai52"}) ? 4 : In(f, {"ai12", "ai16"}) ? 36 : 68;
    if (r30) return In(f, {"ai53"}) ? 3 : In(f, {"ai13", "ai16"}) ? 35 : 67;
    if (r50) return In(f, {"ai52"}) ? 7 : In(f, {"ai12", "ai16"}) ? 39 : 71;
    if (r60) return In(f, {"ai53"}) ? 6 : In(f, {"ai13", "ai16"}) ? 38 : 70;
    return 0;
  }
  struct Row {
    int w, h;
    uint32_t c24, c25, c30, c50, c60;
  };
  static const Row kRows[] = {{2048, 1080, 131, 132, 130, 129, 128},
                              {3840, 2160, 155, 156, 154, 151, 150},
                              {4096, 2160, 144, 146, 145, 149, 148}};
  // These sizes depend on neither the FOURCC nor the scan mode; the class reaches the encoder
  // separately, through avc_class. 3840x2160 at rate 59 gives 150. Rates of 100 and 120 have no
  // column and give 0.
  for (const Row& r : kRows)
    if (r.w == w && r.h == h) return r24 ? r.c24 : r25 ? r.c25 : r30 ? r.c30 : r50 ? r.c50 : r60 ? r.c60 : 0;
  return 0;
}

// Codes start at 1, so code 3 reads entry 2. 0 and anything above 15 give the fallback text.
const char* CAVCI4KCodec::DecoderErrorText(uint32_t code) {
  static const char* const kTexts[] = {
      "avcuErrNoErrQuickSeekOn", "avcuErrNoErrNeedReset", "avcuErrUnsupportedPixFmt", "avcuErrUnsupportedProc",
      "avcuErrMemAlloc",         "avcuErrInvalidPtr",     "avcuErrInvalidSourceSize", "avcuErrSPSNotFound",
      "avcuErrPPSNotFound",      "avcuErrNotSupported",   "avcuErrFailToReset",       "avcuErrTimeout Closing Codec",
      "avcuErrUnexpectedSEI",    "avcuErrNotImplemented", "avcuErrUnspecified"};
  return code >= 1 && code <= 15 ? kTexts[code - 1] : "Unknown Error";
}

// Returns a static string except for code 15, which is formatted into the caller's buffer; the
// result is therefore valid only as long as that buffer. Codes outside 2 to 15 give an empty
// string, not null. The numbering is separate from the decoder's: here 2 is the first entry.
const char* CAVCI4KCodec::EncoderErrorText(uint32_t code, char* buffer, size_t size) {
  static const char* const kTexts[] = {"Need Reset",         "Unsupported Pixel Format", "Unsupported Proc",
                                       "Error Memory Allocation", "Invalid Pointer",   "Invalid Source Size",
                                       "SPS not Found",      "PPS not Found",            "Not Supported",
                                       "Fail to Reset",      "Error Timeout",            "Unexpected SEI",
                                       "Not Implemented"};
  if (code >= 2 && code <= 14) return kTexts[code - 2];
  if (code == 15) {
    std::snprintf(buffer, size, "Unspecified Error %08X", code);
    return buffer;
  }
  return "";
}

// Decides whether an encode error fails the frame. With 0, as for code 2 (a needed reset) or 13
// (an unexpected SEI), Compress logs the text and goes on to use what the library returned.
int32_t CAVCI4KCodec::EncoderErrorVerdict(uint32_t code) {
  switch (code) {
    case 3: case 5: case 6: case 7: case 8: case 9: case 10: case 12: case 14: case 15: return -1;
    default: return 0;
  }
}

// --- Construction, Open, Close ---

CAVCI4KCodec::CAVCI4KCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  const bool compress = (flags & kCompressFlag) != 0;
  // Each direction can be switched off by setting its value to 0; creation then fails, just as it
  // does for a FOURCC that is not accepted.
  const uint32_t use_enc = ConfigValue("UsePanasonicEnc", 1);
  const uint32_t use_dec = ConfigValue("UsePanasonicDec", 1);
  max_cpus_ = ConfigValue("MaxCPUS", 8);
  private_.header_size = 40;
  private_.bit_count = 24;
  *status = 0;
  if ((compress && use_enc == 0) || (!compress && use_dec == 0) || !Accepts(fourcc, compress)) {
    *status = kCodecFail;
    return;
  }
  // Defaults until SetItem gives the real size.
  width_ = 1920;
  height_ = 1080;
  if (compress) LoadEncoder();
  else LoadDecoder();
  // Either library is enough to pass here, since the flags belong to the process and may come from
  // another instance. Open makes the strict test for the direction it is given.
  if (!DecoderLoaded() && !EncoderLoaded()) {
    ErrOut("AVCi-Panasonic no dll's are found");
    *status = kCodecFail;
    return;
  }
  ErrOut(DecoderLoaded() ? "Using Panasonic 4k decode" : "Using Panasonic 4k encode");
}

// Covers an instance destroyed without Close. After Close the handles are null, so nothing is
// closed twice.
CAVCI4KCodec::~CAVCI4KCodec() {
  if (threaded_) ThreadedCodecClose(threaded_);
  CloseDecoder();
  CloseEncoder();
}

uint32_t CAVCI4KCodec::Open(uint8_t compress) {
  CCodec::Open(compress);
  KQLock guard(&lock_);
  const uint32_t f = fourcc_;
  // The scan mode used by EncoderFormatCode. Formats outside this list keep the value the member
  // already has.
  if (In(f, {"ai12", "ai13", "ai1p", "ai1q", "ai22", "ai23", "ai2p", "ai2q", "ai52", "ai53", "ai5p", "ai5q", "avc4",
             "xi30", "xi48"}))
    field_mode_ = 0x20000000;
  if (!In(f, {"AVin", "ai12", "ai13", "ai15", "ai16", "ai1p", "ai1q", "ai22", "ai23", "ai25", "ai26", "ai2p", "ai2q",
              "ai52", "ai53", "ai55", "ai56", "ai5p", "ai5q", "avLT", "avc4", "xi30", "xi48"}))
    return kCodecFail;
  // A default of 29.97 Hz, so that the whole rate is 29 if the host sets none. Opening again
  // discards a rate set earlier, so the rate items have to follow Open.
  rate_numerator_ = 30000;
  rate_denominator_ = 1001;
  bit_count_ = 24;
  requested_threads_ = 0;
  if (compress && !EncoderLoaded()) {
    ErrOut("AVCi-Panasonic no encoder found");
    return kCodecFail;
  }
  if (!compress && !DecoderLoaded()) {
    ErrOut("AVCi-Panasonic no decoder found");
    return kCodecFail;
  }
  ErrOut("\nCodec:%c%c%c%c-%c-AVCi4k ", char(f), char(f >> 8), char(f >> 16), char(f >> 24), compress ? 'C' : 'D');
  return 0;
}

// Can be called with no decoder open. The handle is cleared so that the library does not get it
// twice, and engine_open_ is cleared only in a decoding instance, because the flag serves both
// directions. Decompress relies on that to reopen the engine on a later frame.
void CAVCI4KCodec::CloseDecoder() {
  if (decoder_ && Libs().dec.CloseDecoder) Libs().dec.CloseDecoder(decoder_);
  decoder_ = nullptr;
  if (decompress_) engine_open_ = false;
}

void CAVCI4KCodec::CloseEncoder() {
  if (encoder_ && Libs().enc.CloseEncoder) Libs().enc.CloseEncoder(encoder_);
  encoder_ = nullptr;
  if (!decompress_) engine_open_ = false;
}

// Returns the instance to the state before its first frame: the next Convert opens a new engine
// from the settings then in force. The base class is closed before the lock is taken.
uint32_t CAVCI4KCodec::Close() {
  CCodec::Close();
  KQLock guard(&lock_);
  if (threaded_) ThreadedCodecClose(threaded_);
  threaded_ = nullptr;
  CloseDecoder();
  CloseEncoder();
  engine_open_ = false;
  sps_.clear();
  pps_.clear();
  accumulated_ = 0;
  return 0;
}

// --- Items and settings ---

uint64_t CAVCI4KCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  switch (item) {
    // Widened with its sign first, so a negative height comes back intact when the caller reads
    // the item as a signed 64-bit number.
    case 2: return uint64_t(int64_t(height_));
    case 3: return uint64_t(int64_t(width_));
    case 4: return bit_count_;
    // All bits set marks an unknown item, since 0 could be a real value.
    default: return ~uint64_t(0);
  }
}

// Changes the members only: an engine that is already open keeps its size, rate and threads until
// Close. When compressing, sizes are forced to ones the format can code, so a host should read
// them back with GetItem.
uint32_t CAVCI4KCodec::SetItem(uint32_t item, int64_t value) {
  KQLock guard(&lock_);
  const bool compress = (factory_flags_ & kCompressFlag) != 0;
  const uint32_t f = fourcc_;
  const bool lines720 = In(f, {"ai1p", "ai1q", "ai2p", "ai2q", "ai5p", "ai5q"});
  const bool lines1080 = In(f, {"ai12", "ai13", "ai15", "ai16", "ai22", "ai23", "ai25", "ai26", "ai52", "ai53",
                                "ai55", "ai56"});
  const bool uhd = In(f, {"avc4", "xi30", "xi48"});
  switch (item) {
    case 0:
      rate_denominator_ = uint64_t(value);
      return 0;
    case 1:
      rate_numerator_ = uint32_t(value);
      return 0;
    case 2: {
      int64_t h = value;
      // Takes padded or full-raster line counts as 1080, for example the 1088 lines of whole
      // macroblocks or 1125 total lines.
      if (h >= 1080 && h <= 1125) h = 1080;
      if (compress) {
        if (lines720) h = 720;
        else if (lines1080) h = 1080;
        else if (uhd) h = value >= 2160 ? 2160 : value < 1080 ? 720 : 1080;
      }
      height_ = int32_t(h);
      return 0;
    }
    case 3: {
      int64_t w = value;
      if (compress) {
        // Fixed by the FOURCC whatever the host asks for. The 2K/4K formats round down to a width
        // they know: 4000 becomes 3840, and anything below 3840 becomes 2048.
        if (lines720) w = 1280;
        else if (lines1080) w = 1920;
        else if (uhd) w = value >= 4096 ? 4096 : value >= 3840 ? 3840 : 2048;
      } else if (w == 1920 || w == 1440) {
        if (In(f, {"ai12", "ai13", "ai15", "ai16", "ai1p", "ai1q"})) w = 1920;
        else if (In(f, {"ai52", "ai53", "ai55", "ai56", "ai5p", "ai5q"})) w = 1440;
      } else if (w == 1280 || w == 960) {
        if (In(f, {"ai12", "ai13", "ai15", "ai16", "ai1p", "ai1q"})) w = 1280;
        else if (In(f, {"ai52", "ai53", "ai55", "ai56", "ai5p", "ai5q"})) w = 960;
      }
      width_ = int32_t(w);
      return 0;
    }
    case 4:
      bit_count_ = 16;
      return 0;
    case 18:
      // 0 means no request. Larger values are cut to the processor count and negative ones to 0.
      requested_threads_ = uint32_t(std::clamp<int64_t>(value, 0, Processors()));
      return 0;
    default:
      return kCodecFail;
  }
}

// Returns the colour space in force, not a status: an unknown code changes nothing and the former
// one comes back, so the caller has to compare. Both UYVY spellings are stored as k2vuy, which
// lets the conversions test a single code. Set it before the first frame, because OpenDecoder
// chooses the library's pixel format and picture_bytes_ from it.
uint32_t CAVCI4KCodec::SetColorSpace(uint32_t c) {
  KQLock guard(&lock_);
  if (c == kYuy2) {
    colour_space_ = kYuy2;
  } else if (c == k2vuy || c == kUyvy) {
    colour_space_ = k2vuy;
  } else if (c == kV210) {
    colour_space_ = kV210;
  } else if (Is16BitRgb(c)) {
    colour_space_ = c;
    rgb_order_ = c == kBG64 || c == kBG48 ? kRgb16OrderBgr : c == kAB64 ? kRgb16OrderAbgr
                 : c == kAR64               ? kRgb16OrderArgb
                                            : kRgb16OrderRgb;
    rgb_bits_ = c == kBG48 || c == kRG48 ? 48 : 64;
  } else if (c == 0) {
    colour_space_ = 0;
  }
  return colour_space_;
}

// Called with null data it is a size query, and the size is 0 for a decoder, which has no block to
// give. The avcC box in config comes from BuildConfigRecord, so it is there only after the first
// frame has opened the encoder.
uint32_t CAVCI4KCodec::GetPrivateData(void* data, uint32_t* size) {
  KQLock guard(&lock_);
  if (!data) {
    if (!size) return kCodecFail;
    *size = decompress_ || !(factory_flags_ & kCompressFlag) ? 0 : uint32_t(sizeof(QLXVIDEO));
    return 0x2000000u;
  }
  // The block is the caller's: never written past the size it gives.
  if (!size || *size < sizeof(QLXVIDEO)) return 0xFFFFFFFEu;
  private_.width = width_;
  private_.height = height_;
  private_.bit_count = 24;
  auto* b = static_cast<QLXVIDEO*>(data);
  std::memcpy(b->config, private_.config, sizeof b->config);
  b->fourcc = fourcc_;
  b->fourcc2 = fourcc_;
  b->header_size = private_.header_size;
  b->width = private_.width;
  b->height = private_.height;
  b->bit_count = private_.bit_count;
  // Keeps the caller's other flag bits, clears bits 24, 26 and 27 and sets bit 25. The field is
  // read before it is written, so the caller must have initialised it.
  b->flags = (b->flags & 0xF2FFFFFFu) | 0x02000000u;
  return 0;
}

// Each refusal has its own code: 0xFFFFFFFE for a block that is too small, 0xFFFFFFFD for one too
// large, 0xFFFFFFFC when flag bit 24 is not set. Null data asks for the size.
uint32_t CAVCI4KCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data) {
    if (size) *size = sizeof(QLXVIDEO);
    return 0x3000000u;
  }
  if (!size) return kCodecFail;
  if (*size < sizeof(QLXVIDEO)) return 0xFFFFFFFEu;
  if (*size > sizeof(QLXVIDEO)) return 0xFFFFFFFDu;
  QLXVIDEO block;
  // Copied out so that the flags are read from an aligned structure, whatever the alignment of the
  // caller's pointer.
  std::memcpy(&block, data, sizeof block);
  if (!(block.flags & 0x01000000u)) return 0xFFFFFFFCu;
  return 0;
}

// --- Conversion ---

uint32_t CAVCI4KCodec::Matrix(const DFRAME* d) const {
  // Three sources, the later one winning: the picture size, then BT.709 when the top bit of flags_
  // is set, then the matrix tagged on the frame itself. A null frame skips the last.
  uint32_t m = GetMatrixBySize(width_, std::abs(height_), kMatrixBySizeUhdIs2020);
  if (flags_ & 0x80000000u) m = kMatrixBT709;
  if (d && d->field_flags == kMtrxTag) m = d->field2_offset;
  return m;
}

// Appends up to two pieces to the bytes waiting for the decoder. accumulated_ is the valid length,
// while the vector may be longer and does not shrink. The sum is taken in 64 bits so that it
// cannot wrap before the limit test, and on false nothing has changed.
bool CAVCI4KCodec::Accumulate(const uint8_t* a, uint32_t a_len, const uint8_t* b, uint32_t b_len) {
  const uint64_t need = uint64_t(accumulated_) + a_len + b_len;
  if (need > 0x7FFFFFFFu) return false;
  // Grows in steps of 16384 bytes to save reallocations: a need of 20000 gives 32768. Resizing
  // keeps the bytes already queued.
  if (accumulation_.size() < need) accumulation_.resize(size_t((need + 16383) / 16384 * 16384));
  if (a_len) std::memcpy(accumulation_.data() + accumulated_, a, a_len);
  if (b_len) std::memcpy(accumulation_.data() + accumulated_ + a_len, b, b_len);
  accumulated_ = uint32_t(need);
  return true;
}

uint32_t CAVCI4KCodec::Convert(DFRAME* source, DFRAME* destination) {
  if (!source || !destination) return kCodecFail;
  const uint32_t start = vsyncGetCurMs();
  uint32_t result;
  // Keeps exceptions, such as a failed allocation of a temporary picture, from reaching the host;
  // they become an ordinary failure code.
  try {
    result = decompress_ ? Decompress(source, destination) : Compress(source, destination);
  } catch (...) {
    LogError(decompress_ ? "exception-avcicodec4k-decode " : "exception-avcicodec4k-encode ");
    result = kCodecFail;
  }
  // Applied after either path and on failure too, on top of the flags Compress wrote: bits 28 and
  // 17 end up set, bits 29 and 16 clear.
  destination->flags = (destination->flags & 0xDFFEFFFFu) | 0x10020000u;
  const uint32_t ms = vsyncGetCurMs() - start;
  // Only frames numbered below 10 are reported, and only from 31 ms, so a slow start shows without
  // filling the log.
  if (source->header.frame_number < 10 && ms >= 31) ErrOut("\nCAVCI4KCodec Convert Ms %d", int(ms));
  return result;
}

// Reads the stream's parameters, chooses the library's output format and opens the decoder. If the
// frame has no parameter sets, a stored header for the format stays queued in the accumulation
// buffer, and Decompress then appends the same frame behind it. On failure the queue is emptied
// and engine_open_ stays false, so the next frame tries again.
uint32_t CAVCI4KCodec::OpenDecoder(const uint8_t* data, uint32_t length) {
  const DecoderEntries& e = Libs().dec;
  dec_params_ = AvcuDecParams{};
  AvcuStream info{nullptr, data, length};
  // Both must be cleared: a header left from an earlier stream would otherwise go in front of this
  // one.
  refeed_length_ = 0;
  accumulated_ = 0;
  if (e.GetStreamInfo(&info, &dec_params_) != 0) {
    // A frame without parameter sets: the stored header of the format goes in front of it.
    uint32_t f = fourcc_;
    const uint32_t rate = rate_denominator_ ? uint32_t(rate_numerator_ / rate_denominator_) : 0;
    if (In(f, {"avin", "AVin"})) {
      const bool r25 = rate == 25 || rate == 50, r30 = rate == 29 || rate == 30 || rate == 59 || rate == 60;
      if (std::abs(private_.height) == 720) f = r25 ? MvFourcc("ai1q") : r30 ? MvFourcc("ai1p") : f;
      else if (std::abs(private_.height) == 1080) f = r25 ? MvFourcc("ai12") : r30 ? MvFourcc("ai16") : f;
    }
    const uint32_t h = uint32_t(std::abs(private_.height ? private_.height : height_));
    const uint32_t w = uint32_t(private_.width ? private_.width : width_);
    if (avciGetHeader(f, rate, h, w, header_) != 0) {
      // Header and data are put together in the accumulation buffer: the host's frame is never written.
      if (!Accumulate(header_, kHeaderBytes, nullptr, 0)) return kCodecFail;
      // Remembered so that Decompress can queue the header again after each decoder reset.
      refeed_length_ = kHeaderBytes;
      // This copy serves only the second parameter query; what gets decoded is the accumulation
      // buffer.
      std::vector<uint8_t> joined(header_, header_ + kHeaderBytes);
      joined.insert(joined.end(), data, data + length);
      AvcuStream again{nullptr, joined.data(), uint32_t(joined.size())};
      dec_params_ = AvcuDecParams{};
      if (e.GetStreamInfo(&again, &dec_params_) != 0) {
        accumulated_ = 0;
        LogError("Unable to get parameters 4k decoder");
        return kCodecFail;
      }
    } else {
      LogError("Unable to get parameters 4k decoder");
      return kCodecFail;
    }
  }
  const int w = width_, h = std::abs(height_);
  const uint32_t c = colour_space_;
  // pixel is what the library is asked to write, picture_bytes_ what the host's picture takes; the
  // two differ when a conversion follows. A 48-bit host at 1920x1080 needs 1920 * 1080 * 6 =
  // 12441600 bytes, although the library writes 8 bytes per pixel.
  uint32_t pixel;
  if (c == kBG64 || c == kAB64 || c == kAR64 || c == kRG64 || c == kRGBf || c == kBGRf) {
    pixel = kAvcuPixB64a, picture_bytes_ = uint64_t(w) * h * 8;
  } else if (c == kRG48 || c == kBG48) {
    pixel = kAvcuPixB64a, picture_bytes_ = uint64_t(w) * h * 6;
  } else if (c == 0) {
    pixel = kAvcuPixB64a, picture_bytes_ = uint64_t(w) * h * 4;
  } else if (c == kYuy2 || c == k2vuy) {
    pixel = kAvcuPixUyvy, picture_bytes_ = uint64_t(PixconvRowBytes422_8(w)) * h;
  } else {
    pixel = kAvcuPixV210, picture_bytes_ = uint64_t(PixconvV210Pitch(w)) * h;
  }
  // Capped at 16 before it is narrowed to the structure's single byte.
  dec_params_.threads = uint8_t(std::min<uint32_t>(Processors(), 16));
  dec_params_.pixel_fourcc = pixel;
  dec_params_.zero = 0;
  dec_params_.timeout_ms = 5000;
  uint32_t r = e.OpenDecoder(&dec_params_, &decoder_);
  // The library may refuse a pixel format for this stream, and v210 is then tried once. The choice
  // stays in dec_params_.pixel_fourcc, from which Decompress picks the conversion, so
  // picture_bytes_ needs no change.
  if (r == kAvcuOpenUnsupportedPixFmt && (pixel == kAvcuPixB64a || pixel == kAvcuPixUyvy)) {
    dec_params_.pixel_fourcc = kAvcuPixV210;
    r = e.OpenDecoder(&dec_params_, &decoder_);
  }
  if (r == kAvcuOpenUnsupportedPixFmt) {
    CloseDecoder();
    accumulated_ = 0;
    return kCodecFail;
  }
  if (r != 0) {
    decoder_ = nullptr;
    accumulated_ = 0;
    LogError("Unable to open 4k decoder");
    return kCodecFail;
  }
  engine_open_ = true;
  return 0;
}

// Opens or resets the decoder as needed, decodes one frame and converts the picture to the host's
// format. A return of 0 with data_length 0 means that no picture came out yet, which is not an
// error.
uint32_t CAVCI4KCodec::Decompress(DFRAME* src, DFRAME* dst) {
  const DecoderEntries& e = Libs().dec;
  if (!DecoderLoaded() || !dst->buffer) return kCodecFail;
  // Limited to the buffer's real size, whatever length the frame claims; a null buffer counts as
  // empty input.
  const uint32_t length = src->buffer ? std::min(src->data_length, src->buffer_size) : 0;
  const int32_t frame_number = int32_t(src->header.frame_number);
  if (!engine_open_) {
    // An empty frame cannot open a decoder, and there is nothing to flush yet.
    if (length == 0) {
      dst->data_length = 0;
      return 0;
    }
    if (OpenDecoder(src->buffer, length) != 0) return kCodecFail;
  } else if (frame_number != last_frame_number_ + 1 || (last_status_ & 4)) {
    // Reached when the frame number does not follow the last one, or when bit 2 of the last status
    // was set. After frame 11, frame 15 is not 12, so the decoder's state belongs to another place
    // in the stream and is reset. If the reset fails, the decoder is closed and reopened from this
    // frame.
    if (e.ResetDecoder(decoder_) != 0) {
      CloseDecoder();
      engine_open_ = false;
    }
    // Bytes queued before the jump are dropped, then the stored header goes in again, so that the
    // reset decoder sees parameter sets before the frame.
    accumulated_ = 0;
    if (refeed_length_) Accumulate(header_, refeed_length_, nullptr, 0);
    ResetSavedHeaders(1);
    last_status_ = 2;
    if (!engine_open_) {
      if (length == 0 || OpenDecoder(src->buffer, length) != 0) return kCodecFail;
    }
  }
  last_frame_number_ = frame_number;
  const int w = width_, h = std::abs(height_);
  const uint32_t host = colour_space_, out = dec_params_.pixel_fourcc;
  // The destination must hold the whole picture before anything is written.
  if (picture_bytes_ == 0 || dst->buffer_size < picture_bytes_) {
    LogError("the destination frame is smaller than its picture");
    accumulated_ = 0;
    return kCodecFail;
  }
  // Library and host formats agree, so the library writes straight into the host's buffer and no
  // conversion runs.
  const bool straight = (out == kAvcuPixV210 && host == kV210) || (out == kAvcuPixUyvy && host == k2vuy);
  std::vector<uint8_t> temp;
  uint8_t* target = dst->buffer;
  uint32_t target_size = dst->buffer_size;
  // The library's row size, not the host's. It is given to the library and used again as the
  // source pitch of the conversion, so both must come from this value.
  int64_t out_row = out == kAvcuPixV210 ? PixconvV210Pitch(w) : out == kAvcuPixUyvy ? PixconvRowBytes422_8(w) : int64_t(w) * 8;
  if (!straight) {
    temp.resize(size_t(out_row * h + 4096));
    target = temp.data();
    target_size = uint32_t(temp.size());
  }
  AvcuDecOutput output{target, target_size, uint32_t(out_row), 0, 0, 0, 0, 0};
  uint32_t status;
  if (length && accumulated_ == 0) {
    // Nothing to put in front: the library reads the host's frame where it lies (it never writes it).
    AvcuStream stream{decoder_, src->buffer, length};
    status = e.DecodeStream(&stream, &output);
  } else if (length) {
    // The stored header is already queued, so the frame goes behind it and both are decoded as one
    // stream. The queue is then emptied, and later frames take the direct path above.
    if (!Accumulate(src->buffer, length, nullptr, 0)) return kCodecFail;
    AvcuStream stream{decoder_, accumulation_.data(), accumulated_};
    status = e.DecodeStream(&stream, &output);
    accumulated_ = 0;
  } else {
    // With no input the library is still called, so that it can hand over a picture it is holding.
    AvcuStream stream{decoder_, nullptr, 0};
    status = e.DecodeStream(&stream, &output);
  }
  last_status_ = status;
  bool failed = false;
  // Bit 15 marks an error, whose code is fetched separately. The first group fails the frame and
  // keeps the decoder; 12 and 15 close it, so the next frame opens a new one. The remaining codes
  // fall through to the test of bit 0, since a picture may still have been produced.
  if (status & 0x8000) {
    const uint32_t code = e.GetDecErrCode(decoder_);
    ErrOut("%s", DecoderErrorText(code));
    switch (code) {
      case 3: case 4: case 5: case 6: case 7: case 8: case 11: case 14:
        dst->data_length = 0;
        return kCodecFail;
      case 12:
        CloseDecoder();
        last_status_ = 2;
        dst->data_length = 0;
        return kCodecFail;
      case 15:
        CloseDecoder();
        last_status_ = 2;
        failed = true;
        break;
      default: break;
    }
  } else if ((status & 3) == 2) {
    // Bit 1 without bit 0: the input was taken but no picture is ready. The frame succeeds with no
    // data.
    ErrOut("No avci4k video Output frame %d", frame_number);
    dst->data_length = 0;
    return 0;
  }
  // An unspecified error closed the decoder; a picture it still gave is converted.
  if (!(status & 1)) {
    dst->data_length = 0;
    return failed ? kCodecFail : 0;
  }
  failed = false;
  // A picture of another size than the codec's is not this stream's.
  if (output.width != w || output.height != h) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecAVCI4K): decoded %dx%d, the codec is %dx%d\n", output.width,
              output.height, w, h);
    dst->data_length = 0;
    return kCodecFail;
  }
  const uint32_t matrix = Matrix(dst);
  const int src_row = int(out_row);
  int c = 0;
  const char* unsupported = nullptr;
  if (straight) {
    c = 0;
  } else if ((host == k2vuy || host == kYuy2) && out == kAvcuPixV210) {
    c = host == kYuy2 ? cycbcr_012v_to_yuy2(dst->buffer, target, w, h, int(PixconvRowBytes422_8(w)), src_row)
                      : cycbcr_012v_to_uyvy(dst->buffer, target, w, h, int(PixconvRowBytes422_8(w)), src_row);
  } else if (host == kYuy2 && out == kAvcuPixUyvy) {
    c = cycbcr_uyvy_to_yuy2(dst->buffer, target, w, h, int(PixconvRowBytes422_8(w)), src_row);
  } else if (Is16BitRgb(host) && out == kAvcuPixV210) {
    c = cycbcr_v210ToRGBInt16Order(dst->buffer, target, w, h, w * int(rgb_bits_ / 8), src_row, matrix & ~1u,
                                   rgb_order_, rgb_bits_);
  } else if (Is16BitRgb(host) && out == kAvcuPixB64a) {
    // The threaded service repacks; one call on this thread when it cannot be opened.
    if (!threaded_) threaded_ = ThreadedCodecOpen();
    const int dst_row = w * int(rgb_bits_ / 8);
    if (threaded_) {
      const uint32_t n = ThreadedCodecConvert(threaded_, 0x62363461, 0, dst->buffer, dst_row,
                                              reinterpret_cast<const uint64_t*>(target), src_row, uint32_t(w),
                                              uint32_t(h), matrix, rgb_order_, rgb_bits_);
      // The service returns the number of bytes it wrote, and anything but the whole picture is a
      // failure: 1920x1080 at 48 bits must give 11520 * 1080 = 12441600.
      c = n == uint32_t(dst_row) * uint32_t(h) ? 0 : -1;
    } else {
      c = ccnvt_b64a_rgb16(dst->buffer, dst_row, target, src_row, w, h, rgb_order_, rgb_bits_);
    }
  } else if (host == kRGBf || host == kBGRf) {
    unsupported = "avciCodec4K b54a to rgb float not supported";
  } else if (host == 0) {
    if (out == kAvcuPixV210) c = cycbcr_012v_to_rgb32(dst->buffer, target, w, h, w * 4, src_row, matrix, 0);
    else if (out == kAvcuPixB64a) c = ccnvt_argb64_rgba32(dst->buffer, w * 4, target, src_row, w, h);
    else c = cycbcr_uyvy_to_rgb32(dst->buffer, target, w, h, w * 4, src_row, matrix, 0);
  } else if (host == kV210 && out == kAvcuPixB64a) {
    unsupported = "avciCodec4K b64a to v210 not supported";
  } else if ((host == k2vuy || host == kYuy2) && out == kAvcuPixB64a) {
    unsupported = "avciCodec4K b64a to uyvy not supported";
  } else if (Is16BitRgb(host) && out == kAvcuPixUyvy) {
    unsupported = "avciCodec4K uyvy to rgb16 not supported";
  } else {
    unsupported = "avciCodec4K yv12 to v210 not supported";
  }
  // A pair nothing converts fails the frame: nothing was written.
  if (unsupported) {
    ErrOut("%s", unsupported);
    dst->data_length = 0;
    return kCodecFail;
  }
  if (c != 0) {
    LogError("the decoded picture could not be converted");
    dst->data_length = 0;
    return kCodecFail;
  }
  // The host's picture size from OpenDecoder, not the number of bytes the library wrote, which may
  // be in another format.
  dst->data_length = uint32_t(picture_bytes_);
  dst->header.span = 0;
  return failed ? kCodecFail : 0;
}

void CAVCI4KCodec::BuildConfigRecord() {
  // The stored SPS and PPS of the header, and the avcC box of them (High-profile bytes included).
  sps_.clear();
  pps_.clear();
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(header_, kHeaderBytes)) {
    const int type = mvps::H264NalType(header_[u.offset]);
    // Only the first SPS and the first PPS are kept, without their start codes, because u.offset
    // points at the NAL header byte.
    if (type == 7 && sps_.empty()) sps_.assign(header_ + u.offset, header_ + u.offset + u.length);
    if (type == 8 && pps_.empty()) pps_.assign(header_ + u.offset, header_ + u.offset + u.length);
  }
  // Cleared first, with header_size back at its bare 40, so that an early return below leaves no
  // box from a previous encoder.
  std::memset(private_.config, 0, sizeof private_.config);
  private_.header_size = 40;
  if (sps_.empty()) return;
  const size_t n = mvps::WriteAvcc(sps_.data(), sps_.size(), pps_.data(), pps_.size(), true, private_.config + 8,
                                   sizeof private_.config - 8);
  if (!n) return;
  // The big-endian box size counts its own 8-byte head, which is why the record was written from
  // config + 8. A 60-byte record gives a box of 68 and a header_size of 108.
  const uint32_t box = uint32_t(n + 8);
  const uint8_t head[8] = {uint8_t(box >> 24), uint8_t(box >> 16), uint8_t(box >> 8), uint8_t(box), 'a', 'v', 'c', 'C'};
  std::memcpy(private_.config, head, 8);
  private_.header_size = box + 40;
}

// Opens the encoder for the current size, rate and format, fetches its parameter-set header and
// sets the starting time codes. It runs once per Close cycle, on the first frame compressed, and
// that frame's numbers seed the time codes.
uint32_t CAVCI4KCodec::OpenEncoder(DFRAME* src) {
  const EncoderEntries& e = Libs().enc;
  const uint32_t rate = rate_denominator_ ? uint32_t(rate_numerator_ / rate_denominator_) : 0;
  const int w = width_, h = std::abs(height_);
  const uint32_t code = EncoderFormatCode(fourcc_, w, h, rate, field_mode_);
  if (code == 0) {
    ErrOut("CAVCI4KCodec No suitable Encoder Found");
    return kCodecFail;
  }
  enc_params_ = AvcuEncParams{};
  // The larger of the configured and the requested count, so a request can only raise the setting:
  // 2 requested with 8 configured gives 8. Only when both are 0 does default_threads pass 4
  // instead.
  const uint32_t threads = std::max(max_cpus_, requested_threads_);
  enc_params_.threads = uint8_t(std::min<uint32_t>(threads, 255));
  enc_params_.format_code = code;
  enc_params_.default_threads = threads == 0 ? 4 : 0;
  enc_params_.one = 1;
  enc_params_.input_kind = kAvcuInputV210;
  enc_params_.avc_class = ClassOf(fourcc_, h);
  enc_params_.matrix = 1;
  const uint32_t r = e.OpenEncoder(&enc_params_, &encoder_);
  if (r != 0 || !encoder_) {
    char text[64];
    ErrOut("CAVCI4KCodec %s", EncoderErrorText(r, text, sizeof text));
    encoder_ = nullptr;
    return kCodecFail;
  }
  // Fills header_, which Compress copies in front of each frame and BuildConfigRecord takes apart,
  // so a failure here closes the encoder again.
  if (e.GetParameterSet(encoder_, header_) != 0) {
    CloseEncoder();
    LogError("no parameter-set header from the encoder");
    return kCodecFail;
  }
  BuildConfigRecord();
  engine_open_ = true;
  // The first frame's time code, as the encoder library's records.
  avcu::Format format;
  avcu::FormatOfCode(code, &format);
  // Drop-frame counting needs both a time-code mode that asks for it and a rate for which it is
  // defined.
  const bool drop = (timecode_mode_ == 4 || timecode_mode_ == 32) && mvtc::DropFrameRate(format.rate_num, format.rate_den);
  // The first pass sets the time code from frame_number, the second the VITC from frame_word. If
  // no text can be made, the digits stay 0.
  for (int which = 0; which < 2; ++which) {
    AvcuTimeCode tc{};
    tc.drop_frame = (rate == 29 || rate == 59) ? 1 : 0;
    char text[16];
    const uint32_t count = which == 0 ? src->header.frame_number : src->header.frame_word;
    if (mvtc::TimecodeText(count, format.rate_num, format.rate_den, drop, text, sizeof text)) {
      // "HH:MM:SS:FF" to frames, seconds, minutes, hours, tens before units.
      const int pos[8] = {9, 10, 6, 7, 3, 4, 0, 1};
      // "01:02:03:04" becomes 0,4, 0,3, 0,2, 0,1: frames first, hours last.
      for (int i = 0; i < 8; ++i) tc.digits[i] = uint8_t(text[pos[i]] - '0');
    }
    if (which == 0) e.SetTC(encoder_, &tc);
    else e.SetVITC(encoder_, &tc);
  }
  return 0;
}

// Checks both buffers, converts the picture to v210 if needed, and writes the header followed by
// the coded frame. The encoder opens before the size checks, so a frame refused by them leaves it
// open for the next.
uint32_t CAVCI4KCodec::Compress(DFRAME* src, DFRAME* dst) {
  const EncoderEntries& e = Libs().enc;
  if (!EncoderLoaded() || !src->buffer || !dst->buffer) return kCodecFail;
  const uint32_t host = colour_space_;
  // 16-bit RGB hosts have no conversion into the encoder's input.
  if (Is16BitRgb(host) || host == kRGBf || host == kBGRf) {
    LogError("16-bit RGB hosts cannot be compressed");
    return kCodecFail;
  }
  if (!engine_open_ && OpenEncoder(src) != 0) return kCodecFail;
  const int w = width_, h = std::abs(height_);
  if (dst->buffer_size <= kHeaderBytes) {
    LogError("the destination frame cannot hold the header");
    return kCodecFail;
  }
  const int64_t row = PixconvV210Pitch(w);
  const int64_t host_row = host == kV210 ? row : host == 0 ? int64_t(w) * 4 : PixconvRowBytes422_8(w);
  // A data_length of 0 is taken as not filled in, and the whole buffer counts instead.
  const uint32_t src_len = src->data_length ? std::min(src->data_length, src->buffer_size) : src->buffer_size;
  // Compared in 64 bits, so that a large picture cannot wrap round and pass.
  if (uint64_t(src_len) < uint64_t(host_row) * uint64_t(h)) {
    LogError("the source frame is smaller than its picture");
    return kCodecFail;
  }
  std::vector<uint8_t> temp;
  const uint8_t* picture = src->buffer;
  if (host != kV210) {
    temp.resize(size_t(row * h));
    int c;
    if (host == kYuy2) c = cycbcr_yuy2_to_012v(temp.data(), src->buffer, w, h, int(row), int(host_row));
    else if (host == k2vuy) c = cycbcr_uyvy_to_012v(temp.data(), src->buffer, w, h, int(row), int(host_row));
    else c = cycbcr_RGB32_to_012v(temp.data(), src->buffer, w, h, int(row), int(host_row), kMatrixBT709, 0);
    if (c != 0) return kCodecFail;
    picture = temp.data();
  }
  std::memcpy(dst->buffer, header_, kHeaderBytes);
  AvcuEncInput input{encoder_, picture, enc_params_.input_kind, uint32_t(row)};
  AvcuEncOutput output{};
  // The library gets only the room after the header; the check against kHeaderBytes above keeps
  // the subtraction from wrapping below zero.
  output.buffer = dst->buffer + kHeaderBytes;
  output.buffer_size = dst->buffer_size - kHeaderBytes;
  const uint32_t status = e.EncodeStream(&input, &output);
  if (status & 0x8000) {
    const uint32_t code = e.GetEncErrCode(encoder_);
    char text[64];
    ErrOut("%s", EncoderErrorText(code, text, sizeof text));
    if (EncoderErrorVerdict(code) != 0) return kCodecFail;
  }
  dst->header.span = output.end - output.start;
  // Length and flags are written only when the library reports a picture. The length includes the
  // header: 1000000 coded bytes give 1000512.
  if (output.picture_info[1] == 1) {
    const uint32_t fs = output.picture_info[2];
    uint32_t flags = fs == 0 ? 0x80000000u : fs == 1 ? 0x20000000u : 0x10000000u;
    if (output.picture_info[3]) flags |= 0x10000000u;
    dst->flags = flags;
    dst->data_length = output.length + kHeaderBytes;
    dst->flags |= 0x2000;
  }
  return 0;
}

// --- Registration ---

uint32_t RegisterAvciCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                           uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  // With an out pointer the call creates a codec and the listing arguments are not used; without
  // one it answers a listing query for the given selector and index.
  if (out) {
    if (!CAVCI4KCodec::Accepts(fourcc, (flags & kCompressFlag) != 0)) return kCodecFail;
    return mvCreateCodec<CAVCI4KCodec>(out, fourcc, flags);
  }
  // Other selectors list nothing. (Answering 0 there would be an entry of FOURCC 0 at every index: a
  // listing that never ends and hides every codec after this one.)
  if (selector != 2 && selector != 73 && selector != 163 && selector != 164 && selector != 198) return kCodecFail;
  constexpr uint32_t kFlags = 0x10000023;
  static const CodecListEntry kEntries[] = {
      {MvFourcc("ai12"), "AVCi-100 1080p25", "AVCi-100 1080p25 4:2:2", kFlags, 0},
      {MvFourcc("ai13"), "AVCi-100 1080p24/30", "AVCi-100 1080p24/30 4:2:2", kFlags, 0},
      {MvFourcc("ai16"), "AVCi-100 1080i60", "AVCi-100 1080i60 4:2:2", kFlags, 0},
      {MvFourcc("ai15"), "AVCi-100 1080i50", "AVCi-100 1080i50 4:2:2", kFlags, 0},
      {MvFourcc("ai1p"), "AVCi-100 720p60", "AVCi-100 720p60 4:2:2", kFlags, 0},
      {MvFourcc("ai1q"), "AVCi-100 720p50", "AVCi-100 720p50 4:2:2", kFlags, 0},
      {MvFourcc("ai2p"), "AVCi-200 720p60", "AVCi-200 720p60 4:2:2", kFlags, 0},
      {MvFourcc("ai2q"), "AVCi-200 720p50", "AVCi-200 720p50 4:2:2", kFlags, 0},
      {MvFourcc("ai22"), "AVCi-200 1080p25", "AVCi-200 1080p25 4:2:2", kFlags, 0},
      {MvFourcc("ai23"), "AVCi-200 1080p30", "AVCi-200 108030 4:2:2", kFlags, 0},
      {MvFourcc("ai25"), "AVCi-200 1080i50", "AVCi-200 1080i50 4:2:2", kFlags, 0},
      {MvFourcc("ai26"), "AVCi-200 1080i60", "AVCi-200 1080i60 4:2:2", kFlags, 0},
      {MvFourcc("avc4"), "AVCi-Intra 2K / 4K", "AVCi-Intra 2K / 4K 4:2:2", kFlags, 0},
      {MvFourcc("xi30"), "AVCi-300 2K / 4K", "AVCi-300 2K / 4K 4:2:2", kFlags, 0},
      {MvFourcc("xi48"), "AVCi-400 2K / 4K", "AVCi-400 2K / 4K 4:2:2", kFlags, 0},
  };
  // The count must equal the number of rows in the table above. "avLT" and "AVxa" can be created
  // but are not listed.
  return mvListCodecEntry(kEntries, 15, index, name, description, caps, caps2);
}
