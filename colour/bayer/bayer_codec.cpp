/*
 * Holds a Bayer codec's geometry, colour space and development settings, and hands frames to
 * BayerConvert, which reads that state back through the codec's accessors. Values arrive as
 * numbered items, private data blocks, metadata records or stored configuration, and land in the
 * same few fields, so a later call overrides an earlier one. Open loads the configuration and may
 * set up OpenCL; Close drops tables, buffers and ARRI handles but keeps OpenCL, which goes in the
 * destructor. Expensive tables are built on first use and discarded when their source record
 * changes.
 */
#include "colour/bayer/bayer_codec.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "colour/bayer/bayer_develop.h"
#include "colour/bayer/tables.h"
#include "mirovane/colour.h"
#include "mirovane/mirovane.h"
#include "platform/arri/arri_sdk.h"
#include "platform/config_store.h"
#include "platform/fourcc.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/os_sync.h"

namespace {

// Source FOURCCs for which the constructor reports success. The match is on exact bytes, so upper
// and lower case spellings are separate entries. Being listed does not promise a conversion: that
// also depends on the direction and the colour space.
constexpr uint32_t kAccepted[] = {
    BayerFourcc("BGGR"), BayerFourcc("GRBG"), BayerFourcc("GBRG"), BayerFourcc("RGGB"), BayerFourcc("bggr"),
    BayerFourcc("rggb"), BayerFourcc("gbrg"), BayerFourcc("grbg"), BayerFourcc("AB12"), BayerFourcc("AB16"),
    BayerFourcc("AH12"), BayerFourcc("WH10"), BayerFourcc("WH12"), BayerFourcc("IOI8"), BayerFourcc("IOIA"),
    BayerFourcc("IC12"), BayerFourcc("IC2K"), BayerFourcc("IC2X"), BayerFourcc("ICPV"), BayerFourcc("CBYR"),
    BayerFourcc("DBYR"), BayerFourcc("PBYR"), BayerFourcc("RYBP"), BayerFourcc("CBY2"), BayerFourcc("BGGc"),
    BayerFourcc("RGGc"), BayerFourcc("GBRc"), BayerFourcc("GRBc"), BayerFourcc("si2k")};

bool Accepted(uint32_t f) {
  for (uint32_t a : kAccepted)
    if (a == f) return true;
  return false;
}

// Applied both to the codec's own source and to a requested colour space, so a new entry changes
// the constructor's default as well as what SetColorSpace allows.
bool IsHdsdi(uint32_t f) {
  return f == BayerFourcc("AH12") || f == BayerFourcc("WH12") || f == BayerFourcc("WH10") ||
         f == BayerFourcc("IOIA") || f == BayerFourcc("IOI8");
}

bool IsPatternName(uint32_t f) {
  // BayerFourcc takes a reference to a five-char array, while the loop variable is a plain
  // pointer, hence the cast. It holds only while each string here is four characters plus its
  // terminator.
  for (const char* n : {"BGGR", "GRBG", "GBRG", "RGGB", "bggr", "rggb", "gbrg", "grbg", "TLva"})
    if (f == BayerFourcc(*reinterpret_cast<const char(*)[5]>(n))) return true;
  return false;
}

bool IsStereoPair(uint32_t f) {
  return f == BayerFourcc("RGd3") || f == BayerFourcc("GRd3") || f == BayerFourcc("GBd3") || f == BayerFourcc("BGd3");
}

// Items x 1000 of gains and exposure: 10000 or more gives 10.0.
float Thousandths(int64_t v) { return v >= 10000 ? 10.0f : float(v) / 1000.0f; }

// Reads a stored value, or stores the default when the read returns non-zero. The flag is only
// ever raised, so one flag can gather several calls and the caller saves once at the end.
uint32_t ConfigValue(const char* key, const char* name, uint32_t default_value, bool* written) {
  uint32_t v = default_value;
  if (kqCFGValueDword(0xFFFFFFFFu, key, name, &v, 0) != 0) {
    // The failed read was given the address of v, so the default is put back before it is written
    // out.
    v = default_value;
    kqCFGValueDword(0xFFFFFFFFu, key, name, &v, 1);
    *written = true;
  }
  return v;
}

}  // namespace

CBayerCodec::CBayerCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  *status = Accepted(fourcc) ? 0 : kCodecFail;
  // HD-SDI sources start with their own FOURCC as the colour space; the others start at 0 until
  // SetColorSpace is called.
  colour_space_ = IsHdsdi(fourcc) ? fourcc : 0;
  bit_count_ = 12;
  header_height_ = height_;
}

// OpenCL is released here and not in Close, so a codec that is closed and opened again keeps its
// one registration, and each acquire is matched by one release.
CBayerCodec::~CBayerCodec() {
  // The kernels go before the context can.
  if (opencl_kernels_) BayerOpenClRelease();
  if (opencl_user_) kqOpenCLQuit();
}

void CBayerCodec::FillHeader() {
  // The output's bitmap header is carried by the record fields (width, signed height, bit count); the
  // image size follows them wherever it is asked for.
  video_.header_size = 40;
  video_.width = width_;
  // The signed height goes into the header, while the size below uses the magnitude from
  // record_height().
  video_.height = header_height_;
  video_.planes = 1;
  video_.bit_count = uint16_t(bit_count_);
  video_.fourcc = 0;
  const uint64_t bytes_per = bit_count_ > 8 ? bit_count_ / 8 : 1;
  // The first factor is widened so the product is formed in 64 bits and can be clamped rather than
  // wrapped: 65536 x 65536 at 8 bits is 2^32, which is stored as 0xFFFFFFFF.
  const uint64_t size = uint64_t(record_width()) * record_height() * bytes_per;
  video_.image_size = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(size);
}

void CBayerCodec::ReadRegistry() {
  bool written = false;
  use_opencl_ = ConfigValue("QLX\\Config", "UseOpenCL", 1, &written);
  use_cuda_ = ConfigValue("QLX\\Config", "UseCuda", 1, &written);
  use_shaders_ = ConfigValue("QLX\\Config", "UseShaders", 1, &written);
  const char* key = "Sternfield\\Codecs\\Bayer";
  // These fill the default gains only; the gains in settings_.gain are not touched.
  settings_.default_gain_x1000[0] = ConfigValue(key, "DefaultRedGain", 1000, &written);
  settings_.default_gain_x1000[1] = ConfigValue(key, "DefaultGreenGain", 1000, &written);
  settings_.default_gain_x1000[2] = ConfigValue(key, "DefaultBlueGain", 1000, &written);
  // One save covers all the defaults written above, and nothing is saved when every value was
  // already present.
  if (written) kqCFGSave(0xFFFFFFFFu, 0, 0);
}

uint32_t CBayerCodec::Open(uint8_t compress) {
  static std::once_flag arri_once;
  // Runs once per process, whichever codec opens first. A failure is only logged: the flag counts
  // as done, so later opens do not try again, and Open carries on.
  std::call_once(arri_once, [] {
    const arri::Result r = arri::initialize(nullptr, 0, nullptr, "");
    if (!r) ErrOut("%s", r.msg());
  });
  CCodec::Open(compress);
  KQLock lock(&lock_);
  FillHeader();
  mvBayerTable12();  // the process-wide tables, built once (thread-safe)
  BayerCurve4096();
  // Must come before the OpenCL step, which tests use_opencl_. It runs at each Open, so default
  // gains set through SetItem or metadata are replaced by the configured ones.
  ReadRegistry();
  // OpenCL is set up only when its use is allowed; each codec that set it up quits it once.
  if (use_opencl_ && !opencl_user_ && kqOpenCLInit() != 0) opencl_user_ = true;
  // The first codec that sets OpenCL up builds the shared kernels on its context.
  if (opencl_user_ && !opencl_kernels_) {
    opencl_kernels_ = true;
    BayerOpenClAcquire();
  }
  // The FOURCC is printed from its lowest byte up, which gives its characters in reading order.
  ErrOut("\nCodec:%c%c%c%c-%c-DeBayer ", char(fourcc_ & 0xFF), char((fourcc_ >> 8) & 0xFF),
         char((fourcc_ >> 16) & 0xFF), char(fourcc_ >> 24), compress ? 'C' : 'D');
  return 0;
}

uint32_t CBayerCodec::Close() {
  CCodec::Close();
  KQLock lock(&lock_);
  lut_.clear();
  tone_record_.clear();
  tone_table_.clear();
  tone_built_ = false;
  // The default gains are carried across the reset; every other setting returns to its initial
  // value.
  const uint32_t gains[3] = {settings_.default_gain_x1000[0], settings_.default_gain_x1000[1],
                             settings_.default_gain_x1000[2]};
  settings_ = Settings();
  std::memcpy(settings_.default_gain_x1000, gains, sizeof gains);
  arri_header_.clear();
  work_plane = {};
  work_rgb = {};
  tables = {};
  // Goes together with the tables it describes, so that an old key cannot match while the tables
  // are empty.
  table_key = TableKey();
  opencl_format = OpenClFormat();
  // Released in the reverse of the order in which BayerDevelopArri makes them. With the decoder
  // null, the next ARRI frame builds a new one.
  arri_decoder.reset();
  arri_factory.reset();
  arri_device.reset();
  return 0;
}

// Geometry and the two plain slots return the stored value, development items return 0 and unknown
// items kCodecFail.
uint32_t CBayerCodec::SetItem(uint32_t item, int64_t value) {
  KQLock lock(&lock_);
  // The top bit is ignored, as in GetItem, so an item number with or without it reaches the same
  // case.
  item &= 0x7FFFFFFFu;
  const int32_t v32 = int32_t(value);
  switch (item) {
    case 2: {
      // Splits a signed height into magnitude and orientation: -1080 stores 1080 in height_ and
      // -1080 in header_height_, and returns 1080. INT32_MIN has no positive counterpart, so it is
      // taken as -INT32_MAX.
      const int32_t magnitude = v32 < 0 ? (v32 == INT32_MIN ? INT32_MAX : -v32) : v32;
      height_ = magnitude;
      header_height_ = v32 == INT32_MIN ? -INT32_MAX : v32;
      FillHeader();
      return uint32_t(magnitude);
    }
    case 3:
      width_ = v32;
      FillHeader();
      return uint32_t(v32);
    case 4:
      bit_count_ = uint32_t(value);
      FillHeader();
      return uint32_t(value);
    case 10:
    case 11:
      items_10_11_[item - 10] = uint32_t(value);
      return uint32_t(value);
    case 30:
      settings_.debayer_mode = uint32_t(value);
      return 0;
    case 4117:
      // The flag is raised only by a real difference, so setting the same level again does not
      // mark the settings as changed.
      if (settings_.white != uint32_t(value)) settings_.changed = true;
      settings_.white = uint32_t(value);
      // Records that a level was given, which the value alone cannot show: 65535 is also the
      // initial value.
      settings_.white_set = true;
      return 0;
    case 4118:
      if (settings_.black != uint32_t(value)) settings_.changed = true;
      settings_.black = uint32_t(value);
      return 0;
    case 4121:
      settings_.gamma = double(value) / 1000.0;
      return 0;
    case 4134: {
      const float e = Thousandths(value);
      if (e != settings_.exposure) settings_.changed = true;
      settings_.exposure = e;
      return 0;
    }
    case 4135:
    case 4139:
    case 4136: {
      // The item numbers do not follow channel order: 4135 is red, 4139 green and 4136 blue.
      const int c = item == 4135 ? 0 : item == 4139 ? 1 : 2;
      settings_.gain[c] = Thousandths(value);
      // The same gain is kept in thousandths, so 1500 gives a gain of 1.5 and a default of 1500.
      // The default outlives Close, the gain does not.
      settings_.default_gain_x1000[c] = value >= 10000 ? 10000u : uint32_t(value);
      return 0;
    }
    case 4138:
      if (value == 0) {
        // Only the switch is cleared. The 16 floats stay, so a later value of 1 brings the same
        // matrix back.
        settings_.matrix_set = 0;
      } else if (value == 1) {
        settings_.matrix_set = 1;
      } else {
        // The address of 16 floats (a 4x4 block whose first 12 are the 3x4 matrix); giving one sets it.
        std::memcpy(settings_.matrix, reinterpret_cast<const void*>(uintptr_t(value)), sizeof settings_.matrix);
        settings_.matrix_set = 1;
      }
      return 0;
    default:
      return kCodecFail;
  }
}

uint64_t CBayerCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  KQLock lock(&lock_);
  switch (item & 0x7FFFFFFFu) {
    // The magnitude only; the orientation is available through GetPrivateData.
    case 2: return uint32_t(height_);
    case 3: return uint32_t(width_);
    case 4: return bit_count_;
    case 10: return items_10_11_[0];
    case 11: return items_10_11_[1];
    case 4117: return settings_.white;
    case 4118: return settings_.black;
    // Rounded, because a fraction held in binary may fall just below the value that was set and
    // truncation would then return one less.
    case 4121: return uint32_t(std::lround(settings_.gamma * 1000.0));
    case 4134: return uint32_t(std::lround(settings_.exposure * 1000.0f));
    case 4135: return uint32_t(std::lround(settings_.gain[0] * 1000.0f));
    case 4139: return uint32_t(std::lround(settings_.gain[1] * 1000.0f));
    case 4136: return uint32_t(std::lround(settings_.gain[2] * 1000.0f));
    default: return kCodecFail;
  }
}

// Accepts a target only if the source can be paired with it. Requests that match no rule leave the
// current colour space as it was.
uint32_t CBayerCodec::SetColorSpace(uint32_t f) {
  KQLock lock(&lock_);
  const uint32_t src = fourcc_;
  if (f == BayerFourcc("fl16")) {
    // Here and in the next branch the colour space is stored although kCodecFail is returned, so a
    // failure result does not mean that nothing changed.
    colour_space_ = f;
    return kCodecFail;
  }
  if (f == BayerFourcc("1SCA") || f == BayerFourcc("2SCA") || f == BayerFourcc("ccCA") || f == BayerFourcc("gcCA") ||
      f == BayerFourcc("tcCA") || f == BayerFourcc("xpCA")) {
    // Six requested FOURCCs are folded into one, so colour_space() does not tell which was asked
    // for.
    colour_space_ = BayerFourcc("2SCA");
    return kCodecFail;
  }
  if ((f == 0 || fccIsRGB_16(f) || f == BayerFourcc("RG24")) && fccIsBayer(src)) return colour_space_ = f, 0;
  // Bayer pattern targets are taken whatever the source is; the rules after this one, AB12 and
  // si2k aside, also look at the source.
  if (IsPatternName(f)) return colour_space_ = f, 0;
  if (f == BayerFourcc("AB12") || f == BayerFourcc("si2k")) return colour_space_ = f, 0;
  if (f == BayerFourcc("AB16") && (fccIsBayer(src) || IsHdsdi(src))) return colour_space_ = f, 0;
  if (IsHdsdi(f) && (IsPatternName(src) || src == BayerFourcc("AB12") || src == BayerFourcc("si2k")))
    return colour_space_ = f, 0;
  if (IsStereoPair(f) && IsHdsdi(src)) return colour_space_ = f, 0;
  return kCodecFail;
}

uint32_t CBayerCodec::GetPrivateData(void* data, uint32_t* size) {
  if (!size) return kCodecFail;
  KQLock lock(&lock_);
  // A null buffer is a size query: the record length is returned through size.
  if (!data) {
    *size = kRecordBytes;
    return 0x3000000u;
  }
  if (*size < kRecordBytes) return 0xFFFFFFFEu;
  auto* r = static_cast<QLXVIDEO*>(data);
  // Only the fields written here are filled; the rest of the caller's record stays as it was, and
  // a larger header size is kept.
  if (r->header_size < 40) r->header_size = 40;
  r->bit_count = uint16_t(bit_count_);
  r->height = header_height_;
  r->width = width_;
  r->fourcc = fourcc_;
  // Rows are rounded up to whole 64-bit words: 100 pixels at 12 bits are 1200 bits, which need 19
  // words or 152 bytes.
  uint64_t row = (uint64_t(bit_count_) * record_width() + 63) / 64 * 8;
  if (row == 0) row = (uint64_t(bit_count_) * record_width() + 7) / 8;
  r->line_pitch = row > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(row);
  const uint64_t image = row * record_height();
  r->image_size = image > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(image);
  return 0;
}

uint32_t CBayerCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data || !size) return kCodecFail;
  KQLock lock(&lock_);
  // The block's size decides what it is: above 1428 bytes it is an ARRI header, otherwise a format
  // record.
  const uint32_t n = *size;
  if (n > kRecordBytes) {
    // The ARRI file header (or a larger block starting with it): kept for the ARRI decode. Its bytes are
    // no format record, so the geometry stays as it is.
    const auto* bytes = static_cast<const uint8_t*>(data);
    arri_header_.assign(bytes, bytes + n);
  } else {
    // The flags word at byte 1400 is only there in a whole record.
    const uint32_t flags = n >= 1404 ? static_cast<const QLXVIDEO*>(data)->flags : 0;
    QLXVIDEO record{};
    // Bit 24 is tested first and so wins when both bits are set. Bit 25 alone leaves the geometry
    // untouched and still reports success, as does a block of any other size, such as 100 bytes.
    if (flags & (1u << 24)) {
      kqOSCopyMemorySafe(&record, data, n, kRecordBytes);
    } else if (flags & (1u << 25)) {
      return 0;
    } else if (n == kRecordBytes) {
      kqOSCopyMemorySafe(&record, data, n, kRecordBytes);
    } else if (n == 40) {
      kqOSCopyMemorySafe(&record, data, n, 44);
    } else {
      return 0;
    }
    width_ = record.width;
    height_ = record.height < 0 ? (record.height == INT32_MIN ? INT32_MAX : -record.height) : record.height;
    header_height_ = record.height == INT32_MIN ? -INT32_MAX : record.height;
    bit_count_ = record.bit_count;
    FillHeader();
    return 0;
  }
  return 0;
}

uint32_t CBayerCodec::SetMetaData(uint32_t key, const void* data, uint32_t size) {
  CCodec::SetMetaData(key, data, size);
  if (!data) return kCodecFail;
  KQLock lock(&lock_);
  if (key == kBayerMetaDevelop && size >= sizeof(BayerDevelopMetadata)) {
    BayerDevelopMetadata m;
    std::memcpy(&m, data, sizeof m);
    // All ones means the sender left the field unset, so each field is tested on its own and a
    // record can change just one of them.
    if (m.gamma_x1000 != 0xFFFFFFFFu) {
      const double g = m.gamma_x1000 / 1000.0;
      if (g != settings_.gamma) settings_.changed = true;
      settings_.gamma = g;
    }
    if (m.white != 0xFFFFFFFFu) {
      if (m.white != settings_.white) settings_.changed = true;
      settings_.white = m.white;
      settings_.white_set = true;
    }
    if (m.black != 0xFFFFFFFFu) {
      if (m.black != settings_.black) settings_.changed = true;
      settings_.black = m.black;
    }
    const uint32_t g[3] = {m.red_x1000, m.green_x1000, m.blue_x1000};
    for (int c = 0; c < 3; ++c) {
      if (g[c] == 0xFFFFFFFFu) continue;
      settings_.gain[c] = g[c] >= 10000 ? 1.0f : g[c] / 1000.0f;
      settings_.default_gain_x1000[c] = g[c] >= 10000 ? 10000u : g[c];
    }
  } else if (key == kBayerMetaToneCurve && size >= 4 * (MV_TONECURVE_COUNT_WORD + 1)) {
    // The record's points must lie inside the block given.
    const auto* words = static_cast<const uint32_t*>(data);
    const int32_t count = int32_t(words[MV_TONECURVE_COUNT_WORD]);
    // Each point takes 8 bytes after the count word, so 3 points add 24. The sum is formed in 64
    // bits so that a huge count cannot wrap and pass the size test.
    const uint64_t need = 4ull * (MV_TONECURVE_COUNT_WORD + 1) + (count > 0 ? uint64_t(count) * 8 : 0);
    if (count < 0 || need > size) return kCodecFail;
    tone_record_.assign(words, words + need / 4);
    // Only the record is stored here; ToneTable builds the table from it when next asked.
    tone_table_.clear();
    tone_built_ = false;
  } else if (key == kBayerMetaLut && size >= 65536 * 2) {
    const auto* table = static_cast<const uint16_t*>(data);
    // Replaces any earlier table; bytes beyond the first 65536 entries are ignored.
    lut_.assign(table, table + 65536);
  }
  return 0;
}

const float* CBayerCodec::ToneTable() {
  if (tone_record_.empty()) return nullptr;
  const int32_t count = int32_t(tone_record_[MV_TONECURVE_COUNT_WORD]);
  // Accepts 1 to 65535 points. The subtraction comes after the lower test, so it cannot wrap.
  if (count < 1 || uint32_t(count - 1) >= 65535u) return nullptr;
  if (!tone_built_) {
    tone_table_.resize(65536);
    // The table starts as the identity, 0.0 to 65535.0, and TonecurveInitFloat works on it in
    // place.
    for (int i = 0; i < 65536; ++i) tone_table_[i] = float(i);
    if (TonecurveInitFloat(tone_table_.data(), tone_record_.data()) != 0) {
      tone_table_.clear();
      // Dropping the record as well makes later calls return null at once instead of repeating the
      // failed build.
      tone_record_.clear();
      return nullptr;
    }
    tone_built_ = true;
  }
  return tone_table_.data();
}

uint32_t CBayerCodec::Convert(DFRAME* source, DFRAME* destination) { return BayerConvert(this, source, destination); }

// Serves two requests: with out set it creates a codec, otherwise it describes the list entry at
// index.
uint32_t BayerRegister(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                       uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  if (out) return mvCreateCodec<CBayerCodec>(out, fourcc, flags);
  (void)selector;
  static const CodecListEntry kEntries[] = {
      {BayerFourcc("AB12"), "ARRI Bayer 12 Bit", "ARRI Bayer 12 Bit Packed", 0x10000023u, 0},
      {BayerFourcc("AH12"), "ARRI Bayer HDSDI Raw", "ARRI Bayer HDSDI Dual Link Raw Packed", 0x10000023u, 0},
  };
  // The count must match kEntries. Only these two are listed, though the constructor accepts many
  // more FOURCCs.
  return mvListCodecEntry(kEntries, 2, index, name, description, caps, caps2);
}
