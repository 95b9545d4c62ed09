/*
 * Encodes and decodes 720-pixel-wide DV pictures for two codecs that share one class and differ in
 * a table of traits. Setting the line count or colour space changes the encoder and decoder
 * parameters together and drops the engines. Convert sends a frame to Compress or Decompress
 * according to decompress_, and these create and initialise their engine when it is next needed.
 * Compress splits the host picture into planes in a temporary frame before encoding, while
 * Decompress lets the decoder write straight into the destination and then blanks the border
 * lines.
 */
#include "codecs/intra/dv/dv_sd_codec.h"

#include <cstdlib>
#include <cstring>
#include <exception>

#include "codecs/intra/dv/dv_common.h"
#include "codecs/intra/uncompressed/frame_util.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/pixconv/pixconv.h"

using namespace dv;

namespace {

// Puts the first character in the top byte, so 'dv5n' is 0x6476356E. The constants ending in Mem
// hold their characters in the opposite order, the first in the lowest byte, and the two forms
// never compare equal.
constexpr uint32_t Fcc(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

constexpr uint32_t kDv50Mem = 0x30357664, kAVdv = Fcc('A', 'V', 'd', 'v'), kDv5n = Fcc('d', 'v', '5', 'n'),
                   kDv5p = Fcc('d', 'v', '5', 'p');
constexpr uint32_t kDvfn = Fcc('d', 'v', 'f', 'n'), kDvfp = Fcc('d', 'v', 'f', 'p'), kDvpn = Fcc('d', 'v', 'p', 'n'),
                   kDvpp = Fcc('d', 'v', 'p', 'p'), kDvcp = Fcc('d', 'v', 'c', 'p'), kDv25Mem = 0x35327664,
                   kAV2d = Fcc('A', 'V', '2', 'd'), kDvsdMem = 0x64737664, kDvc = Fcc('d', 'v', 'c', ' ');

bool Dv50Accepts(uint32_t f) { return f == kDv50Mem || f == kAVdv || f == kDv5n || f == kDv5p; }
bool Dv25Accepts(uint32_t f) {
  for (uint32_t a : {kDvfn, kDvfp, kDvpn, kDvpp, kDvcp, kDv25Mem, kAV2d, kDvsdMem, kDvc})
    if (a == f) return true;
  return false;
}
UMC::DVFamily Dv50Family(uint32_t) { return UMC::DVFamily::kDVCPRO; }
// The family picks the engine pair in NewEncoder and NewDecoder and the raster in Compress, so all
// three must ask the same function.
UMC::DVFamily Dv25Family(uint32_t f) {
  return (f == kDv25Mem || f == kAV2d || f == kDvpn || f == kDvpp) ? UMC::DVFamily::kDVCPRO : UMC::DVFamily::kDV;
}
int32_t Dv50PalInterlace(uint32_t) { return 2; }
// Used for 576-line pictures only; SetLines gives 480-line ones type 3 whatever the FOURCC.
int32_t Dv25PalInterlace(uint32_t f) { return f == kAV2d ? 2 : 3; }
// A FOURCC that already names its line system decides by itself. The others go by height: 480
// gives 'dv5n' and 576 gives 'dv5p'.
uint32_t Dv50Layout(uint32_t f, int32_t height) {
  if (f == kDv5n || f == kDv5p) return f;
  return height < 526 ? kDv5n : kDv5p;
}
// DV25 frames are one channel: 10 sequences at 525 lines, 12 at 625.
uint32_t Dv25Layout(uint32_t, int32_t height) { return height < 526 ? kDvc : kDvcp; }

const DVSDTraits kDv50Traits{"DV50",      "codecDV50",      "CDV50Codec",     "dv50",        50000,
                             UMC::DIGITAL_VIDEO_50, Dv50Accepts, Dv50Family, Dv50PalInterlace, Dv50Layout};
const DVSDTraits kDv25Traits{"DVSD25",    "codecDV25",      "CDV25Codec",     "dv25",        25000,
                             UMC::DIGITAL_VIDEO_SD, Dv25Accepts, Dv25Family, Dv25PalInterlace, Dv25Layout};

constexpr int kWidth = 720;

}  // namespace

// Both parameter sets start as 480 lines at 30 frames with RGB32 hosts, so a codec whose size is
// never set still has a complete description for Init. A FOURCC the traits do not accept ends in
// kCodecFail.
CDVSDCodec::CDVSDCodec(const DVSDTraits& traits, uint32_t fourcc, uint32_t flags, uint32_t* status)
    : CCodec(fourcc, flags, status), traits_(traits) {
  for (UMC::VideoCodecParams* p : {static_cast<UMC::VideoCodecParams*>(&enc_params_),
                                   static_cast<UMC::VideoCodecParams*>(&dec_params_)}) {
    p->width = kWidth;
    p->height = 480;
    p->color_format = UMC::RGB32;
    p->bit_rate = traits.bit_rate;
    p->aspect_x = p->aspect_y = 1;
    p->frame_rate = 30.0;
    p->duration = 0;
    p->interlace_type = 3;
    p->stream_type = traits.stream_type;
    p->num_threads = 4;
  }
  *status = traits.accepts(fourcc) ? 0 : kCodecFail;
}

// The call is qualified because virtual dispatch no longer reaches a derived class while this
// destructor runs.
CDVSDCodec::~CDVSDCodec() { CDVSDCodec::Close(); }

CDV50Codec::CDV50Codec(uint32_t fourcc, uint32_t flags, uint32_t* status)
    : CDVSDCodec(kDv50Traits, fourcc, flags, status) {}
CDV25Codec::CDV25Codec(uint32_t fourcc, uint32_t flags, uint32_t* status)
    : CDVSDCodec(kDv25Traits, fourcc, flags, status) {}

// The caller owns the returned engine; Compress puts it into encoder_ at once.
UMC::DVVideoEncoder* CDVSDCodec::NewEncoder() const {
  return traits_.family(fourcc_) == UMC::DVFamily::kDVCPRO ? UMC::CreateDVCPROVideoEncoder() : UMC::CreateDVVideoEncoder();
}
UMC::DVVideoDecoder* CDVSDCodec::NewDecoder() const {
  return traits_.family(fourcc_) == UMC::DVFamily::kDVCPRO ? UMC::CreateDVCPROVideoDecoder() : UMC::CreateDVVideoDecoder();
}

// Each engine is closed in its own try block, so an exception from the decoder is logged and
// turned into kCodecFail but does not keep the encoder from being closed and freed. Engine
// pointers are null afterwards, which lets the destructor call this again after an explicit Close.
uint32_t CDVSDCodec::Close() {
  CCodec::Close();
  uint32_t result = 0;
  char what[64];
  if (decoder_) {
    try {
      decoder_->Close();
    } catch (const std::exception&) {
      std::snprintf(what, sizeof what, "exception-%s::Close(Dec)", traits_.class_name);
      ErrFmtOut(kKQLevelError, 0, 0, "ERROR(%s): %s\n", traits_.module, what);
      result = kCodecFail;
    }
    decoder_.reset();
  }
  if (encoder_) {
    try {
      encoder_->Close();
    } catch (const std::exception&) {
      std::snprintf(what, sizeof what, "exception-%s::Close(Enc)", traits_.class_name);
      ErrFmtOut(kKQLevelError, 0, 0, "ERROR(%s): %s\n", traits_.module, what);
      result = kCodecFail;
    }
    encoder_.reset();
  }
  // The next Convert builds the layout anew from the FOURCC and height of that time.
  layout_.reset();
  return result;
}

uint32_t CDVSDCodec::Open(uint8_t compress) {
  const uint32_t base = CCodec::Open(compress);
  if (!traits_.accepts(fourcc_)) return kCodecFail;
  // Engines left from an earlier opening go before the base result is looked at, so a failed Open
  // leaves none behind either.
  ResetEngines();
  bit_count_ = 24;
  if (base != 0) return base;
  uncompressed::LogOpened(fourcc_, compress != 0, traits_.kind);
  return 0;
}

// The value argument is ignored, and an unknown item gives all 64 bits set rather than the 32-bit
// kCodecFail.
uint64_t CDVSDCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  switch (item) {
    case 2: return uint32_t(height_);
    case 3: return uint32_t(width_);
    case 4: return bit_count_;
    case 6: return quality_;
    default: return ~uint64_t{0};
  }
}

// Writes both parameter sets, so the line system holds for either direction. The caller must
// follow with ResetEngines, because an initialised engine is not given the new parameters.
void CDVSDCodec::SetLines(bool pal) {
  for (UMC::VideoCodecParams* p : {static_cast<UMC::VideoCodecParams*>(&enc_params_),
                                   static_cast<UMC::VideoCodecParams*>(&dec_params_)}) {
    p->width = kWidth;
    p->height = pal ? 576 : 480;
    p->frame_rate = pal ? 25.0 : 30.0;
    p->interlace_type = pal ? traits_.pal_interlace(fourcc_) : 3;
  }
  width_ = kWidth;
  height_ = pal ? 576 : 480;
}

uint32_t CDVSDCodec::SetItem(uint32_t item, int64_t value) {
  if (item < 2 || item > 18) return kCodecFail;
  switch (item) {
    case 2:
      // The requested height only selects a line system: 486 gives 480 lines and 576 or 608 gives
      // 576. The height returned is the one in force, not the one asked for.
      SetLines(value > 486);
      ResetEngines();
      return uint32_t(height_);
    // Width, bit count and quality are fixed; the answer is the fixed value whatever was asked.
    case 3: return uint32_t(width_ = kWidth);
    case 4: return bit_count_ = 24;
    case 6: return quality_ = 10000;
    case 7: bit_rate_ = kCodecFail; return kCodecFail;
    case 10: audio_rate_ = kCodecFail; return kCodecFail;
    case 11: audio_bits_ = kCodecFail; return kCodecFail;
    case 18:
      // The engines stay as they are here; the new count is passed on with the next Init.
      enc_params_.num_threads = dec_params_.num_threads = int32_t(value);
      return uint32_t(value);
    default: return kCodecFail;
  }
}

// Any colour space but the two UYVY codes falls back to 32-bit BGRA, and the return value tells
// the caller which was taken: 'UYVY' comes back as the yuv2 code, 'v210' as 0. The engines are
// dropped since the host format is part of their parameters.
uint32_t CDVSDCodec::SetColorSpace(uint32_t fourcc) {
  if (fourcc == kHostYuv2 || fourcc == kHostUyvy) {
    colour_space_ = kHostYuv2;
    enc_params_.color_format = dec_params_.color_format = UMC::UYVY;
  } else {
    colour_space_ = 0;
    enc_params_.color_format = dec_params_.color_format = UMC::RGB32;
  }
  ResetEngines();
  return colour_space_;
}

uint32_t CDVSDCodec::GetPrivateData(void* data, uint32_t* size) { return NoPrivateData(data, size); }

uint32_t CDVSDCodec::SetPrivateData(void* data, uint32_t* size) {
  bool take = false;
  const uint32_t checked = CheckRecord(data, size, &take);
  if (!take) return checked;
  int32_t height;
  // Copied bytewise because the record may not be aligned for a 32-bit read.
  std::memcpy(&height, static_cast<const uint8_t*>(data) + 8, 4);
  // Only the magnitude of the height counts. Widening to 64 bits first keeps the most negative
  // 32-bit height from overflowing in abs. 486 and -480 both select 480 lines, -576 selects 576.
  SetLines(std::abs(int64_t(height)) > 525);
  ResetEngines();
  return 0;
}

// The flag must fall together with the engines: Compress checks only the flag before it uses
// encoder_, so a flag left at 1 would lead it to a null pointer.
uint32_t CDVSDCodec::ResetEngines() {
  decoder_.reset();
  encoder_.reset();
  CCodecReset(this, 1);
  engine_initialised_ = 0;
  return 0;
}

uint32_t CDVSDCodec::Convert(DFRAME* src, DFRAME* dst) {
  if (!src || !dst) return kCodecFail;
  // The IPP thread count is brought down to 1 for the conversion and put back afterwards. Compress
  // and Decompress report failure by return code, which brings their early exits through the
  // restoring call as well.
  const int32_t saved_threads = ipp_.ippGetNumThreads();
  ipp_.ippSetNumThreads(1);
  if (!layout_) {
    layout_ = std::make_unique<DVDifLayout>();
    InitDVDifLayout(layout_.get(), traits_.layout(fourcc_, height_));
  }
  const uint32_t result = decompress_ ? Decompress(src, dst) : Compress(src, dst);
  ipp_.ippSetNumThreads(saved_threads);
  MarkConverted(dst);
  return result;
}

uint32_t CDVSDCodec::Compress(DFRAME* src, DFRAME* dst) {
  char what[64];
  // Cleared first, so a failed conversion leaves a frame that reads as empty.
  dst->data_length = 0;
  if (!engine_initialised_) {
    if (!encoder_) encoder_.reset(NewEncoder());
    if (!encoder_) return kCodecFail;
    UMC::Status s;
    try {
      s = encoder_->Init(enc_params_);
    } catch (const std::exception&) {
      std::snprintf(what, sizeof what, "exception-%s::Convert(m_pDVEnc->Init)", traits_.class_name);
      ErrFmtOut(kKQLevelError, 0, 0, "ERROR(%s): %s\n", traits_.module, what);
      encoder_.reset();
      return kCodecFail;
    }
    // The encoder object is kept but the flag stays 0, so the next frame tries Init again on the
    // same object.
    if (s != UMC::UMC_OK) return uint32_t(s);
    engine_initialised_ = 1;
  }
  // The source picture: a 486-line NTSC host frame starts four lines down.
  const int32_t lines = enc_params_.height;
  const HostPicture host = HostPictureOf(colour_space_, kWidth, lines);
  uint64_t offset = 0;
  // In UYVY the offset is 4 x 1440 = 5760 bytes, so the check below asks for 5760 + 691200 =
  // 696960 bytes of source data.
  if (lines == 480 && std::abs(src->height) == 486) offset = uint64_t(host.pitch) * 4;
  if (!src->buffer || src->data_length > src->buffer_size || src->data_length < offset + host.bytes())
    return kCodecFail;
  const UMC::DVRaster raster = UMC::DVRasterFor(traits_.family(fourcc_), traits_.stream_type, lines, enc_params_.frame_rate);
  // Two bytes per pixel hold a 4:2:2 picture, with 32 lines to spare: 512 x 1440 = 737280 bytes
  // for 480 lines that need 691200.
  TempFrame temp(uint64_t(height_ + 32) * kWidth * 2, traits_.module);
  if (!temp) {
    ErrFmtOut(kKQLevelWarning, 0, 0, "WARNING(%s): %s\n", traits_.module, "Unable to allocate temp frame");
    return kCodecFail;
  }
  UMC::VideoData planar;
  // When no raster matches and frame_bytes is 0, the planes are laid out as 4:2:2.
  planar.Place(temp.data(), temp.size(), kWidth, lines, raster.frame_bytes ? raster.chroma : UMC::YUV422);
  planar.picture_structure = UMC::PictureStructureOf(enc_params_.interlace_type);
  try {
    if (HostToPlanar(host, src->buffer + offset, &planar, kMatrixBT601) != 0) return kCodecFail;
    UMC::MediaData out;
    // The encoder writes directly into the destination, bounded by its buffer size; the data
    // length is set only after it reports success.
    out.buffer = dst->buffer;
    out.buffer_size = dst->buffer_size;
    if (encoder_->GetFrame(&planar, &out) != UMC::UMC_OK) return kCodecFail;
    dst->data_length = uint32_t(out.data_size);
  } catch (const std::exception&) {
    std::snprintf(what, sizeof what, "exception-%s::Convert(Comp)", traits_.class_name);
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(%s): %s\n", traits_.module, what);
    std::snprintf(what, sizeof what, "Exception compressing %s", traits_.exception_word);
    ErrFmtOut(kKQLevelWarning, 0, 0, "WARNING(%s): %s\n", traits_.module, what);
    return kCodecFail;
  }
  return 0;
}

uint32_t CDVSDCodec::Decompress(DFRAME* src, DFRAME* dst) {
  dst->data_length = 0;
  if (!src->buffer || src->data_length == 0 || src->data_length > src->buffer_size) return kCodecFail;
  // Unlike an encoder, a decoder is also initialised when the flag is set but the object is gone.
  if (!engine_initialised_ || !decoder_) {
    if (!decoder_) decoder_.reset(NewDecoder());
    if (!decoder_) return kCodecFail;
    const UMC::Status s = decoder_->Init(dec_params_);
    if (s != UMC::UMC_OK) return uint32_t(s);
    engine_initialised_ = 1;
  }
  const int32_t lines = dec_params_.height;
  const HostPicture host = HostPictureOf(colour_space_, kWidth, lines);
  const bool bgra = host.format == HostFormat::kBgra;
  // A 480-line picture in a 486-line host frame goes four lines down, with the lines around it blanked;
  // a 625-line host frame with room for more lines (and not Avid's) takes the picture one line down.
  uint32_t lines_above = 0, host_lines = uint32_t(lines);
  // The sign of the host height is dropped; only the line count matters for placing the picture.
  const int32_t frame_lines = std::abs(dst->height);
  if (lines == 480 && frame_lines == 486) {
    lines_above = 4;
    host_lines = 486;
  } else if (lines == 576 && frame_lines > 576 && frame_lines <= 608 && fourcc_ != kAVdv) {
    lines_above = 1;
    host_lines = 577;
  }
  // Counts the border lines too: 486 UYVY lines need 699840 bytes, and a smaller buffer is refused
  // before anything is decoded.
  const uint64_t bytes = uint64_t(host.pitch) * host_lines;
  if (!dst->buffer || dst->buffer_size < bytes) return kCodecFail;
  UMC::MediaData in;
  in.buffer = src->buffer;
  in.buffer_size = src->buffer_size;
  in.data_size = src->data_length;
  UMC::VideoData picture;
  picture.Place(dst->buffer + uint64_t(host.pitch) * lines_above, bytes, kWidth, lines, bgra ? UMC::RGB32 : UMC::UYVY);
  picture.picture_structure = UMC::PictureStructureOf(dec_params_.interlace_type);
  const UMC::Status s = decoder_->GetFrame(&in, &picture);
  // The top bit marks a decoding failure and sets it apart from the plain Init status returned
  // above.
  if (s != UMC::UMC_OK) return uint32_t(s) | 0x80000000u;
  if (lines_above) {
    const uint64_t above = uint64_t(host.pitch) * lines_above;
    const uint64_t below_at = above + uint64_t(host.pitch) * lines;
    // For 486 lines the picture ends after 4 + 480 rows, leaving 2 below. For 577 it ends at the
    // last row and nothing is left, hence the tests of below.
    const uint64_t below = bytes - below_at;
    if (bgra) {
      // The picture's own rows come out of the conversion with alpha 255; the blank rows around it
      // are made opaque black here, so no pass touches the rows the slice threads wrote.
      std::memset(dst->buffer, 0, above);
      ccnvt_rgba_setalpha(dst->buffer, kWidth, int(lines_above), host.pitch);
      if (below) {
        std::memset(dst->buffer + below_at, 0, below);
        ccnvt_rgba_setalpha(dst->buffer + below_at, kWidth, int(host_lines - lines_above) - lines, host.pitch);
      }
    } else {
      SetMemoryFast(dst->buffer, 0x10801080u, above);
      if (below) SetMemoryFast(dst->buffer + below_at, 0x10801080u, below);
    }
  }
  dst->data_length = uint32_t(bytes);
  // Comes after the decode, so only a decoded frame gets captions. The number of bytes read is
  // dropped, and a frame without captions still succeeds.
  if (layout_) CopyAncillary(*layout_, src, dst, AncRule::kSd);
  return 0;
}

// ---------------------------------------------------------------------------------------------------

uint32_t RegisterDV50Codec(uint32_t, uint32_t index, char* name, char* description, uint32_t* caps, uint32_t* caps2,
                           CCodec** out, uint32_t fourcc, uint32_t flags) {
  // One entry point serves two uses: with out set it creates a codec, otherwise it describes the
  // list entry at index.
  if (out) return mvCreateCodec<CDV50Codec>(out, fourcc, flags);
  static const CodecListEntry kEntries[] = {
      {kDv50Mem, "DVCPro50", "DVCPro50", 0x10000023u, 0},
      {kDv5n, "DVCPro50 NTSC", "DVCPro50 NTSC", 0x10000023u, 0},
      {kDv5p, "DVCPro50 PAL", "DVCPro50 PAL", 0x10000023u, 0},
      {kAVdv, "DVCPro50 Avid", "DVCPro50 Avid", 0x10000023u, 0},
  };
  return mvListCodecEntry(kEntries, 4, index, name, description, caps, caps2);
}

uint32_t RegisterDV25Codec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                           uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  if (out) return mvCreateCodec<CDV25Codec>(out, fourcc, flags);
  static const CodecListEntry kEntries[] = {
      {kDv25Mem, "DV25", "DV25", 0x10000023u, 0},
      {kDvsdMem, "DVSD", "DVSD", 0x10000023u, 0},
      {kDvc, "DVC NTSC", "DVC NTSC", 0x10000023u, 0},
      {kDvcp, "DVC PAL", "DVC PAL", 0x10000023u, 0},
      {kDvpn, "DVC Pro NTSC", "DVC Pro NTSC", 0x10000023u, 0},
      {kDvpp, "DVC Pro PAL", "DVC Pro PAL", 0x10000023u, 0},
  };
  // The DVC Pro entries are listed only for selector 2, so they must stay last in the table.
  // Dv25Accepts takes more FOURCCs than are listed: 'dvfn', 'dvfp' and 'AV2d' can be created but
  // do not appear.
  return mvListCodecEntry(kEntries, selector == 2 ? 6 : 4, index, name, description, caps, caps2);
}
