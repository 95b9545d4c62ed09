/*
 * Turns compressed camera frames into one of the host's pixel layouts, with an external library
 * doing the decoding. Size, depth and output format are set beforehand; the library object itself
 * is made by the first Convert, because its setup reads that frame's bitstream. Initialise then
 * gathers settings, picks an OpenCL device, sizes the 16-bit picture buffer and builds the 8-bit
 * tables. Each Convert decodes into that shared buffer and hands it to the routine for the chosen
 * format, or to ToBgra for 8-bit output. Close drops the object, settings and buffers, so the next
 * Convert sets everything up again.
 */
#include "colour/sonyraw/sony_raw_codec.h"

#include <CL/cl.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>

#include "colour/sonyraw/raw_outputs.h"
#include "mirovane/colour.h"
#include "platform/config_store.h"
#include "platform/frame_heap.h"
#include "platform/log.h"
#include "platform/os_sync.h"
#include "platform/sonyraw/sonyraw_library.h"

namespace {

constexpr const char* kKey = "Sternfield\\Codecs\\SonyRaw";
constexpr uint32_t kAcesInputs[] = {0x41435331u, 0x41435332u, 0x41436374u, 0x41436363u, 0x41436367u, 0x41437078u};
constexpr uint32_t kHdOutput = 0x41566430u;
// Mask of the frame flags that Convert keeps: bits 16, 17, 28, 29 and 31 are dropped and the rest
// pass through.
constexpr uint32_t kCleared = 0x4FFCFFFFu;

bool Accepted(uint32_t f) {
  return f == kSonySF55 || f == kSonySF65 || f == kSonySF6H || f == kSonyTOCN || f == kSonyXOCN;
}

// Reads one setting, with the value already held as the default. If the read fails, the default is
// restored in case the call touched v, then stored under the same name, and written is raised so
// that the caller saves the store once at the end.
uint32_t Value(const char* name, uint32_t held, bool* written) {
  uint32_t v = held;
  if (kqCFGValueDword(0xFFFFFFFFu, kKey, name, &v, 0) != 0) {
    v = held;
    kqCFGValueDword(0xFFFFFFFFu, kKey, name, &v, 1);
    *written = true;
  }
  return v;
}

char FourccChar(uint32_t f, int shift) { return char((f >> shift) & 0xFF); }

// Types of the X-OCN, F65 and later cameras by picture width (and height).
uint32_t WideType(uint32_t w, uint32_t h) {
  switch (w) {
    case 2048: return 65;
    case 3840: return 97;
    case 4096: return h == 1716 ? 117 : h == 3024 ? 129 : h == 3432 ? 145 : 113;
    case 5434: return 257;
    case 5480: return h == 2296 ? 385 : 64;
    case 5674: return 193;
    case 5760: return h == 3036 ? 545 : 513;
    case 5792: return h == 4276 ? 353 : h == 4854 ? 289 : 273;
    case 6048: return h == 4032 ? 241 : 161;
    case 6052: return h == 3404 ? 609 : 577;
    case 6054: return h == 3192 ? 177 : 209;
    case 7680: return 305;
    case 8100: return h == 4556 ? 401 : 64;
    case 8192: return h == 3432 ? 369 : 321;
    case 8632: return h == 4552 ? 561 : 529;
    case 8640: return h == 4556 ? 417 : h == 5760 ? 337 : 321;
    case 8680: return 305;
    default: return 64;
  }
}

}  // namespace

// Each row sums to 1 within rounding, so equal inputs come out equal: the first is -0.0262011 -
// 0.1484223 + 1.1746234 = 1.
const double CSonyRawCodec::kDefaultMatrix[3][3] = {{-0.0262011, -0.1484223, 1.1746234},
                                                    {-0.176807, 1.3509996, -0.1741926},
                                                    {1.8779151, -0.7941688, -0.0837464}};

// Gives the type from the FOURCC and picture size alone. Initialise uses it as a starting value
// and replaces it when the library can read the type from the frame, so this result counts only
// when that query fails.
uint32_t SonyBitstreamType(uint32_t fourcc, uint32_t width, uint32_t height) {
  if (fourcc == kSonySF55) return width == 3840 ? 96 : width == 4096 ? 112 : width == 2048 ? 17 : 16;
  if (fourcc == kSonySF6H) return 1;
  return WideType(width, height);
}

// The white-balance setting is not passed on as it stands: each group of types remaps or overrides
// it. A setting of 1 becomes 0 for type 17, stays 1 for type 48, becomes 255 for type 65 and is
// ignored for type 64.
void SonyDecodeMode(uint32_t type, uint32_t wb, uint32_t* mode, uint32_t* white_balance) {
  switch (type) {
    case 0: case 1: case 16:
      *mode = 0x5100, *white_balance = 255;
      return;
    case 17: case 33: case 49:
      *mode = 0x7100, *white_balance = wb == 1 ? 0 : wb;
      return;
    case 48:
      *mode = 0x5100, *white_balance = wb == 255 ? 1 : wb;
      return;
    case 64: case 80:
      *mode = 0x5100, *white_balance = 0;
      return;
    case 65: case 81:
      *mode = 0x7100, *white_balance = (wb == 0 || wb == 255) ? wb : 255;
      return;
    default:
      *mode = 0x100, *white_balance = 1;
      return;
  }
}

double SonyToneExponent(uint32_t tone_curve) {
  switch (tone_curve) {
    case 0: case 4: return 1.0 / 1.9;
    case 1: return 1.0 / 2.2;
    case 2: return 1.0 / 2.4;
    case 3: return 1.0 / 2.6;
    default: return 0.5;
  }
}

// A request between two supported depths moves in the direction of the change, so a small step up
// or down is not rounded back to where it began. From 10 bits a request for 24 gives 30; from 32
// bits the same request gives 10.
uint32_t SonyRoundDepth(uint32_t current, uint32_t requested) {
  static const uint32_t kDepths[] = {8, 10, 30, 32};
  if (requested <= 8) return 8;
  if (requested >= 32) return 32;
  for (int i = 0; i < 3; ++i) {
    if (requested == kDepths[i]) return requested;
    if (requested > kDepths[i] && requested < kDepths[i + 1]) return requested > current ? kDepths[i + 1] : kDepths[i];
  }
  return requested;
}

// 10-bit rows are packed in blocks of 48 pixels and 128 bytes, a started block counting whole:
// width 1920 gives 40 blocks, 5120 bytes, and 1280 gives 27 blocks, 3456 bytes. Other packed
// depths round up to 8 bytes. The sum is done in 64 bits and saturates, so a huge width cannot
// wrap to a small row.
uint32_t SonyDepthRowBytes(uint32_t bits, uint32_t width) {
  const uint64_t w = width;
  uint64_t row;
  switch (bits) {
    case 8: row = w * 2; break;
    case 10: row = (w + 47) / 48 * 128; break;
    case 30:
    case 32: row = w * 4; break;
    default: row = (uint64_t(bits) * w + 63) / 64 * 8; break;
  }
  return row > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(row);
}

void CSonyRawCodec::ScaledWindow(uint32_t width, double scale, uint32_t* x0, uint32_t* window) {
  // The library's HD picture is wider than it is shown by the scale factor; the shown part starts at
  // column 300 (less on pictures too narrow for it).
  uint32_t win = uint32_t(std::lround(width / (scale > 0 ? scale : 1.0)));
  // A scale below 1 would ask for more columns than exist, and a very large one for none; both
  // fall back to the full width, which makes x0 zero. Together with the limit on x0 this keeps x0
  // + window within width. For width 2276 and scale 32/27 the window is 1920 and x0 is 300; for
  // width 1280 they are 1080 and 200.
  if (win == 0 || win > width) win = width;
  *window = win;
  *x0 = width - win < 300 ? width - win : 300;
}

// The status starts as a failure and is cleared on the last line, so each early return reports
// failure without setting it. The library is looked up here so that a host without it learns so at
// creation and not at the first frame.
CSonyRawCodec::CSonyRawCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  *status = kCodecFail;
  lut16_ = kqLUT_GetLinear16();
  bit_count_ = 10;
  if (!Accepted(fourcc)) return;
  if (!SonyRawLibrary()) {
    ErrFmtOut(kKQLevelCaution, 0, 0, "CAUTION(codecSonyRaw): %s\n", "Unable to load Sony RAW decoder dll");
    return;
  }
  *status = 0;
}

CSonyRawCodec::~CSonyRawCodec() { Close(); }

// Derives the whole stream record from the current size, depth and stream FOURCC. It must run
// after a change to any of these, or line_pitch and image_size go stale. Negative sizes count as
// 0, and both byte counts saturate at 32 bits.
void CSonyRawCodec::RebuildRecord() {
  video_.header_size = 40;
  video_.width = width_;
  video_.height = height_;
  video_.planes = 1;
  video_.bit_count = uint16_t(bit_count_);
  video_.fourcc = stream_fourcc_;
  video_.rate_numerator = 30000;
  video_.rate_denominator = 1001;
  rate_numerator_ = 30000;
  rate_denominator_ = 1001;
  const uint32_t w = width_ < 0 ? 0u : uint32_t(width_);
  const bool depth_code = (stream_fourcc_ >> 16) == 0x3364u;  // '3d..'
  // Rows of plain formats are rounded up to whole 64-bit units: 10 bits at width 1920 is 19200
  // bits, exactly 300 units, so 2400 bytes.
  const uint64_t plain = (uint64_t(bit_count_) * w + 63) / 64 * 8;
  const uint32_t row = depth_code ? SonyDepthRowBytes(bit_count_, w)
                                  : plain > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(plain);
  video_.line_pitch = row;
  const uint64_t image = uint64_t(row) * uint32_t(height_ < 0 ? 0 : height_);
  video_.image_size = image > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(image);
}

uint32_t CSonyRawCodec::Open(uint8_t compress) {
  CCodec::Open(compress);
  KQLock lock(&lock_);
  RebuildRecord();
  ErrOut("\nCodec:%c%c%c%c-%c-SonyRaw ", FourccChar(fourcc_, 24), FourccChar(fourcc_, 16), FourccChar(fourcc_, 8),
         FourccChar(fourcc_, 0), compress ? 'C' : 'D');
  return 0;
}

// luts_ points into lut_block_ and output_ carries a pointer into picture_, so each is reset along
// with its storage to leave no dangling pointer.
void CSonyRawCodec::FreeBuffers() {
  lut_block_ = {};
  luts_ = nullptr;
  picture_ = {};
  output_ = SonyRawOutput();
  if (temp_ && DFrameMemTrace(11, 0, 0, &temp_, "codecSonyRaw", __LINE__) != 0)
    ErrFmtOut(kKQLevelWarning, 0, 0, "WARNING(codecSonyRaw): %s\n", "Unable to free sony raw temp buffer");
  temp_ = nullptr;
}

// The library object is closed before it is destroyed, and each step has its own try block so that
// an exception from either does not stop the rest of the teardown. With dev_ already null only the
// settings and buffers are reset, so a second call, such as the destructor's after an explicit
// Close, is harmless here.
uint32_t CSonyRawCodec::Close() {
  CCodec::Close();
  KQLock lock(&lock_);
  if (dev_) {
    const SonyRawEntries entries = SonyRawLibrary();
    try {
      if (dev_->isInitialized()) dev_->close();
    } catch (...) {
      ErrFmtOut(kKQLevelWarning, 0, 0, "WARNING(codecSonyRaw): %s\n", "Sony HDCam SR Exception");
    }
    // Destroyed all the same, so that a failed close leaks nothing.
    try {
      if (entries) entries.destroy(dev_);
    } catch (...) {
      ErrFmtOut(kKQLevelWarning, 0, 0, "WARNING(codecSonyRaw): %s\n", "Sony HDCam SR Exception");
    }
    dev_ = nullptr;
  }
  // Fresh settings also clear the initialised mark that Convert tests.
  settings_ = SonyRawSettings();
  FreeBuffers();
  return 0;
}

// Returns the value actually stored, which may differ from the one asked for, or kCodecFail for an
// unknown item.
uint32_t CSonyRawCodec::SetItem(uint32_t item, int64_t value) {
  KQLock lock(&lock_);
  const int32_t v = int32_t(value);
  switch (item) {
    case 2:
      // A negative height is stored as its magnitude. INT32_MIN has no positive counterpart and
      // negating it would overflow, so it becomes INT32_MAX.
      height_ = v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v;
      RebuildRecord();
      return uint32_t(height_);
    case 3:
      width_ = v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v;
      RebuildRecord();
      return uint32_t(width_);
    case 4:
      // The 64-bit request is clamped to 0..64 before it is narrowed, since a plain cast could
      // turn a huge value into a small valid depth.
      bit_count_ = SonyRoundDepth(bit_count_, value < 0 ? 0u : value > 64 ? 64u : uint32_t(value));
      if (!decompress_) stream_fourcc_ = SonyDepthCode(bit_count_);
      RebuildRecord();
      return bit_count_;
    default:
      return kCodecFail;
  }
}

uint64_t CSonyRawCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  KQLock lock(&lock_);
  switch (item) {
    case 2: return uint32_t(height_);
    case 3: return uint32_t(width_);
    case 4: return bit_count_;
    case 10:
    case 11: return kCodecFail;
    default: return ~uint64_t(0);
  }
}

// Returns the format that will really be produced, which the caller should compare with its
// request: an unknown code selects 0, the 8-bit output, and each code in kAcesInputs selects
// kACS2.
uint32_t CSonyRawCodec::SetColorSpace(uint32_t f) {
  KQLock lock(&lock_);
  switch (f) {
    case 0:
    case rawout::kRG48:
    case rawout::kBG64:
    case rawout::kFl16:
    case rawout::kV210:
    case rawout::kYuv2:
      output_fourcc_ = f;
      break;
    case kHdOutput:
      // Only a mark is set here; Initialise acts on it, so it has to be set before the first
      // conversion to shape the library's setup.
      hd_output_ = true;
      output_fourcc_ = 0;
      break;
    default: {
      output_fourcc_ = 0;
      for (uint32_t a : kAcesInputs)
        if (f == a) output_fourcc_ = rawout::kACS2;
      break;
    }
  }
  colour_space_ = output_fourcc_;
  return output_fourcc_;
}

// A null data pointer asks for the size alone. Otherwise the caller's size must cover the record,
// and it is set to the bytes copied.
uint32_t CSonyRawCodec::GetPrivateData(void* data, uint32_t* size) {
  if (!size) return kCodecFail;
  KQLock lock(&lock_);
  if (!data) {
    *size = sizeof(QLXVIDEO);
    return 0;
  }
  if (*size < sizeof(QLXVIDEO)) return kCodecFail;
  RebuildRecord();
  std::memcpy(data, &video_, sizeof(QLXVIDEO));
  *size = sizeof(QLXVIDEO);
  return 0;
}

// Only the width and height are taken from the caller's record; the other fields are derived
// again. A width of 0 or less and a height of 0 leave the held values alone, and a negative height
// counts as its magnitude.
uint32_t CSonyRawCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data || !size) return kCodecFail;
  KQLock lock(&lock_);
  if (*size < sizeof(QLXVIDEO)) return kCodecFail;
  const auto* r = static_cast<const QLXVIDEO*>(data);
  if (r->width > 0) width_ = r->width;
  if (r->height != 0) height_ = r->height < 0 ? (r->height == INT32_MIN ? INT32_MAX : -r->height) : r->height;
  RebuildRecord();
  return 0;
}

// Fields keep their current value as the default for a missing setting. The tone exponent is
// derived here, so this has to run before BuildLuts.
void CSonyRawCodec::ReadRegistry() {
  bool written = false;
  SonyRawRegistry& r = registry_;
  r.debayer_quality = Value("DebayerQuality", r.debayer_quality, &written);
  r.white_balance_mode = Value("WhiteBalanceMode", r.white_balance_mode, &written);
  r.kelvin = Value("Kelvin", r.kelvin, &written);
  r.color_distortion_correction = Value("ApplyColorDistortionCorrection", r.color_distortion_correction, &written);
  r.slog_lut = Value("SLogLut", r.slog_lut, &written);
  r.hd1080_mode = Value("HD1080Mode", r.hd1080_mode, &written);
  r.gamma = Value("Gamma", r.gamma, &written);
  r.gamut = Value("Gamut", r.gamut, &written);
  r.tone_curve = Value("ToneCurve", r.tone_curve, &written);
  tone_exponent_ = SonyToneExponent(r.tone_curve);
  if (written) kqCFGSave(0xFFFFFFFFu, 0, 0);
}

void CSonyRawCodec::LogLibraryError(const char* format, int status) {
  char text[4096] = {};
  const char* t = dev_ ? dev_->getErrorText(text, sizeof text) : nullptr;
  ErrOut(format, status);
  ErrOut("%s\n", t ? t : "");
}

void CSonyRawCodec::BuildLuts() {
  // Four tables of 65536 bytes with 1024 bytes of slack, the first aligned to 128 bytes.
  lut_block_.assign(4 * 65536 + 1024 + 128, 0);
  const uintptr_t base = reinterpret_cast<uintptr_t>(lut_block_.data());
  luts_ = lut_block_.data() + ((128 - base % 128) % 128);
  // R, G, B: the tone exponent over the full 16-bit range, unless the library delivers log pictures
  // ("SLogLut"), which are only narrowed; alpha is narrowed.
  for (uint32_t v = 0; v < 65536; ++v) {
    // With tone curve 0 (exponent 1/1.9) the middle word 32768 becomes 177; with slog_lut set it
    // becomes 128.
    const double x = v / 65535.0;
    const double y = registry_.slog_lut ? x : std::pow(x, tone_exponent_);
    luts_[v] = uint8_t(std::lround(y * 255.0));
  }
  std::memcpy(luts_ + 65536, luts_, 65536);
  std::memcpy(luts_ + 2 * 65536, luts_, 65536);
  uint8_t* a = luts_ + 3 * 65536;
  // Adding 32767 before the division rounds to nearest: 128 still gives 0, 129 gives 1 and 65535
  // gives 255. The product stays below 2^24, so 32 bits are enough.
  for (uint32_t v = 0; v < 65536; ++v) a[v] = uint8_t((v * 255 + 32767) / 65535);
}

// Runs from Convert because it needs real frame data. A nonzero return leaves
// settings_.initialised at 0, so the next Convert tries again from the start.
uint32_t CSonyRawCodec::Initialise(const DFRAME* source) {
  ReadRegistry();
  const uint32_t w = width_ < 0 ? 0u : uint32_t(width_), h = height_ < 0 ? 0u : uint32_t(height_);
  settings_ = SonyRawSettings();
  settings_.bitstream_type = SonyBitstreamType(fourcc_, w, h);
  uint32_t type = settings_.bitstream_type;
  // A failed query is logged but not fatal; the type guessed from the picture size stays in use.
  // The query writes to a local copy, so a failure cannot spoil that guess.
  if (int s = dev_->getBitstreamType(source->buffer, source->data_length, &type); s != 0) {
    LogLibraryError("SonyRAW: Error getBitstreamType - %d\n", s);
  } else {
    settings_.bitstream_type = type;
  }
  SonyDecodeMode(settings_.bitstream_type, registry_.white_balance_mode, &settings_.decode_mode,
                 &settings_.white_balance_mode);
  settings_.debayer_quality = registry_.debayer_quality;
  settings_.kelvin = registry_.kelvin;
  settings_.color_distortion_correction = registry_.color_distortion_correction;
  settings_.gamma = registry_.gamma;
  settings_.gamut = registry_.gamut;

  // OpenCL devices of every type (at most 10): the first that serves kind 2, else the first of kind 1.
  cl_device_id devices[10] = {};
  cl_uint count = 0;
  cl_platform_id platforms[4] = {};
  cl_uint platform_count = 0;
  cl_int err = clGetPlatformIDs(4, platforms, &platform_count);
  if (err == CL_SUCCESS) {
    // platform_count is the number of platforms present and may exceed the 4 slots of the array,
    // hence the second bound.
    for (cl_uint p = 0; p < platform_count && p < 4 && count < 10; ++p) {
      cl_uint n = 0;
      err = clGetDeviceIDs(platforms[p], CL_DEVICE_TYPE_ALL, 10 - count, devices + count, &n);
      if (err != CL_SUCCESS) {
        ErrOut("SonyRAW: clGetDeviceIDs returned %d\n", int(err));
        continue;
      }
      // OpenCL reports how many devices exist, not how many it stored, so n is cut to the slots
      // that were left. Without this, count could pass 10 and the loop below would read beyond the
      // array.
      count += n < 10 - count ? n : 10 - count;
    }
  } else {
    ErrOut("SonyRAW: clGetDeviceIDs returned %d\n", int(err));
  }
  void* kind1 = nullptr;
  void* kind2 = nullptr;
  // The search ends at the first device of kind 2, while the first of kind 1 is remembered as the
  // fallback. If neither turns up, the device fields keep their defaults.
  for (cl_uint i = 0; i < count && !kind2; ++i) {
    uint8_t yes = 0;
    if (!kind1 && dev_->getDeviceCapability(1, devices[i], &yes) == 0 && yes) kind1 = devices[i];
    yes = 0;
    if (dev_->getDeviceCapability(2, devices[i], &yes) == 0 && yes) kind2 = devices[i];
  }
  if (kind2) {
    settings_.device_kind = 2, settings_.opencl_device = kind2;
  } else if (kind1) {
    settings_.device_kind = 1, settings_.opencl_device = kind1;
  }

  // HD output replaces the decode mode chosen from the bitstream type and fixes the size at 1920 x
  // 1080, so it must come after SonyDecodeMode and before the size is copied into the settings.
  // Modes other than 1 to 3 also set the scale that sends ToBgra down its resizing path.
  if (hd_output_) {
    switch (registry_.hd1080_mode) {
      case 1: settings_.decode_mode = 0x7210; break;
      case 2: settings_.decode_mode = 0x7200; break;
      case 3: settings_.decode_mode = 0x7240; break;
      default:
        settings_.decode_mode = 0x7210;
        output_scale_ = 32.0 / 27.0;
        break;
    }
    width_ = 1920;
    height_ = 1080;
  }
  settings_.width = uint32_t(width_ < 0 ? 0 : width_);
  settings_.height = uint32_t(height_ < 0 ? 0 : height_);
  settings_.initialised = 1;
  if (int s = dev_->initialize(&settings_, nullptr); s != 0) {
    LogLibraryError("SonyRAW: Error initializing - %d\n", s);
    settings_.initialised = 0;
    return uint32_t(s);
  }
  output_ = SonyRawOutput();
  // The library is called twice: first with the settings, then with an empty description that it
  // fills with the picture's size and pitch.
  if (int s = dev_->initialize(nullptr, &output_); s != 0) {
    LogLibraryError("SonyRAW: Error initializing - %d\n", s);
    settings_.initialised = 0;
    return uint32_t(s);
  }
  // The picture the library will write: a description it cannot hold fails here.
  if (output_.width == 0 || output_.height == 0 || output_.width > 0x7FFFFFFu / 8 ||
      output_.pitch < output_.width * 8 || uint64_t(output_.pitch) * output_.height > (uint64_t(1) << 33)) {
    ErrOut("SonyRAW: Error initializing - %d\n", -1);
    settings_.initialised = 0;
    return kCodecFail;
  }
  // The storage is sized before its address is taken, since assign may move it.
  picture_.assign(size_t(output_.pitch) * output_.height, 0);
  output_.buffer = picture_.data();
  output_.buffer_bytes = picture_.size();
  BuildLuts();
  return 0;
}

// Without scaling, the tables write straight into the destination with tight rows of four bytes a
// pixel. Scaling needs both slog_lut and a scale other than 1, the same test Convert uses to work
// out the space needed.
uint32_t CSonyRawCodec::ToBgra(DFRAME* destination) {
  const uint32_t w = output_.width, h = output_.height;
  const uint8_t* const tables[4] = {lut(0), lut(1), lut(2), lut(3)};
  if (!(registry_.slog_lut && output_scale_ != 1.0)) {
    destination->data_length =
        uint32_t(rawout::Rgba64ThroughLuts(destination->buffer, size_t(w) * 4, picture_.data(), w, h, output_.pitch, tables));
    return 0;
  }
  // The scaled HD path: bytes in a frame of the heap, then the shown window resized to the HD raster.
  const uint64_t bytes = uint64_t(w) * h * 4;
  // The temporary frame is kept between calls and replaced only when too small, so a steady
  // picture size allocates it once.
  if (temp_ && temp_->buffer_size < bytes) {
    DFrameMemTrace(11, 0, 0, &temp_, "codecSonyRaw", __LINE__);
    temp_ = nullptr;
  }
  if (!temp_ && DFrameMemTrace(10, bytes, 0, &temp_, "codecSonyRaw", __LINE__) != 0) {
    ErrFmtOut(kKQLevelWarning, 0, 0, "WARNING(codecSonyRaw): %s\n", "Unable to allocate temp buffer for sony raw");
    temp_ = nullptr;
    return kCodecFail;
  }
  rawout::Rgba64ThroughLuts(temp_->buffer, size_t(w) * 4, picture_.data(), w, h, output_.pitch, tables);
  uint32_t x0 = 0, window = w;
  ScaledWindow(w, output_scale_, &x0, &window);
  const uint32_t dw = uint32_t(width_), dh = uint32_t(height_);
  // The window is cut without a copy: the source pointer starts x0 pixels into the first row while
  // the pitch stays that of the full row, so each row begins at the same column.
  if (resizer_.Resize(destination->buffer, int(dw * 4), int(dw), int(dh), temp_->buffer + size_t(x0) * 4, int(w * 4),
                      int(window), int(h)) != 0)
    return kCodecFail;
  destination->data_length = dw * dh * 4;
  return 0;
}

uint32_t CSonyRawCodec::Convert(DFRAME* source, DFRAME* destination) {
  if (!source || !destination || !source->buffer || source->data_length == 0 || !decompress_) return kCodecFail;
  try {
    const SonyRawEntries entries = SonyRawLibrary();
    if (!entries) return kCodecFail;
    if (!dev_) {
      dev_ = entries.create();
      if (!dev_) return kCodecFail;
    }
    // Setup runs for a new library object and again after a failed attempt, which leaves the
    // object in place but the settings unmarked.
    if (!dev_->isInitialized() || !settings_.initialised) {
      if (uint32_t s = Initialise(source); s != 0) return s;
    }
    if (!destination->buffer) return kCodecFail;
    // The destination must hold the whole picture of the format asked: nothing is written otherwise.
    const bool scaled = output_fourcc_ == 0 && registry_.slog_lut && output_scale_ != 1.0;
    // The scaled path writes the codec's own size and the others write the library's picture size,
    // so the space needed depends on which path will run.
    const uint32_t ow = scaled ? uint32_t(width_) : output_.width, oh = scaled ? uint32_t(height_) : output_.height;
    const uint64_t need = rawout::PictureBytes(output_fourcc_, ow, oh);
    if (need == 0 || destination->buffer_size < need) return kCodecFail;

    output_.buffer = picture_.data();
    output_.buffer_bytes = picture_.size();
    if (int s = dev_->convert(source->buffer, source->data_length, &output_); s != 0) {
      LogLibraryError("SonyRAW: Error converting - %d\n", s);
      return uint32_t(s);
    }
    const uint32_t w = output_.width, h = output_.height;
    uint8_t* dst = destination->buffer;
    uint64_t written = 0;
    switch (output_fourcc_) {
      case rawout::kBG64: written = rawout::CopyRgba64(dst, picture_.data(), w, h, output_.pitch); break;
      case rawout::kYuv2:
        // The table is applied to picture_ itself. That is acceptable because the next frame is
        // decoded into the buffer anew.
        rawout::ApplyLut16(picture_.data(), w, h, output_.pitch, lut16_);
        written = rawout::Rgba64ToYuv2(dst, picture_.data(), w, h, output_.pitch);
        break;
      case rawout::kV210:
        rawout::ApplyLut16(picture_.data(), w, h, output_.pitch, lut16_);
        written = rawout::Rgba64ToV210(dst, picture_.data(), w, h, output_.pitch);
        break;
      case rawout::kACS2: {
        const auto start = std::chrono::steady_clock::now();
        written = rawout::Rgba64ToAces(dst, picture_.data(), w, h, output_.pitch, 1);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ErrOut("\nACES-conversion=%d ", int(ms.count()));
        break;
      }
      case rawout::kRG48: written = rawout::Rgba64ToRg48(dst, picture_.data(), w, h, output_.pitch); break;
      case rawout::kFl16: written = rawout::Rgba64ToFl16(dst, picture_.data(), w, h, output_.pitch); break;
      default: {
        if (uint32_t s = ToBgra(destination); s != 0) return s;
        written = destination->data_length;
        break;
      }
    }
    // data_length is set from the bytes written; for 8-bit output ToBgra has already set it, and
    // written carries that value through.
    destination->data_length = uint32_t(written);
    destination->flags = (destination->flags & kCleared) | MV_FRAME_AFTER_CONVERT_SET;
    return 0;
  } catch (const std::exception& e) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecSonyRaw): %s\n", e.what());
  } catch (...) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecSonyRaw): %s\n", "exception-Convert() ");
  }
  return kCodecFail;
}

// A null out is a request to list formats and is refused. The FOURCC is checked before creation,
// so a foreign one costs no object and no library lookup.
uint32_t RegisterSonyRawCodec(uint32_t, uint32_t, char*, char*, uint32_t*, uint32_t*, CCodec** out, uint32_t fourcc,
                              uint32_t flags) {
  if (!out) return kCodecFail;  // lists no formats
  if (!Accepted(fourcc)) return kCodecFail;
  return mvCreateCodec<CSonyRawCodec>(out, fourcc, flags);
}
