/*
 * Converts DV100 frames through an external encoder or decoder library that is found by name at
 * run time. The constructor accepts an instance only when the forcemc setting is nonzero and the
 * library for its direction loads; the entry points stay in gEncoder and gDecoder, shared by the
 * instances. Convert makes a handle on first use and passes size, pitch, pixel code and mc_flags_
 * with each library call, so the setters need no engine reset. Open sets mc_flags_ from the
 * FOURCC, SetItem changes its rate bit and Convert its per-frame bits.
 */
#include "codecs/intra/dv/dv100_mc_codec.h"

#include <cstring>
#include <mutex>
#include <string>

#include "codecs/intra/dv/dv100_codec.h"
#include "codecs/intra/dv/dv_common.h"
#include "codecs/intra/uncompressed/frame_util.h"
#include "platform/config_store.h"
#include "platform/log.h"
#include "platform/mc_dv100/mc_dv100.h"
#include "platform/os_module.h"

using namespace dv;

namespace {

constexpr uint32_t Fcc(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

constexpr uint32_t kDvh2 = Fcc('d', 'v', 'h', '2'), kDvh3 = Fcc('d', 'v', 'h', '3'), kDvh5 = Fcc('d', 'v', 'h', '5'),
                   kDvh6 = Fcc('d', 'v', 'h', '6'), kDvhp = Fcc('d', 'v', 'h', 'p'), kDvhq = Fcc('d', 'v', 'h', 'q'),
                   kDv1p = Fcc('d', 'v', '1', 'p'), kDv1n = Fcc('d', 'v', '1', 'n'), kAVd1 = Fcc('A', 'V', 'd', '1'),
                   kDvhd = Fcc('d', 'v', 'h', 'd');
constexpr uint32_t kAccepted[] = {kDv1n, kDv1p, kDvh5, kDvh6, kDvhp, kDvhq, kAVd1, kDvhd, 0x31485644, 0x44485644, 0x48564443};

constexpr char kSettingsKey[] = "Sternfield\\Codecs\\dv100";

// The two libraries: loaded once, kept for the life of the process.
struct Library {
  // A null handle means not loaded yet. The entry points are kept untyped and cast at the call.
  // main is required for loading; without make, Convert cannot get a handle and fails; done may be
  // missing.
  KQHandle handle = nullptr;
  void* main = nullptr;  // DVCompressBuffer / DVDecompressBuffer
  void* make = nullptr;  // DVNewEnc / DVNewDec
  void* done = nullptr;  // DVDoneEnc / DVDoneDec
};
// Covers the loading of both records. Once a load has succeeded the pointers are not written
// again, which is why Convert reads them without the lock.
std::mutex gLibraryLock;
Library gEncoder, gDecoder;

// Loads the first of the two names that exists beside the library (or in MIROVANE_MODULE_PATH), never
// from the working folder. False when none exists or the main entry is missing.
bool LoadLibrary(Library* lib, const char* const names[2], const char* const entries[3]) {
  std::lock_guard<std::mutex> lock(gLibraryLock);
  if (lib->handle) return lib->main != nullptr;
  // The second name is tried both when the first is not found and when it is found but does not
  // load.
  for (int i = 0; i < 2 && !lib->handle; ++i) {
    const std::string path = mvFindModule(names[i]);
    if (!path.empty()) lib->handle = kqOSLoadLibrary(path.c_str(), 0);
  }
  if (!lib->handle) return false;
  lib->main = kqOSGetProcAddress(lib->handle, entries[0]);
  lib->make = kqOSGetProcAddress(lib->handle, entries[1]);
  lib->done = kqOSGetProcAddress(lib->handle, entries[2]);
  // Unloads and clears the record, so the next instance tries again instead of finding a handle
  // without a main entry.
  if (!lib->main) {
    kqOSFreeLibrary(lib->handle);
    *lib = Library{};
    return false;
  }
  return true;
}

bool Accepts(uint32_t f) {
  for (uint32_t a : kAccepted)
    if (a == f) return true;
  return false;
}

// Read from the settings on each call, not cached, so a change applies to the next instance
// created. A missing value counts as 0, which turns this codec off.
uint32_t ReadForceMc() { return mvConfigDword(kSettingsKey, "forcemc", 0); }

}  // namespace

uint32_t DV100MCForced() { return ReadForceMc() != 0 ? 1 : 0; }

// *status starts as a failure and turns to 0 only at the end, so each early return refuses the
// instance. Flag 0x1000 selects the encoder library, and otherwise the decoder is loaded; an
// instance loads one of the two, and Convert checks again that the one it needs is there.
CDV100MCCodec::CDV100MCCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  *status = kCodecFail;
  if (!Accepts(fourcc)) return;
  if (ReadForceMc() == 0) return;
  // The working folder stays as it is: the libraries are found beside this library.
  if (flags & 0x1000) {
    static const char* const kNames[2] = {"mc_enc_dv100.dll", "demo_enc_dv100.dll"};
    static const char* const kEntries[3] = {"DVCompressBuffer", "DVNewEnc", "DVDoneEnc"};
    if (!LoadLibrary(&gEncoder, kNames, kEntries)) return;
  } else {
    static const char* const kNames[2] = {"mc_dec_dv100.dll", "demo_dec_dv100.dll"};
    static const char* const kEntries[3] = {"DVDecompressBuffer", "DVNewDec", "DVDoneDec"};
    if (!LoadLibrary(&gDecoder, kNames, kEntries)) return;
  }
  *status = 0;
  ErrOut("MC Encode");
}

CDV100MCCodec::~CDV100MCCodec() { CDV100MCCodec::Close(); }

uint32_t CDV100MCCodec::Close() {
  CCodec::Close();
  if (handle_) {
    // The handle has to go back to the library that made it, so decompress_ must still name the
    // direction in which Convert created it. Without a done entry the handle is simply dropped.
    const Library& lib = decompress_ ? gDecoder : gEncoder;
    if (lib.done) reinterpret_cast<DVDoneEncFn>(lib.done)(handle_);
    handle_ = nullptr;
  }
  layout_.reset();
  return 0;
}

// Assigns the whole flag word, so a rate set earlier loses its bit and must be set after Open. In
// bits, 1092 is 1024 + 64 + 4 and 1028 is 1024 + 4; 64 is the bit SetItem sets for 25 and 50. A
// FOURCC without a case fails, even if the base class opened.
uint32_t CDV100MCCodec::Open(uint8_t compress) {
  const uint32_t base = CCodec::Open(compress);
  switch (fourcc_) {
    case kDvh5: mc_flags_ = 1092; break;
    case kDvh6: case kDvhp: case kDvhq: case kAVd1: case kDvhd: case kDvh2: case kDvh3: mc_flags_ = 1028; break;
    case kDv1n: mc_flags_ = 1024; break;
    case kDv1p: mc_flags_ = 64; break;
    default: return kCodecFail;
  }
  bit_count_ = 24;
  if (base == 0) uncompressed::LogOpened(fourcc_, compress != 0, "DV100MC");
  return base;
}

uint64_t CDV100MCCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  switch (item) {
    case 2: return uint32_t(height_);
    case 3: return uint32_t(width_);
    case 4: return bit_count_;
    case 6: return quality_;
    case 18: return 1;
    default: return ~uint64_t{0};
  }
}

// Size and rate take effect at the next Convert, except in the DIF layout, which is kept until
// Close.
uint32_t CDV100MCCodec::SetItem(uint32_t item, int64_t value) {
  if (item < 1 || item > 18) return kCodecFail;
  switch (item) {
    case 1:
      switch (value) {
        case 25: case 50:
          rate_numerator_ = uint32_t(value);
          rate_denominator_ = 1;
          // Bit 64 follows the rate: set for 25 and 50, cleared for the 30 and 60 families. 24 is
          // stored as 30.
          mc_flags_ |= 64;
          break;
        case 24: case 29: case 30: case 24000: case 30000:
          rate_numerator_ = 30;
          rate_denominator_ = 1;
          mc_flags_ &= ~64u;
          break;
        case 59: case 60: case 60000:
          rate_numerator_ = 60;
          rate_denominator_ = 1;
          mc_flags_ &= ~64u;
          break;
        // An unknown rate changes nothing, yet the value is returned as if taken.
        default: break;
      }
      return uint32_t(value);
    case 2:
      // Heights snap to a listed value as in the other DV100 codec, but 740 also counts as 720. An
      // unlisted 900 with 1080 in force becomes 720 on the second pass.
      for (int step = 0; step < 8; ++step) {
        if (value == 720 || value == 740) return uint32_t(height_ = 720);
        if (value == 1080) return uint32_t(height_ = 1080);
        if (value == 480 || value == 486) return uint32_t(height_ = 480);
        if (value == 576) return uint32_t(height_ = 576);
        if (value >= height_) value = height_ == 480 ? 576 : height_ == 576 ? 720 : 1080;
        else value = height_ == 720 ? 576 : height_ < 1080 ? 480 : 720;
      }
      return uint32_t(height_);
    case 3:
      for (int step = 0; step < 8; ++step) {
        if (value == 720 || value == 960 || value == 1280 || value == 1440 || value == 1920)
          return uint32_t(width_ = int32_t(value));
        if (value >= width_) value = width_ > 720 ? 1920 : 1280;
        else value = width_ == 1920 ? 1280 : width_ == 1280 ? 720 : 1920;
      }
      return uint32_t(width_);
    case 4: return bit_count_ = uint32_t(value);
    case 6: return quality_ = 10000;
    case 7: bit_rate_ = kCodecFail; return kCodecFail;
    case 10: audio_rate_ = kCodecFail; return kCodecFail;
    case 11: audio_bits_ = kCodecFail; return kCodecFail;
    default: return kCodecFail;
  }
}

// There is no v210 here: that code, like any other not listed, leaves the current colour space in
// place.
uint32_t CDV100MCCodec::SetColorSpace(uint32_t fourcc) {
  switch (fourcc) {
    case kHostYuy2: colour_space_ = kHostYuy2; break;
    case kHostYuv2:
    case kHostUyvy: colour_space_ = kHostYuv2; break;
    case 0: colour_space_ = 0; break;
    default: break;
  }
  return colour_space_;
}

uint32_t CDV100MCCodec::GetPrivateData(void* data, uint32_t* size) { return NoPrivateData(data, size); }

uint32_t CDV100MCCodec::SetPrivateData(void* data, uint32_t* size) {
  bool take = false;
  const uint32_t checked = CheckRecord(data, size, &take);
  if (!take) return checked;
  uint32_t word;
  // Only bit 0x01000000 of the word at byte 1400 is tested, and no setting is taken from the
  // record. memcpy avoids reading through a pointer that may not be aligned.
  std::memcpy(&word, static_cast<const uint8_t*>(data) + 1400, 4);
  return (word == 0 || !(word & 0x01000000u)) ? 0xFFFFFFFCu : 0;
}

// Zeroes the length before calling the library, so a failed conversion leaves no stale length. An
// empty source gives black, but only after the decoder handle exists, so a missing library fails
// even then.
uint32_t CDV100MCCodec::Convert(DFRAME* src, DFRAME* dst) {
  if (!src || !dst) return kCodecFail;
  if (!layout_) {
    layout_ = std::make_unique<DVDifLayout>();
    // The memory-order codes have no layout.
    const bool memory_order = fourcc_ == 0x31485644 || fourcc_ == 0x44485644 || fourcc_ == 0x48564443;
    InitDVDifLayout(layout_.get(), memory_order ? 0 : DV100LayoutFourcc(fourcc_, height_, rate_numerator_));
  }
  // The host picture: U Y V Y (or Y U Y V) with a colour space, else B, G, R, A.
  const bool ycbcr = colour_space_ != 0;
  const uint32_t pixel_fourcc = !ycbcr ? kMcFourccBgra : colour_space_ == kHostYuy2 ? kMcFourccYuy2 : kMcFourccUyvy;
  // Two bytes a pixel for Y'CbCr and four for BGRA: 3840 or 7680 a line at 1920 wide. The lines
  // are packed without padding.
  const int32_t pitch = width_ * (ycbcr ? 2 : 4);
  const uint64_t picture_bytes = uint64_t(pitch) * height_;
  uint32_t result = 0;
  if (decompress_) {
    dst->data_length = 0;
    if (!gDecoder.main) return kCodecFail;
    if (!handle_) handle_ = gDecoder.make ? reinterpret_cast<DVNewDecFn>(gDecoder.make)() : nullptr;
    if (!handle_) return kCodecFail;
    if (src->data_length == 0) {
      const uint64_t bytes = FillBlack(HostPictureOf(colour_space_, width_, height_), dst->buffer, dst->buffer_size);
      dst->data_length = uint32_t(bytes);
      MarkConverted(dst);
      return bytes ? 0 : kCodecFail;
    }
    // The library gets no destination size when decoding, so the check that a whole picture fits
    // has to come before the call.
    if (!src->buffer || src->data_length > src->buffer_size || !dst->buffer || dst->buffer_size < picture_bytes) {
      MarkConverted(dst);
      return kCodecFail;
    }
    src->data_length = ClampDv100Length(src->data_length);
    const int32_t ok = reinterpret_cast<DVDecompressBufferFn>(gDecoder.main)(
        handle_, src->buffer, int32_t(src->data_length), dst->buffer, pitch, width_, height_, mc_flags_, pixel_fourcc, 0, 0);
    if (!ok) {
      result = kCodecFail;
    } else {
      // Captions are copied only after a successful decode. With a FOURCC of 0 the layout has no
      // channels, so the walk over the blocks finds nothing.
      if (layout_) CopyAncillary(*layout_, src, dst, AncRule::kDv100Mc);
      dst->data_length = uint32_t(picture_bytes);
    }
  } else {
    dst->data_length = 0;
    if (!gEncoder.main) return kCodecFail;
    if (!handle_) handle_ = gEncoder.make ? reinterpret_cast<DVNewEncFn>(gEncoder.make)() : nullptr;
    if (!handle_) return kCodecFail;
    if (!src->buffer || src->data_length > src->buffer_size || src->data_length < picture_bytes || !dst->buffer) {
      MarkConverted(dst);
      return kCodecFail;
    }
    // Bit 0x800 marks odd frames at 720 lines and must be cleared again for the others, since
    // mc_flags_ lasts between calls. From 'dvhp' with 0x404, odd frames get 0xC04 and even ones
    // 0x404.
    if (height_ == 720 && (src->header.frame_number & 1)) {
      mc_flags_ |= 0xC00;
    } else {
      mc_flags_ = (mc_flags_ & ~0x800u) | 0x400u;
    }
    // The top bit of the codec flags, read here as the sign, switches bit 2 for the library.
    if (int32_t(flags_) < 0) mc_flags_ |= 2;
    else mc_flags_ &= ~2u;
    // The size parameter is a signed 32-bit number, so a larger buffer is passed as 0x7FFFFFFF
    // rather than turning negative.
    const int32_t written = reinterpret_cast<DVCompressBufferFn>(gEncoder.main)(
        handle_, src->buffer, pitch, dst->buffer, int32_t(dst->buffer_size > 0x7FFFFFFF ? 0x7FFFFFFF : dst->buffer_size),
        width_, height_, 100, mc_flags_, pixel_fourcc, 0, 0);
    if (written <= 0) {
      result = kCodecFail;
    } else {
      const bool fifty = rate_numerator_ == 50 || rate_numerator_ == 25;
      // Whole DIF sequences of 12000 bytes: 24 or 20 of them at 720 lines (288000, 240000), 48 or
      // 40 otherwise (576000, 480000).
      const uint32_t fixed = height_ == 720 ? (rate_numerator_ == 50 ? 288000 : 240000) : (fifty ? 576000 : 480000);
      // The frame's length is its DV size; a library that wrote a frame of another size (its 50 Hz flag
      // and the rate disagree) is taken at its word rather than cut or padded.
      dst->data_length = uint32_t(written) == fixed ? fixed : uint32_t(written);
    }
  }
  MarkConverted(dst);
  return result;
}

// Lists the same entries as the other DV100 codec, so the two registrations differ only in the
// class they create.
uint32_t RegisterDV100MCCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                              uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  if (out) return mvCreateCodec<CDV100MCCodec>(out, fourcc, flags);
  return ListDV100Entries(selector, index, name, description, caps, caps2);
}
