/*
 * Develops ARRI raw frames into 16-bit B, G, R, A pixels through LibRaw. A caller reads the frame
 * size from the header into a PictureTrack, makes the parameters, device, factory and decoder,
 * gathers them with the image in a Sample through makeSample, and passes that to run, which fills
 * the sample's bgra. Failures come back as Result values. The steps share one piece of state, a
 * mutex-guarded pending failure that a test can set for a numbered step.
 */
#include "platform/arri/arri_sdk.h"

#include <libraw/libraw.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace arri {
namespace {

std::mutex g_hook_mutex;
int g_fail_step = 0;
std::string g_fail_message;

// The injected failure for `step`, if one is pending (consumed).
bool Injected(int step, Result* result) {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  // Callers pass steps 1 to 10, so the value 0 means nothing is pending. A match resets it to 0,
  // which makes a failure fire once: the next call of the same step runs normally.
  if (g_fail_step != step) return false;
  *result = Result(kErrorInjected, g_fail_message);
  g_fail_step = 0;
  return true;
}

uint32_t ReadWord(const uint8_t* p) {
  uint32_t v;
  // Copying the bytes allows a word at any alignment; the value is read in the host's byte order.
  std::memcpy(&v, p, 4);
  return v;
}

struct LibRawDeleter {
  void operator()(LibRaw* raw) const {
    raw->recycle();
    delete raw;
  }
};

}  // namespace

// A later call replaces a failure still pending, and step 0 cancels it.
void FailStepForTest(int step, const char* message) {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  g_fail_step = step;
  g_fail_message = message ? message : "";
}

// The arguments are ignored, as there is nothing to set up; only an injected failure makes this
// fail.
Result initialize(const char*, size_t, void*, const char*) {
  Result r;
  if (Injected(1, &r)) return r;
  return Result();
}

Result translateArriRawPictureTrack(const uint8_t* header, size_t bytes, PictureTrack* track) {
  Result r;
  if (Injected(2, &r)) return r;
  if (!header || !track || bytes < kHeaderBytes) return Result(kErrorArgument, "ARRI header shorter than 4096 bytes");
  bool found = false;
  // The signature must lie wholly within the first 40 bytes, so the last offset tried is 36.
  for (size_t i = 0; i + 4 <= 40 && !found; ++i) found = std::memcmp(header + i, "ARRI", 4) == 0;
  if (!found) return Result(kErrorHeader, "no ARRI signature in the header");
  const uint32_t w = ReadWord(header + kWidthOffset), h = ReadWord(header + kHeightOffset);
  // Run hands the sizes to LibRaw as 16-bit numbers, so a larger one would be cut off there.
  if (w < 1 || h < 1 || w > 65535 || h > 65535) return Result(kErrorHeader, "ARRI header image size out of range");
  track->width = w;
  track->height = h;
  // Only recorded here: run takes its mirroring from the applyFlop and applyFlip parameters.
  track->flip = ReadWord(header + kFlipOffset);
  return Result();
}

// Checks its arguments only; the track is left as it was.
Result translateArriRawFrameCaptureSet(const uint8_t* header, size_t bytes, PictureTrack* track) {
  Result r;
  if (Injected(3, &r)) return r;
  if (!header || !track || bytes < kHeaderBytes) return Result(kErrorArgument, "ARRI header shorter than 4096 bytes");
  return Result();
}

Result MetaElement::setProperty(const std::string& name, bool value) {
  Result r;
  if (Injected(5, &r)) return r;
  if (name == "applyFlop")
    flop_ = value;
  else if (name == "applyFlip")
    flip_ = value;
  else
    return Result(kErrorArgument, "unknown decoder parameter " + name);
  return Result();
}

bool MetaElement::property(const std::string& name) const {
  if (name == "applyFlop") return flop_;
  if (name == "applyFlip") return flip_;
  // An unknown name reads as false here, while setProperty reports it as an error.
  return false;
}

Result makeMetaElement(const char* name, std::shared_ptr<MetaElement>* out) {
  Result r;
  if (Injected(4, &r)) return r;
  if (!name || !out || std::strcmp(name, "arriRawDecoderParameters") != 0)
    return Result(kErrorArgument, "unknown meta element");
  *out = std::make_shared<MetaElement>(name);
  return Result();
}

uint32_t cpuPlatformId() { return 0x43505531u; }

Result deviceFor(uint32_t platform_id, std::shared_ptr<ComputeDevice>* out) {
  Result r;
  if (Injected(6, &r)) return r;
  if (!out || platform_id != cpuPlatformId()) return Result(kErrorArgument, "no such compute platform");
  *out = std::make_shared<ComputeDevice>(ComputeDevice{platform_id});
  return Result();
}

Result makeFactory(std::shared_ptr<ArriRawDecoderFactory>* out) {
  Result r;
  if (Injected(7, &r)) return r;
  if (!out) return Result(kErrorArgument, "no factory output");
  *out = std::make_shared<ArriRawDecoderFactory>();
  return Result();
}

Result ArriRawDecoderFactory::makeDecoder(std::shared_ptr<ComputeDevice> device,
                                          std::shared_ptr<ArriRawDecoder>* out) {
  Result r;
  if (Injected(8, &r)) return r;
  if (!device || !out) return Result(kErrorArgument, "no compute device");
  *out = std::make_shared<ArriRawDecoder>(std::move(device));
  return Result();
}

// The sample keeps the header and image pointers without copying, so both buffers must stay alive
// until run has finished. For kArriFile12 the header must hold kHeaderBytes bytes, as run copies
// that many. The sample's pattern_index is not touched here.
Result makeSample(uint64_t frame_index, int64_t time_numerator, int64_t time_denominator,
                  std::shared_ptr<MetaElement> parameters, const PictureTrack& track, Packing packing,
                  const uint8_t* header, const uint8_t* image, size_t image_bytes, Sample* out) {
  Result r;
  if (Injected(9, &r)) return r;
  if (!out || !image || !parameters || track.width == 0 || track.height == 0 || time_denominator == 0)
    return Result(kErrorArgument, "incomplete sample");
  if (packing == Packing::kArriFile12 && !header) return Result(kErrorArgument, "sample without its header");
  const uint64_t pixels = uint64_t(track.width) * track.height;
  // Packed 12-bit data holds two pixels in three bytes, other packings two bytes a pixel: 1920 x
  // 1080 needs 3110400 or 4147200 bytes. The 64-bit product keeps the largest accepted sizes from
  // overflowing.
  const uint64_t need = packing == Packing::kArriFile12 ? pixels * 3 / 2 : pixels * 2;
  if (image_bytes < need) return Result(kErrorArgument, "ARRI image shorter than its header's size");
  out->frame_index = frame_index;
  out->time_numerator = time_numerator;
  out->time_denominator = time_denominator;
  out->parameters = std::move(parameters);
  out->track = track;
  out->packing = packing;
  out->header = header;
  out->image = image;
  out->image_bytes = image_bytes;
  // Drops the picture of an earlier run, so a reused sample cannot show it as the new result.
  out->bgra.clear();
  return Result();
}

// Full size and no rotation keep the developed picture at the track's width and height, which run
// insists on. With automatic brightness and white balance off, LibRaw does not adapt either to
// each frame's content.
void LibRawParameters(libraw_output_params_t* p) {
  p->output_bps = 16;
  p->no_auto_bright = 1;
  p->user_qual = 2;  // PPG
  p->use_camera_wb = 0;
  p->use_auto_wb = 0;
  p->half_size = 0;
  p->user_flip = 0;
}

Result ArriRawDecoder::run(Sample* s) {
  Result r;
  if (Injected(10, &r)) return r;
  if (!s || !s->image || !device_) return Result(kErrorArgument, "no sample");
  std::unique_ptr<LibRaw, LibRawDeleter> raw(new (std::nothrow) LibRaw(LIBRAW_OPTIONS_NONE));
  if (!raw) return Result(kErrorMemory, "out of memory");
  LibRawParameters(&raw->imgdata.params);
  const uint32_t w = s->track.width, h = s->track.height;
  std::vector<uint8_t> file;
  int status;
  if (s->packing == Packing::kArriFile12) {
    // LibRaw reads a whole file: the header, then exactly the image it describes.
    const size_t image = size_t(w) * h * 3 / 2;
    file.resize(kHeaderBytes + image);
    std::memcpy(file.data(), s->header, kHeaderBytes);
    std::memcpy(file.data() + kHeaderBytes, s->image, image);
    status = raw->open_buffer(file.data(), file.size());
  } else {
    // Indexed by the low two bits of pattern_index, so 5 selects entry 1, RGGB.
    static const uint8_t kPatterns[4] = {LIBRAW_OPENBAYER_BGGR, LIBRAW_OPENBAYER_RGGB, LIBRAW_OPENBAYER_GBRG,
                                         LIBRAW_OPENBAYER_GRBG};
    status = raw->open_bayer(const_cast<uint8_t*>(s->image), unsigned(size_t(w) * h * 2), uint16_t(w), uint16_t(h),
                             0, 0, 0, 0, 0, kPatterns[s->pattern_index & 3], 0, 0, 0);
  }
  if (status != LIBRAW_SUCCESS) return Result(status, libraw_strerror(status));
  if ((status = raw->unpack()) != LIBRAW_SUCCESS) return Result(status, libraw_strerror(status));
  if ((status = raw->dcraw_process()) != LIBRAW_SUCCESS) return Result(status, libraw_strerror(status));
  int mem_status = 0;
  libraw_processed_image_t* image = raw->dcraw_make_mem_image(&mem_status);
  // A null image may come with a zero status, which must not be passed on as the error code.
  if (!image) return Result(mem_status ? mem_status : kErrorMemory, libraw_strerror(mem_status));
  // The copy loop indexes the data as w * h triples of 16-bit samples, so any other layout is
  // refused first. From here each exit has to release the image with dcraw_clear_mem.
  if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 16 || image->width != w ||
      image->height != h) {
    LibRaw::dcraw_clear_mem(image);
    return Result(kErrorHeader, "unexpected developed image");
  }
  const bool flop = s->parameters->property("applyFlop"), flip = s->parameters->property("applyFlip");
  const auto* rgb = reinterpret_cast<const uint16_t*>(image->data);
  s->bgra.resize(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    // Mirroring picks the source pixel while the output is written in order: with flip and h = 3,
    // output row 0 reads row 2; with flop and w = 4, column 0 reads column 3.
    const uint32_t sy = flip ? h - 1 - y : y;
    uint16_t* out = s->bgra.data() + size_t(y) * w * 4;
    for (uint32_t x = 0; x < w; ++x, out += 4) {
      const uint32_t sx = flop ? w - 1 - x : x;
      const uint16_t* p = rgb + (size_t(sy) * w + sx) * 3;
      // LibRaw delivers R, G, B; the output is B, G, R and an opaque alpha.
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      out[3] = 65535;
    }
  }
  LibRaw::dcraw_clear_mem(image);
  return Result();
}

}  // namespace arri
