/*
 * Imitates a JPEG XS coder by storing samples as plain packed bits, so a test can work out sizes
 * and errors by hand. Encode turns a byte budget into a number of bits per sample, Stream writes
 * the header and planes, and Probe and DecodeInto read them back. Decode first applies the
 * settings for throwing, busy and scripted results, then fills the image given or, with
 * hold_images, a new one while it keeps the old. Kept images wait in held_ until a Decode with
 * null data hands them out or the destructor frees them.
 */
#include "tests/support/jpegxs_test_engine.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/planar32.h"

namespace mvtest {

namespace {

// Stands behind encoder, decoder and converter handles alike. The flag lets Encode and Decode
// answer 3 for a handle of the other kind; a converter's config is null.
struct Coder {
  bool decoder;
  KqJxsConfig* config;  // the caller's record: its bytes per frame may change between frames
};

// Rounds sub-sampled sizes up, so a width of 5 with sx 2 has 3 samples a line. Stream and
// DecodeInto must round the same way, or the payload size stops matching the samples.
int64_t PlaneSamples(const KqJxsImage& image, int c) {
  return int64_t((image.width + image.sx[c] - 1) / image.sx[c]) * ((image.height + image.sy[c] - 1) / image.sy[c]);
}

int64_t Samples(const KqJxsImage& image) {
  int64_t n = 0;
  for (int c = 0; c < image.components; ++c) n += PlaneSamples(image, c);
  return n;
}

// Sizes stop at 65535 because the header holds them in 16 bits, and the lower bound on sx and sy
// keeps PlaneSamples from dividing by zero. Entries past the component count are not checked.
bool GeometryOk(const KqJxsImage& image) {
  if (image.components != 3 && image.components != 4) return false;
  if (image.width <= 0 || image.height <= 0 || image.width > 65535 || image.height > 65535) return false;
  if (image.depth != 8 && image.depth != 10 && image.depth != 12) return false;
  for (int c = 0; c < image.components; ++c)
    if (image.sx[c] < 1 || image.sx[c] > 2 || image.sy[c] < 1 || image.sy[c] > 2) return false;
  return true;
}

// The stride counts bytes, not samples, hence the step through a byte pointer.
int32_t* Line(const KqJxsImage& image, int c, int y) {
  return reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(image.planes[c]) + int64_t(image.plane_stride) * y);
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

}  // namespace

JxsTestEngine::~JxsTestEngine() {
  // Held images belong to the engine. The records themselves go to std::free, so an image passed
  // to Decode with hold_images on must come from malloc.
  for (KqJxsImage* image : held_) {
    kqJpegXs_FreeImage(image);
    std::free(image);
  }
}

KqJxsHandle JxsTestEngine::CreateEncoder(KqJxsConfig* config, KqJxsImage* image, int threads, int mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copies both records as they stand now for the test to inspect, while the handle keeps the
  // caller's pointer so that later changes reach Encode.
  encoders.push_back({threads, mode, *config, *image});
  return new Coder{false, config};
}

void JxsTestEngine::DestroyEncoder(KqJxsHandle encoder) { delete static_cast<Coder*>(encoder); }

KqJxsHandle JxsTestEngine::CreateDecoder(KqJxsConfig* config, KqJxsImage* image, int threads, int mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  decoders.push_back({threads, mode, *config, *image});
  return new Coder{true, config};
}

void JxsTestEngine::DestroyDecoder(KqJxsHandle decoder) { delete static_cast<Coder*>(decoder); }

bool JxsTestEngine::SetupConfig(KqJxsConfig*, uint32_t levels, KqJxsImage* image) {
  ++setup_calls;
  return levels == 65535 && GeometryOk(*image);
}

bool JxsTestEngine::Probe(const uint8_t* data, size_t length, KqJxsConfig* config, KqJxsImage* image) {
  if (length < kHeaderBytes || std::memcmp(data, "JXST", 4) != 0) return false;
  // Reads into a local first, so a refused header leaves the caller's image and config as they
  // were.
  KqJxsImage read{};
  read.width = int32_t(Get16(data + 4));
  read.height = int32_t(Get16(data + 6));
  read.depth = data[8];
  read.components = data[9];
  for (int c = 0; c < 4; ++c) {
    read.sx[c] = data[12 + c];
    read.sy[c] = data[16 + c];
  }
  if (!GeometryOk(read)) return false;
  image->width = read.width;
  image->height = read.height;
  image->depth = read.depth;
  image->components = read.components;
  std::memcpy(image->sx, read.sx, sizeof read.sx);
  std::memcpy(image->sy, read.sy, sizeof read.sy);
  // Counts the header too, as Encode does when it takes this value as its budget.
  config->bytes_per_frame = length;
  return true;
}

bool JxsTestEngine::PrepareImage(KqJxsConfig*, KqJxsImage*) {
  ++prepare_calls;
  return !prepare_fails;
}

// Needs bits from 1 to the image depth and planes that are set; Encode checks both before it
// calls.
std::vector<uint8_t> JxsTestEngine::Stream(const KqJxsImage& image, int bits) {
  const int64_t n = Samples(image);
  // Rounds up to whole bytes over the entire image, since lines and planes follow each other
  // without padding: 3 samples at 10 bits take 4 bytes.
  const size_t payload = size_t((n * bits + 7) / 8);
  std::vector<uint8_t> out(kHeaderBytes + payload, 0);
  std::memcpy(out.data(), "JXST", 4);
  Put16(&out[4], uint32_t(image.width));
  Put16(&out[6], uint32_t(image.height));
  out[8] = uint8_t(image.depth);
  out[9] = uint8_t(image.components);
  out[10] = uint8_t(bits);
  for (int c = 0; c < 4; ++c) {
    out[12 + c] = uint8_t(image.sx[c]);
    out[16 + c] = uint8_t(image.sy[c]);
  }
  Put16(&out[20], uint32_t(payload));
  Put16(&out[22], uint32_t(payload >> 16));
  // Low bits are what a small budget loses. A 10-bit 1023 stored at 4 bits becomes 1023 >> 6 = 15,
  // and DecodeInto lifts it back to 15 << 6 = 960.
  const int drop = image.depth - bits;
  const int32_t top = (1 << image.depth) - 1;
  uint64_t acc = 0;
  int filled = 0;
  size_t pos = kHeaderBytes;
  for (int c = 0; c < image.components; ++c) {
    const int pw = (image.width + image.sx[c] - 1) / image.sx[c], ph = (image.height + image.sy[c] - 1) / image.sy[c];
    for (int y = 0; y < ph; ++y) {
      const int32_t* row = Line(image, c, y);
      for (int x = 0; x < pw; ++x) {
        // Without the clamp, a negative or oversized sample would set bits belonging to the
        // samples before it.
        const int32_t v = row[x] < 0 ? 0 : row[x] > top ? top : row[x];
        // Only the low `filled` bits of acc are still to be written. Older ones drift up and fall
        // away in the cast to a byte.
        acc = acc << bits | uint32_t(v >> drop);
        filled += bits;
        while (filled >= 8) {
          out[pos++] = uint8_t(acc >> (filled - 8));
          filled -= 8;
        }
      }
    }
  }
  // The last bits sit at the top of their byte, with zeros below.
  if (filled) out[pos++] = uint8_t(acc << (8 - filled));
  return out;
}

// Checks run from the header to the payload, each with its own code: 2 for the header, 3 for the
// image, 4 for differing geometry, 5 for the bit count, 6 for a short payload. The image is
// written only after all have passed.
uint32_t JxsTestEngine::DecodeInto(const uint8_t* data, size_t length, KqJxsImage* image) {
  if (!data || length < kHeaderBytes || std::memcmp(data, "JXST", 4) != 0) return 2;
  if (!image || !image->planes[0] || !GeometryOk(*image)) return 3;
  const int bits = data[10];
  if (int32_t(Get16(data + 4)) != image->width || int32_t(Get16(data + 6)) != image->height ||
      data[8] != image->depth || data[9] != image->components)
    return 4;
  for (int c = 0; c < 4; ++c)
    if (c < image->components && (data[12 + c] != image->sx[c] || data[16 + c] != image->sy[c])) return 4;
  if (bits < 1 || bits > image->depth) return 5;
  const int64_t n = Samples(*image);
  // This is what keeps the unchecked data[pos++] below within the stream.
  if (uint64_t(length - kHeaderBytes) < uint64_t((n * bits + 7) / 8)) return 6;
  const int lift = image->depth - bits;
  uint64_t acc = 0;
  int filled = 0;
  size_t pos = kHeaderBytes;
  for (int c = 0; c < image->components; ++c) {
    const int pw = (image->width + image->sx[c] - 1) / image->sx[c];
    const int ph = (image->height + image->sy[c] - 1) / image->sy[c];
    for (int y = 0; y < ph; ++y) {
      int32_t* row = Line(*image, c, y);
      for (int x = 0; x < pw; ++x) {
        while (filled < bits) {
          acc = acc << 8 | data[pos++];
          filled += 8;
        }
        // Takes the oldest `bits` of those waiting; the rest stay for the next sample, also across
        // line and plane ends.
        row[x] = int32_t((acc >> (filled - bits)) & ((1u << bits) - 1)) << lift;
        filled -= bits;
      }
    }
  }
  return 0;
}

uint32_t JxsTestEngine::Encode(KqJxsHandle encoder, KqJxsImage* image, uint8_t** output, size_t capacity,
                               size_t* length) {
  ++encode_calls;
  *length = 0;
  const Coder* coder = static_cast<Coder*>(encoder);
  if (coder->decoder || !image->planes[0] || !GeometryOk(*image)) return 3;
  // The smaller of the buffer and the configured bytes per frame wins, and a configured 0 means no
  // limit of its own. The config is read on each call, so the rate can change between frames.
  size_t budget = capacity;
  if (coder->config->bytes_per_frame && coder->config->bytes_per_frame < budget)
    budget = size_t(coder->config->bytes_per_frame);
  last_budget = budget;
  const int64_t n = Samples(*image);
  if (budget <= kHeaderBytes) return 2;
  // Rounding down keeps the stream within the budget. An 8x2 4:2:2 image has 32 samples, so a
  // budget of 44 leaves 20 bytes or 160 bits, which gives 5 bits each and fills it exactly.
  const int64_t fit = int64_t((budget - kHeaderBytes) * 8) / n;
  const int bits = fit < image->depth ? int(fit) : image->depth;
  if (bits < 1) return 2;
  const std::vector<uint8_t> stream = Stream(*image, bits);
  std::memcpy(*output, stream.data(), stream.size());
  *length = stream.size();
  // A scripted result comes back after the stream and its length were written, even when it is an
  // error.
  return encode_result;
}

uint32_t JxsTestEngine::Decode(KqJxsHandle decoder, const uint8_t* data, size_t length, KqJxsImage** image) {
  if (!static_cast<Coder*>(decoder)->decoder) return 3;
  if (!data) {  // drain: hand back what is held, then the end
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_.empty()) return 2;
    *image = held_.front();
    // From here the caller owns the image; the engine no longer frees it.
    held_.pop_front();
    return 0;
  }
  ++decode_calls;
  if (throw_in_decode) throw std::runtime_error("test engine: decode throws");
  if (busy_forever) return kJxsBusy;
  // Each call uses up one entry. A 0 goes on to decode, while another value returns before the
  // image is touched.
  if (!decode_script.empty()) {
    const uint32_t r = decode_script.front();
    decode_script.pop_front();
    if (r != 0) return r;
  }
  if (!*image) return 3;
  if (!hold_images) return DecodeInto(data, length, *image);
  auto* other = static_cast<KqJxsImage*>(std::malloc(sizeof(KqJxsImage)));
  std::memcpy(other, *image, sizeof *other);
  // The copy must not share planes with the image being kept, or both would be freed through the
  // same pointers.
  std::memset(other->planes, 0, sizeof other->planes);
  if (!kqJpegXs_AllocateImage(other, 0)) {
    std::free(other);
    return 7;
  }
  const uint32_t r = DecodeInto(data, length, other);
  // The images change places whatever DecodeInto answered, so a failed decode also leaves the
  // caller with the new one.
  std::lock_guard<std::mutex> lock(mutex_);
  held_.push_back(*image);
  *image = other;
  return r;
}

KqJxsHandle JxsTestEngine::OpenConverter(int) {
  if (!offer_converter) return nullptr;
  ++converters_open;
  return new Coder{false, nullptr};
}

// Returns the bytes the picture takes at the destination, or 0 when the conversion fails or the
// colour space is neither of the two below.
uint32_t JxsTestEngine::ConvertImage(KqJxsHandle, uint32_t colour_space, KqJxsImage* image, uint8_t* destination,
                                     int depth) {
  ++converter_calls;
  int32_t* const* p = image->planes;
  const int w = image->width, h = image->height;
  if (colour_space == 0x32767579)
    return kq_ycbcr32_planar_to_uyvy(p[0], p[1], p[2], image->plane_stride, w, 0, h, destination,
                                     int(PixconvRowBytes422_8(w)), depth) == 0
               ? uint32_t(PixconvRowBytes422_8(w) * h)
               : 0;
  if (colour_space == 0x76323130)
    return kq_ycbcr32_planar_to_v210(p[0], p[1], p[2], image->plane_stride, w, 0, h, destination, 0, depth) == 0
               ? uint32_t(PixconvV210Pitch(w) * h)
               : 0;
  return 0;
}

void JxsTestEngine::CloseConverter(KqJxsHandle converter) {
  --converters_open;
  delete static_cast<Coder*>(converter);
}

}  // namespace mvtest
