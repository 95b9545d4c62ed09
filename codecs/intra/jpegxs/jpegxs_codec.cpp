/*
 * Codes and decodes JPEG XS pictures through an engine created at the first frame and kept until
 * destruction. Convert prepares the image description from the settings, then Compress unpacks the
 * host picture into planes and encodes them, or Decompress decodes into an image and packs it for
 * the host. Decoded images circulate through a ring so that their planes are reused. Size and
 * depth settings must be in place before the first Convert, because the description is no longer
 * rebuilt once an engine exists.
 */
#include "codecs/intra/jpegxs/jpegxs_codec.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "codecs/intra/uncompressed/frame_util.h"
#include "mirovane/mirovane.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/os_system.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/planar32.h"

namespace {

constexpr uint32_t kJxrh = 0x6A787268, kJxrl = 0x6A78726C, kJxrm = 0x6A78726D, kJpxc = 0x6A707863;
constexpr uint32_t kJxyl = 0x6A78796C, kJxym = 0x6A78796D;
constexpr uint32_t kYuv2 = 0x32767579, kUyvy = 0x59565955, kV210 = 0x76323130;
constexpr int32_t kMain422Profile = 0x3540;
constexpr uint32_t kCapsWord = 0x10000023;

void LogError(const char* text) { ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecJPEGXS): %s\n", text); }

constexpr const char* kNoEngine = "JPEG XS coding needs an engine this build does not have";

// Accepts a depth per sample or summed over the samples: 10, 30 and 40 all mean 10 bits. The 24
// that Open sets gives 12.
int32_t ImageDepthFor(uint32_t bits) {
  switch (bits) {
    case 10: case 30: case 40: return 10;
    case 12: case 24: case 36: return 12;
    default: return 8;
  }
}

// The whole header comes from the source frame. The mark is set after the copy, so the copied
// header cannot overwrite it.
void FinishFrame(const DFRAME* source, DFRAME* destination) {
  std::memcpy(&destination->header, &source->header, sizeof destination->header);
  uncompressed::MarkConverted(destination);
}

// Host bytes of a decoded picture, 0 for a colour space the codec does not pack itself.
uint64_t HostBytes(uint32_t colour_space, int32_t w, int32_t h) {
  // The widening comes before the product, so a large picture cannot overflow 32 bits. A 1920 x
  // 1080 picture in colour space 0 needs 8294400 bytes.
  if (colour_space == kYuv2) return uint64_t(PixconvRowBytes422_8(w)) * h;
  if (colour_space == kV210) return uint64_t(PixconvV210Pitch(w)) * h;
  if (colour_space == 0) return uint64_t(w) * h * 4;
  return 0;
}

}  // namespace

// Bits per second for each code. It also serves as the list of accepted codes: a 0 makes the
// constructor report failure and Open refuse.
uint64_t CJPEGXSCodec::NominalRate(uint32_t fourcc) {
  switch (fourcc) {
    case kJxrh: return 500000000;
    case kJxrl: case kJxyl: return 200000000;
    case kJxrm: case kJpxc: case kJxym: return 400000000;
    default: return 0;
  }
}

CJPEGXSCodec::CJPEGXSCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  const uint64_t rate = NominalRate(fourcc);
  *status = rate ? 0 : kCodecFail;
  if (rate) bit_rate_ = uint32_t(rate);
}

// The order matters: the decoder is drained while it still exists, and the engines go before
// image_, whose address they were given at creation. The ring is emptied last but one, so images
// returned by the drain are freed too.
CJPEGXSCodec::~CJPEGXSCodec() {
  if (decompress_ && decoder_) Drain();
  CCodec::Close();
  kqJpegXs_DestoryEncoder(encoder_);
  kqJpegXs_DestoryDecoder(decoder_);
  kq_convert_close(converter_);
  for (KqJxsImage*& slot : ring_) {
    Release(slot);
    slot = nullptr;
  }
  kqJpegXs_FreeImage(&image_);
}

// The 24 set here replaces any bit depth set before opening.
uint32_t CJPEGXSCodec::Open(uint8_t compress) {
  const uint32_t base = CCodec::Open(compress);
  if (!NominalRate(fourcc_)) return kCodecFail;
  bit_count_ = 24;
  if (base != 0) return base;  // a failed base set-up is not reported as success
  uncompressed::LogOpened(fourcc_, compress != 0, "JPEGXS");
  return 0;
}

// Engines, converter and ring images stay alive after this call; the destructor frees them.
uint32_t CJPEGXSCodec::Close() {
  if (decompress_ && decoder_) Drain();
  CCodec::Close();
  return 0;
}

// Asks the decoder for what it still holds until it reports the end (a result above 1), within a bound;
// the images it hands back go to the ring.
void CJPEGXSCodec::Drain() {
  const uint32_t start = vsyncGetCurMs();
  for (int call = 0; call < kDrainCalls && vsyncGetCurMs() - start < kBusyMs; ++call) {
    KqJxsImage* image = nullptr;
    uint32_t result;
    // The destructor runs this code, and an exception leaving a destructor would end the program,
    // so it is stopped here.
    try {
      // No data is passed: the call only asks for a picture still held. An image can come back
      // together with the end result, so it is stored before the result is tested.
      result = kqJpegXs_DecodeFrame(decoder_, nullptr, 0, &image);
    } catch (...) {
      ErrOut("JPEG-XS decode exception ");
      return;
    }
    if (image) PutInRing(image);
    if (result > 1) return;
  }
}

// Both names of the 8-bit 4:2:2 layout become one value, which is the one the conversions compare
// with. Any other code is stored unchanged and unchecked.
uint32_t CJPEGXSCodec::SetColorSpace(uint32_t fourcc) {
  colour_space_ = (fourcc == kUyvy || fourcc == kYuv2) ? kYuv2 : fourcc;
  return colour_space_;
}

uint64_t CJPEGXSCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  switch (item) {
    case MV_ITEM_HEIGHT: return uint32_t(height_);
    case MV_ITEM_WIDTH: return uint32_t(width_);
    case MV_ITEM_BIT_DEPTH: return bit_count_;
    case MV_ITEM_QUALITY: return quality_;
    // The rate is held in bits per second and reported in thousands, so 400000000 reads as 400000.
    case MV_ITEM_BIT_RATE_KBPS: return bit_rate_ / 1000u;
    default: return ~uint64_t(0);
  }
}

// Chooses a standard raster from the line count and overwrites the width with it: 486 lines give
// 720 x 480 and 1088 lines give 1920 x 1080. Above 1112 lines the count is taken as it is and the
// width is left alone. The result is the request, not the height chosen.
int32_t CJPEGXSCodec::StepHeight(int32_t lines) {
  if (lines <= 525) {
    width_ = 720, height_ = 480;
  } else if (lines <= 625) {
    width_ = 720, height_ = 576;
  } else if (lines <= 740) {
    width_ = 1280, height_ = 720;
  } else if (lines <= 1112) {
    width_ = 1920, height_ = 1080;
  } else {
    height_ = lines;
  }
  return lines;
}

// Height has to be set before width, since up to 1112 lines the height also sets the width.
uint32_t CJPEGXSCodec::SetItem(uint32_t item, int64_t value) {
  switch (item) {
    case MV_ITEM_HEIGHT: {
      // A negative height counts by its magnitude.
      const int32_t lines = int32_t(value < 0 ? -value : value);
      StepHeight(lines);
      image_.components = 4;
      return uint32_t(lines);
    }
    case MV_ITEM_WIDTH:
      width_ = int32_t(value);
      return uint32_t(value);
    case MV_ITEM_BIT_DEPTH:
      // Reduces totals over several samples to a depth per sample: 30 becomes 10 and 36 becomes
      // 12. Any value not listed, 24 among them, becomes 8.
      switch (value) {
        case 10: case 30: case 40: bit_count_ = 10; break;
        case 12: case 36: case 48: bit_count_ = 12; break;
        default: bit_count_ = 8; break;
      }
      return bit_count_;
    case MV_ITEM_QUALITY:
      // Quality is fixed; the size of a coded frame follows from the bit rate.
      quality_ = 10000;
      return quality_;
    case MV_ITEM_BIT_RATE_KBPS: {
      // Negative rates become 0, and the product is formed in 64 bits and then limited: 5000000
      // would be 5000000000 bits per second and is held at 4294967295.
      const uint64_t rate = uint64_t(value < 0 ? 0 : value) * 1000u;
      bit_rate_ = rate > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(rate);
      return uint32_t(value);
    }
    case MV_ITEM_AUDIO_RATE:
    case MV_ITEM_AUDIO_BITS:
      // There is no audio in this codec, so both values are marked as unset whichever was asked
      // for.
      audio_rate_ = 0xFFFFFFFFu;
      audio_bits_ = 0xFFFFFFFFu;
      return kCodecFail;
    default:
      return kCodecFail;
  }
}

// There is no private record to hand out: a size query gets 0, and a call with a buffer succeeds
// without writing to it.
uint32_t CJPEGXSCodec::GetPrivateData(void* data, uint32_t* size) {
  if (data) return 0;
  if (!size) return kCodecFail;
  *size = 0;
  return 0;
}

// Takes the picture size, frame rate and bit depth from a record. Without data it reports the size
// a record must have, with a result that is neither 0 nor kCodecFail.
uint32_t CJPEGXSCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!size) return kCodecFail;
  if (!data) {
    *size = sizeof(QLXVIDEO);
    return 0x3000000u;
  }
  if (*size < sizeof(QLXVIDEO)) return 0xFFFFFFFEu;
  QLXVIDEO record;
  std::memcpy(&record, data, sizeof record);
  const int32_t lines = record.height < 0 ? -record.height : record.height;
  // StepHeight leaves the width alone for tall pictures, so it is taken from the record here, as
  // for 3840 x 2160. Below that the standard raster overrides the record's width.
  if (lines > 1112) {
    width_ = record.width;
    height_ = lines;
  } else {
    StepHeight(lines);
  }
  // Compress needs both numbers to be non-zero, and SetItem offers no way to set them.
  rate_numerator_ = record.rate_numerator;
  rate_denominator_ = record.rate_denominator;
  bit_count_ = record.bit_count;
  return 0;
}

// Looks at each slot once, starting where the last search ended, and returns null if all are
// empty. Clearing the slot passes ownership of the image to the caller.
KqJxsImage* CJPEGXSCodec::TakeFromRing() {
  for (int n = 0; n < kRing; ++n) {
    const uint32_t slot = ring_get_;
    ring_get_ = (ring_get_ + 1) % kRing;
    if (ring_[slot]) {
      KqJxsImage* image = ring_[slot];
      ring_[slot] = nullptr;
      return image;
    }
  }
  return nullptr;
}

// Takes ownership of the image: it is stored in the first free slot from the put position, or
// freed. The caller must not use it afterwards.
void CJPEGXSCodec::PutInRing(KqJxsImage* image) {
  for (int n = 0; n < kRing; ++n) {
    const uint32_t slot = ring_put_;
    ring_put_ = (ring_put_ + 1) % kRing;
    if (!ring_[slot]) {
      ring_[slot] = image;
      return;
    }
  }
  Release(image);  // every slot is taken
}

// The layer frees what it allocated for the image; the record itself came from malloc and needs
// its own free.
void CJPEGXSCodec::Release(KqJxsImage* image) {
  if (!image) return;
  kqJpegXs_FreeImage(image);
  std::free(image);
}

uint32_t CJPEGXSCodec::Convert(DFRAME* source, DFRAME* destination) {
  if (!source || !destination) return kCodecFail;
  int threads = kqOSGetNumCpu(0) > 8 ? 16 : 8;
  // Repeated until an engine has been created, so a failed first attempt can still pick up changed
  // settings.
  if (!encoder_ && !decoder_) {
    // A size already present in the image description wins over the width and height settings.
    if (image_.width == 0 || image_.height == 0) {
      image_.width = width_;
      image_.height = height_;
      image_.depth = ImageDepthFor(bit_count_);
    }
    // These two codes are 4:2:2: three components, with chroma at half the width and full height.
    // The other codes get four components at full resolution.
    if (fourcc_ == kJxyl || fourcc_ == kJxym) {
      image_.components = 3;
      image_.sx[0] = 1, image_.sx[1] = 2, image_.sx[2] = 2;
      image_.sy[0] = image_.sy[1] = image_.sy[2] = 1;
      if (fourcc_ == kJxym) {
        // This code is always 10 bits with its own profile, whatever depth was set.
        bit_count_ = 10;
        image_.depth = 10;
        config_.profile = kMain422Profile;
      }
    } else {
      image_.components = 4;
      for (int c = 0; c < 4; ++c) image_.sx[c] = image_.sy[c] = 1;
    }
  }
  return decompress_ ? Decompress(source, destination, threads) : Compress(source, destination, threads);
}

// Codes one picture into the destination buffer. The data length is cleared first, so an early
// failure leaves an empty frame and not an old length.
uint32_t CJPEGXSCodec::Compress(DFRAME* source, DFRAME* destination, int threads) {
  destination->data_length = 0;
  const bool tall = height_ > 1080;
  int mode = 1;
  if (tall) {
    threads *= 2;
    mode = 8;
  }
  // The frame rate divides the bit rate below, so neither part may be 0.
  if (rate_numerator_ == 0 || rate_denominator_ == 0) {
    LogError("no frame rate: the bytes of a frame cannot be set");
    return kCodecFail;
  }
  const uint64_t nominal = NominalRate(fourcc_);
  // A rate far below nominal is raised to it. With a nominal 400000000, a setting of 300000000 is
  // replaced because 1.2 times it is 360000000, while 350000000 reaches 420000000 and stays.
  if (double(nominal) > 1.2 * double(bit_rate_)) bit_rate_ = uint32_t(nominal);
  // Bits per second over frames per second, then bits to bytes: 400000000 at 25 frames gives
  // 2000000 bytes a frame.
  config_.bytes_per_frame =
      uint64_t(double(bit_rate_) / (double(rate_numerator_) / double(rate_denominator_)) * 0.125);
  kqJpegXs_SetupConfig(&config_, 65535, &image_);

  // Pictures above 1080 lines are coded from a copy of the image record made for the frame (and freed
  // with it: the layer keeps no hold on an image after the encode call).
  KqJxsImage* image = &image_;
  if (tall) {
    image = static_cast<KqJxsImage*>(std::malloc(sizeof(KqJxsImage)));
    if (!image) return kCodecFail;
    std::memcpy(image, &image_, sizeof *image);
    // The copied record must not share planes with image_, or freeing it after the frame would
    // free those as well.
    std::memset(image->planes, 0, sizeof image->planes);
  }
  // Frees the per-frame image on every return below. For smaller pictures it does nothing, because
  // image_ keeps its planes for the next frame.
  struct FrameImage {
    KqJxsImage* image;
    bool own;
    ~FrameImage() {
      if (own) Release(image);
    }
  } frame_image{image, tall};
  // Smaller pictures allocate their planes once and reuse them; a tall picture arrives here
  // without planes each time.
  if (!image->planes[0]) {
    std::memset(image->planes, 0, sizeof image->planes);
    if (!kqJpegXs_AllocateImage(image, 0)) return kCodecFail;
  }

  const int32_t w = image->width, h = image->height;
  if (colour_space_ == kYuv2 || colour_space_ == kV210) {
    const int64_t row = colour_space_ == kYuv2 ? PixconvRowBytes422_8(w) : PixconvV210Pitch(w);
    // The unpackers read whole rows for the full height, so the source must hold all of them.
    if (!uncompressed::HasData(source, uint64_t(row) * h)) {
      LogError("source frame shorter than its picture");
      return kCodecFail;
    }
    int32_t* const* p = image->planes;
    const int r = colour_space_ == kYuv2
                      ? kq_ycbcr32_uyvy_to_planar(source->buffer, int(row), w, 0, h, image->depth, p[0], p[1], p[2],
                                                  image->plane_stride)
                      : kq_ycbcr32_v210_to_planar(source->buffer, int(row), w, 0, h, image->depth, p[0], p[1], p[2],
                                                  image->plane_stride);
    if (r != 0) return kCodecFail;
  }
  // A failure here is only logged, and coding continues.
  if (!kqJpegXs_PrepareImage(&config_, image)) LogError("Unable to preprocess decode frame");

  // A failed creation leaves the pointer null, so the next frame tries again.
  if (!encoder_) {
    config_.cleared = 0;
    encoder_ = kqJpegXs_CreateEncoder(&config_, &image_, threads, mode);
    if (!encoder_) {
      LogError(kNoEngine);
      return kCodecFail;
    }
  }

  const size_t capacity = destination->buffer ? destination->buffer_size : 0;
  // Tall pictures are coded into a separate buffer as large as the destination's and copied over
  // afterwards.
  uint8_t* separate = tall && capacity ? static_cast<uint8_t*>(KQAlloc(capacity)) : nullptr;
  if (!capacity || (tall && !separate)) return kCodecFail;
  uint8_t* output = tall ? separate : destination->buffer;
  size_t length = 0;
  // The output pointer is passed by address and may come back changed, which is why it is compared
  // with the destination buffer before the copy.
  const uint32_t coded = kqJpegXs_EncodeFrame(encoder_, image, &output, capacity, &length);
  uint32_t result = 0;
  // Results 0 and 1 both count as success. An error sets the length to 0, so nothing is copied,
  // but the header is still carried over to the empty frame.
  if (coded > 1 || length > capacity || !output) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecJPEGXS): %s\n",
              "\nError encoding JPEG XS frame - check input and datarate\n");
    result = kCodecFail;
    length = 0;
  }
  if (length && output != destination->buffer) CopyMemoryFast(destination->buffer, output, length);
  KQFree(separate);
  destination->data_length = uint32_t(length);
  FinishFrame(source, destination);
  return result;
}

// Decodes one frame and packs the picture for the host. Every path after the decode must return
// the image to the ring, unless the engine has kept it.
uint32_t CJPEGXSCodec::Decompress(DFRAME* source, DFRAME* destination, int threads) {
  destination->data_length = 0;
  if (!uncompressed::HasData(source, 1)) return kCodecFail;
  if (!decoder_) {
    // The description is filled from the first coded frame, so the stream, not the width and
    // height settings, shapes the decoder and each new image.
    kqJpegXs_ProbeCompressedData(source->buffer, source->data_length, &config_, &image_);
    config_.cleared = 0;
    const bool tall = image_.height > 1080;
    decoder_ = kqJpegXs_CreateDecoder(&config_, &image_, tall ? threads * 2 : threads, tall ? 8 : 1);
    if (!decoder_) {
      LogError(kNoEngine);
      return kCodecFail;
    }
  }

  KqJxsImage* image = TakeFromRing();
  if (!image) {
    image = static_cast<KqJxsImage*>(std::malloc(sizeof(KqJxsImage)));
    if (image) {
      // A new image takes the probed geometry but gets planes of its own.
      std::memcpy(image, &image_, sizeof *image);
      std::memset(image->planes, 0, sizeof image->planes);
    }
    if (!image || !kqJpegXs_AllocateImage(image, 0)) {
      std::free(image);
      LogError("Image memory allocation error");
      return kCodecFail;
    }
  }

  uint32_t result = kCodecFail;
  try {
    const uint32_t start = vsyncGetCurMs();
    // The image pointer goes both ways: the engine may hand back a different image or none, so
    // only the pointer as it stands after the call may be used.
    result = kqJpegXs_DecodeFrame(decoder_, source->buffer, source->data_length, &image);
    // A busy decoder is offered the same data again after 20 milliseconds, limited both by the
    // number of tries and by elapsed time so that the call cannot hang.
    for (int tries = 1; result == kJxsBusy; ++tries) {
      if (tries >= kBusyTries || vsyncGetCurMs() - start >= kBusyMs) {
        LogError("the JPEG XS decoder stayed busy");
        result = kCodecFail;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      result = kqJpegXs_DecodeFrame(decoder_, source->buffer, source->data_length, &image);
    }
  } catch (...) {
    ErrOut("JPEG-XS decode exception ");
    result = kCodecFail;
  }
  if (!image) return kCodecFail;  // the engine kept the image and gave none back
  if (result != 0) {
    PutInRing(image);
    // A decoder that has taken the data but has no picture yet is not a failure: the caller gets 0
    // with a data length of 0.
    return result == kJxsNoPicture ? 0 : result;
  }

  const int32_t w = image->width, h = image->height;
  uint32_t length = 0;
  uint64_t need = HostBytes(colour_space_, w, h);
  // The direct packing for colour space 0 reads four planes, so it needs a four-component image.
  const bool packs = need && (colour_space_ != 0 || image->components == 4);
  // Opened at the first picture and kept for later ones; the direct packing below is used only
  // when it could not be opened.
  if (!converter_) converter_ = kq_convert_open(h > 1080 ? 30 : 8);
  if (converter_) {
    // The converter is told no capacity: the destination must hold the largest host pixel it writes.
    if (!need) need = uint64_t(w) * h * 8;
    if (destination->buffer && need <= destination->buffer_size) {
      length = kq_convert_process(converter_, 0, colour_space_, image, 0, destination->buffer, 0, 0, 0, 0,
                                  image->depth);
      // A length beyond the buffer is turned into 0 and handled as a failure below.
      if (length > destination->buffer_size) length = 0;
    }
  } else if (packs && destination->buffer && need <= destination->buffer_size) {
    int32_t* const* p = image->planes;
    int r = -1;
    if (colour_space_ == kYuv2)
      r = kq_ycbcr32_planar_to_uyvy(p[0], p[1], p[2], image->plane_stride, w, 0, h, destination->buffer,
                                    int(PixconvRowBytes422_8(w)), image->depth);
    else if (colour_space_ == kV210)
      r = kq_ycbcr32_planar_to_v210(p[0], p[1], p[2], image->plane_stride, w, 0, h, destination->buffer, 0,
                                    image->depth);
    else
      r = kq_rgba4444_planar_to_rgba8(p[0], p[1], p[2], p[3], image->plane_stride, w, 0, h, destination->buffer,
                                      w * 4, image->depth);
    if (r == 0) length = uint32_t(need);
  }
  if (!length) {
    LogError(converter_ || packs ? "destination frame too small for the picture" : "no packing for this colour space");
    PutInRing(image);
    return kCodecFail;
  }
  destination->data_length = length;
  FinishFrame(source, destination);
  // The image goes back only after packing, since its planes are the source of the host pixels.
  PutInRing(image);
  return 0;
}

// Only the standard code is listed, but creation accepts each code that has a nominal rate.
uint32_t RegisterJpegXsCodec(uint32_t, uint32_t index, char* name, char* description, uint32_t* caps,
                             uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  if (out) return mvCreateCodec<CJPEGXSCodec>(out, fourcc, flags);
  static const CodecListEntry kEntries[] = {{kJpxc, "JPEG-XS", "Standard JPEG XS", kCapsWord, 0}};
  return mvListCodecEntry(kEntries, 1, index, name, description, caps, caps2);
}
