/*
 * Codes pictures into JPEG frames of one or two fields, decodes them, and moves coded frames
 * between layouts or field orders. Encoding goes from the host picture through 4:2:2 rows and
 * padded planes to plain JPEG images, which LayOutFields turns into the wanted layout. Decoding
 * finds the field images first, then decodes and interleaves them; relayout finds them the same
 * way but rewrites their coefficients and ends in LayOutFields too. Intermediate results stand in
 * one Scratch per thread that the next call overwrites, so a coded frame is copied to its
 * destination before the entry point returns.
 */
#include "platform/jpeg/kqjpeg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/fourcc.h"
#include "platform/frame_heap.h"
#include "platform/jpeg/jpeg_image.h"
#include "platform/jpeg/jpeg_layout.h"
#include "platform/omf/omf_formats.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/planar422.h"

namespace {

// Fourccs from this value up have their low byte looked up through kqomfiGetAVRTables when a frame
// is coded to a byte budget.
constexpr uint32_t kAvidFormatBase = 0x88000000u;

// Working memory kept per thread between frames, so a steady stream of frames allocates nothing.
struct Scratch {
  std::vector<uint8_t> host422;  // the picture as 4:2:2 (RGB hosts)
  std::vector<uint8_t> planes;   // one field's Y, Cb, Cr planes
  std::vector<uint8_t> frame;    // the coded frame in its layout
  // Fields of Motion JPEG B rebuilt as JPEG images. They are kept apart from `images`, so a
  // rewrite can read from here while it appends there.
  std::vector<uint8_t> field_image[2];
  JpegBuffer images;             // the fields as plain JPEG images
  // A borrowed pointer: it goes stale as soon as `images` or `frame` is written again, since
  // either may move its bytes.
  const uint8_t* out = nullptr;  // the coded frame: the images themselves, or `frame`
  size_t out_size = 0;
  // Released with free because Grow in the encoder gets this block from realloc.
  ~Scratch() { std::free(images.data); }
};

Scratch& ThreadScratch() {
  thread_local Scratch s;
  return s;
}

uint32_t Code(int32_t code) { return static_cast<uint32_t>(code); }

// k420 wins when both chroma flags are set, and k422 is the choice when neither is.
JpegChroma ChromaOf(uint32_t flags) {
  if (flags & kKqJpegChroma420) return JpegChroma::k420;
  if (flags & kKqJpegChroma444) return JpegChroma::k444;
  return JpegChroma::k422;
}

// The destination holds `bytes`, grown through the frame heap when it is heap memory.
bool Reserve(DFRAME* frame, uint64_t bytes) {
  if (frame->buffer && frame->buffer_size >= bytes) return true;
  // Lengths are stored in 32 bits. A picture of 16384 by 16384 at 4 bytes a pixel takes 4294967296
  // bytes, one more than fits, and is refused here.
  if (bytes > 0xFFFFFFFFull) return false;
  DFRAME* slot = frame;
  if (DFrameMemTrace(16, bytes, 0, &slot, "codecUJpeg", __LINE__) != 0) return false;
  // Checked again after the call, so that success is reported only with a buffer that is really
  // there and large enough.
  return frame->buffer && frame->buffer_size >= bytes;
}

// The coded frame (s.out) into the destination, which takes its description.
int32_t WriteCodedFrame(DFRAME* destination, const Scratch& s, uint32_t fourcc, int32_t width, int32_t height,
                        int fields, const uint32_t field_bytes[2]) {
  if (!Reserve(destination, s.out_size)) return kJpegErrDestination;
  std::memmove(destination->buffer, s.out, s.out_size);
  destination->data_length = uint32_t(s.out_size);
  destination->fourcc = fourcc;
  destination->width = width;
  destination->height = height;
  destination->bit_count = 24;
  // The fields lie back to back, so the second begins where the bytes of the first end; 0 stands
  // for a frame of one field.
  destination->field2_offset = fields == 2 ? field_bytes[0] : 0;
  return kJpegOk;
}

// Callers pass the size of the whole frame, also when converting one field, so that a field's half
// height cannot select another matrix. Encoding and decoding have to agree on this or colours
// would shift between them.
uint32_t Matrix(int w, int h) { return GetMatrixBySize(w, h, kMatrixBySizeUhdIs2020) & ~kMatrixFullRange; }

// Lines [first, first + step, ...) of a 4:2:2 picture (Cb Y0 Cr Y1 rows of `row` bytes) into planes of
// the coded chroma, rows padded to whole blocks by repeating the last sample.
struct FieldPlanes {
  uint8_t* plane[3];
  int stride[3];
  int height, chroma_height;
};

// Places Y, Cb and Cr one after another in the storage, which grows but does not shrink. The plane
// pointers hold until the storage is next resized. Lines are not padded to whole blocks, since
// EncodeRaw repeats the last line by itself; only the width is.
FieldPlanes LayOutPlanes(std::vector<uint8_t>* storage, int w, int h, JpegChroma chroma) {
  FieldPlanes p;
  p.height = h;
  p.chroma_height = JpegChromaHeight(h, chroma);
  for (int c = 0; c < 3; ++c) p.stride[c] = JpegPaddedWidth(w, chroma, c);
  const size_t y_bytes = size_t(p.stride[0]) * h, c_bytes = size_t(p.stride[1]) * p.chroma_height;
  if (storage->size() < y_bytes + 2 * c_bytes) storage->resize(y_bytes + 2 * c_bytes);
  p.plane[0] = storage->data();
  p.plane[1] = p.plane[0] + y_bytes;
  p.plane[2] = p.plane[1] + c_bytes;
  return p;
}

// `row` is the distance between the lines to be taken, so a caller picks one field by doubling it.
// k422 copies the chroma, k444 repeats it and k420 averages it over two lines. An odd width still
// has a chroma sample for its last pixel: 5 pixels have 3 pairs.
void Unpack422(const uint8_t* src, ptrdiff_t row, int w, const FieldPlanes& p, JpegChroma chroma) {
  const int pairs = (w + 1) / 2;
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* s = src + row * y;
    uint8_t* Y = p.plane[0] + size_t(p.stride[0]) * y;
    if (chroma == JpegChroma::k422) {
      uint8_t* cb = p.plane[1] + size_t(p.stride[1]) * y;
      uint8_t* cr = p.plane[2] + size_t(p.stride[2]) * y;
      PixconvUyvyRowToPlanes(s, w, Y, cb, cr);
      // Repeating the edge sample fills the last block without a hard step, which would cost bits
      // and ring into the visible pixels.
      std::memset(Y + w, Y[w - 1], size_t(p.stride[0] - w));
      std::memset(cb + pairs, cb[pairs - 1], size_t(p.stride[1] - pairs));
      std::memset(cr + pairs, cr[pairs - 1], size_t(p.stride[2] - pairs));
      continue;
    }
    for (int x = 0; x < w; ++x) Y[x] = s[2 * x + 1];
    std::memset(Y + w, Y[w - 1], size_t(p.stride[0] - w));
    if (chroma == JpegChroma::k444) {
      uint8_t* cb = p.plane[1] + size_t(p.stride[1]) * y;
      uint8_t* cr = p.plane[2] + size_t(p.stride[2]) * y;
      for (int x = 0; x < w; ++x) {
        // Both pixels of a pair get the same chroma: x = 6 and x = 7 read from byte 12.
        cb[x] = s[4 * (x / 2)];
        cr[x] = s[4 * (x / 2) + 2];
      }
      std::memset(cb + w, cb[w - 1], size_t(p.stride[1] - w));
      std::memset(cr + w, cr[w - 1], size_t(p.stride[2] - w));
    }
  }
  if (chroma == JpegChroma::k420) {
    for (int cy = 0; cy < p.chroma_height; ++cy) {
      const uint8_t* a = src + row * (2 * cy);
      const uint8_t* b = 2 * cy + 1 < p.height ? src + row * (2 * cy + 1) : a;
      uint8_t* cb = p.plane[1] + size_t(p.stride[1]) * cy;
      uint8_t* cr = p.plane[2] + size_t(p.stride[2]) * cy;
      for (int i = 0; i < pairs; ++i) {
        cb[i] = uint8_t((a[4 * i] + b[4 * i] + 1) >> 1);
        cr[i] = uint8_t((a[4 * i + 2] + b[4 * i + 2] + 1) >> 1);
      }
      std::memset(cb + pairs, cb[pairs - 1], size_t(p.stride[1] - pairs));
      std::memset(cr + pairs, cr[pairs - 1], size_t(p.stride[2] - pairs));
    }
  }
}

// Decoded planes of an image's own sampling into 4:2:2 rows (Cb Y0 Cr Y1), `row` bytes apart.
void Pack422(const JpegHeader& h, uint8_t* const planes[3], const int strides[3], uint8_t* dst, ptrdiff_t row) {
  const int w = h.width, pairs = (w + 1) / 2;
  for (int y = 0; y < h.height; ++y) {
    const uint8_t* Y = planes[0] + size_t(strides[0]) * y;
    uint8_t* d = dst + row * y;
    if (!h.grey && h.chroma_width == pairs) {
      const int cy = int(int64_t(y) * h.chroma_height / h.height);
      PixconvPlanesToUyvyRow(Y, planes[1] + size_t(strides[1]) * cy, planes[2] + size_t(strides[2]) * cy, w, d);
      continue;
    }
    for (int i = 0; i < pairs; ++i) {
      d[4 * i + 1] = Y[2 * i];
      // An odd width leaves the last pair half filled, so the last sample is repeated: with 5
      // pixels, pair 2 takes sample 4 twice.
      d[4 * i + 3] = Y[std::min(2 * i + 1, w - 1)];
    }
    if (h.grey) {
      // 128 is the neutral chroma value, which keeps a grey image free of colour.
      for (int i = 0; i < pairs; ++i) d[4 * i] = d[4 * i + 2] = 128;
      continue;
    }
    const int cy = int(int64_t(y) * h.chroma_height / h.height);
    const uint8_t* cb = planes[1] + size_t(strides[1]) * cy;
    const uint8_t* cr = planes[2] + size_t(strides[2]) * cy;
    if (h.chroma_width == pairs) {
      for (int i = 0; i < pairs; ++i) {
        d[4 * i] = cb[i];
        d[4 * i + 2] = cr[i];
      }
    } else if (h.chroma_width == w) {
      for (int i = 0; i < pairs; ++i) {
        // Full-width chroma is averaged over the pair, rounding up on a half; an odd last column
        // is averaged with itself.
        const int j = std::min(2 * i + 1, w - 1);
        d[4 * i] = uint8_t((cb[2 * i] + cb[j] + 1) >> 1);
        d[4 * i + 2] = uint8_t((cr[2 * i] + cr[j] + 1) >> 1);
      }
    } else {
      for (int i = 0; i < pairs; ++i) {
        // Other widths take the nearest sample to the left: with 180 chroma samples for 720
        // pixels, pair 5 starts at pixel 10 and reads sample 10 * 180 / 720 = 2.
        const int j = std::min(int(int64_t(2 * i) * h.chroma_width / w), h.chroma_width - 1);
        d[4 * i] = cb[j];
        d[4 * i + 2] = cr[j];
      }
    }
  }
}

// Lays the field images in s.images (image f at [image_start[f], image_start[f + 1])) out as a frame of the
// layout; the frame is s.out, s.out_size.
int32_t LayOutFields(uint32_t layout, int fields, const size_t image_start[3], Scratch& s, uint32_t field_bytes[2]) {
  s.frame.clear();
  if (layout == kKqJpegLayoutSingle || layout == kKqJpegLayoutFields) {
    // The images are the frame as they stand.
    for (int f = 0; f < fields; ++f) field_bytes[f] = uint32_t(image_start[f + 1] - image_start[f]);
    // No copy is made: s.out points into s.images, so the images must stay untouched until the
    // frame has been copied out.
    s.out = s.images.data + image_start[0];
    s.out_size = image_start[fields] - image_start[0];
    return kJpegOk;
  }
  // The images come from our own encoder or rewrite, so one that cannot be walked is reported as a
  // library error and not as corrupt input.
  JpegLayout layouts[2];
  for (int f = 0; f < fields; ++f)
    if (!JpegWalk(s.images.data + image_start[f], image_start[f + 1] - image_start[f], &layouts[f]))
      return kJpegErrLibrary;
  for (int f = 0; f < fields; ++f) {
    const uint8_t* image = s.images.data + image_start[f];
    const size_t before = s.frame.size();
    switch (layout) {
      case kKqJpegLayoutMjpa: {
        // Adding the 44 bytes of the record to the image's length gives the size of this field,
        // and that is where the next one starts. The last field gets 0.
        const uint32_t next = f + 1 < fields ? uint32_t(layouts[f].end + kMjpaApp1Bytes) : 0;
        MjpaAppendField(image, layouts[f], next, &s.frame);
        break;
      }
      case kKqJpegLayoutMjpb: {
        const uint32_t second = f + 1 < fields ? uint32_t(MjpbFieldBytes(image, layouts[f])) : 0;
        if (!MjpbAppendField(image, layouts[f], second, &s.frame)) return kJpegErrLibrary;
        break;
      }
      default:
        break;
    }
    field_bytes[f] = uint32_t(s.frame.size() - before);
  }
  s.out = s.frame.data();
  s.out_size = s.frame.size();
  return kJpegOk;
}

// What stays the same for a frame while EncodeWithinBudget tries several scales. The picture is
// borrowed and must outlive the job; `fields` is 1 or 2.
struct EncodeJob {
  const uint8_t* picture;  // 4:2:2 rows
  ptrdiff_t row;
  int width, height;
  int fields;
  bool bottom_first;
  JpegChroma chroma;
  uint32_t layout;
};

// Codes the fields with these tables and lays the frame out into s.frame.
int32_t EncodeFrame(const EncodeJob& job, const JpegQuantiser& quant, Scratch& s, uint32_t field_bytes[2]) {
  // Only the size is reset; the capacity stays for this frame.
  s.images.size = 0;
  // Kept as offsets, not pointers, because coding the second field may move the buffer. Entry f +
  // 1 is both the end of image f and the start of the next.
  size_t image_start[3] = {0, 0, 0};
  for (int f = 0; f < job.fields; ++f) {
    const int first_line = job.fields == 2 ? ((f == 0) != job.bottom_first ? 0 : 1) : 0;
    const int lines = job.fields == 2 ? (job.height - first_line + 1) / 2 : job.height;
    const FieldPlanes p = LayOutPlanes(&s.planes, job.width, lines, job.chroma);
    Unpack422(job.picture + job.row * first_line, job.row * job.fields, job.width, p, job.chroma);
    JpegPlanesIn in{};
    for (int c = 0; c < 3; ++c) {
      in.plane[c] = p.plane[c];
      in.stride[c] = p.stride[c];
    }
    in.width = job.width;
    in.height = lines;
    in.chroma = job.chroma;
    image_start[f] = s.images.size;
    const int32_t r = JpegEncodePlanes(in, quant, &s.images);
    if (r != kJpegOk) return r;
    image_start[f + 1] = s.images.size;
  }
  return LayOutFields(job.layout, job.fields, image_start, s, field_bytes);
}

// The example tables of the JPEG standard, for byte budgets of formats without tables of their own.
const uint16_t* StandardTable(int which) {
  // Static, because a JpegQuantiser holds only pointers to its tables and they have to stay valid
  // through the encodes.
  static const uint16_t kLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                     14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                     18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  static const uint16_t kChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                       24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                       99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                       99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
  return which == 0 ? kLuma : kChroma;
}

// The finest scale of the tables whose frame fits the budget (a bisection over the scale, at most a
// handful of encodes; the coarsest scale is the last resort).
int32_t EncodeWithinBudget(const EncodeJob& job, JpegQuantiser quant, uint64_t budget, Scratch& s,
                           uint32_t field_bytes[2]) {
  // Both bounds start unknown. While no scale has fitted, the scale is tripled: 100, 300, 900,
  // 2700, 5000. While no scale has been too big, it is halved: 100, 50, 25. Once both are known
  // the middle is tried: 100 too big and 300 fitting lead to 200.
  int lo = 0, hi = 0;  // lo: a scale known too big a frame (0: none); hi: one known to fit (0: none)
  int scale = 100;
  std::vector<uint8_t> best;
  uint32_t best_bytes[2] = {0, 0};
  for (int attempt = 0; attempt < 9; ++attempt) {
    quant.scale_percent = scale;
    const int32_t r = EncodeFrame(job, quant, s, field_bytes);
    if (r != kJpegOk) return r;
    if (s.out_size <= budget) {
      hi = scale;
      // Copied because the next attempt overwrites the scratch frame and may turn out too big.
      // Each later fit has a finer scale than the one it replaces.
      best.assign(s.out, s.out + s.out_size);
      best_bytes[0] = field_bytes[0];
      // The budget covers the whole frame with both fields. At a budget of 100000 bytes the search
      // ends with a frame of 90000 or more.
      best_bytes[1] = field_bytes[1];
      // Close enough to the budget, or as fine as the tables go.
      if (best.size() * 10 >= budget * 9 || scale <= 1) break;
    } else {
      lo = scale;
      if (scale >= 5000) break;
    }
    const int next = hi == 0 ? std::min(5000, scale * 3) : lo == 0 ? std::max(1, scale / 2) : (lo + hi) / 2;
    // The bounds have met, or the scale cannot move, so another encode would repeat a known
    // result.
    if (next == scale || next == lo || next == hi) break;
    scale = next;
  }
  // Even the coarsest scale tried was too big.
  if (hi == 0) return kJpegErrBudget;
  // The last attempt need not be the best one, so the kept frame goes back into the scratch
  // together with its own field sizes.
  s.frame.swap(best);
  s.out = s.frame.data();
  s.out_size = s.frame.size();
  field_bytes[0] = best_bytes[0];
  field_bytes[1] = best_bytes[1];
  return kJpegOk;
}

}  // namespace

// Returns 0 for a fourcc that is no known JPEG format; the other entry points refuse 0 as a
// layout. The codes compared through `either` match in both byte orders. The named layouts are
// tested before fccIsJpeg, so they keep their layout even if that test would accept them too.
uint32_t KQJPEG_FCC2JpgFlags(uint32_t fourcc, uint32_t codec_flags) {
  uint32_t layout = 0;
  const uint32_t swapped = __builtin_bswap32(fourcc);
  auto either = [&](uint32_t msb) { return fourcc == msb || swapped == msb; };
  if (either(0x6A706567u) || either(0x4A504547u)) {  // "jpeg", "JPEG"
    layout = kKqJpegLayoutSingle;
  } else if (either(0x6D6A7061u)) {  // "mjpa"
    layout = kKqJpegLayoutMjpa;
  } else if (either(0x6D6A7062u)) {  // "mjpb"
    layout = kKqJpegLayoutMjpb;
  } else if (fccIsJpeg(fourcc) || fourcc == 0x6E525641u || fourcc == 0x6E727661u) {
    layout = kKqJpegLayoutFields;
  }
  return layout ? layout | (codec_flags & kKqJpegCodecFlagMask) : 0;
}

uint32_t KQJPEG_Encode(const DFRAME* source, DFRAME* destination, uint32_t flags, int32_t width, int32_t height,
                       uint32_t, uint32_t* field1_bytes, uint32_t* field2_bytes, uint32_t quantiser_setting,
                       uint32_t field_mode, uint32_t fourcc, uint32_t quality, int32_t frame_lines) {
  // Cleared first, so a failing call leaves both sizes at 0.
  if (field1_bytes) *field1_bytes = 0;
  if (field2_bytes) *field2_bytes = 0;
  const uint32_t layout = flags & kKqJpegLayoutMask;
  if (!source || !destination || layout == 0 || layout > kKqJpegLayoutMjpb) return Code(kJpegErrArgument);
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return Code(kJpegErrArgument);
  if (frame_lines < height) frame_lines = height;
  const bool host422 = (flags & kKqJpegHostYCbCr422) != 0;
  const int64_t host_row = host422 ? PixconvRowBytes422_8(width) : int64_t(width) * 4;
  // The claimed length must fit the buffer and cover the whole picture, as the lines are read from
  // here on without further checks. The product is formed in 64 bits.
  if (!source->buffer || source->data_length > source->buffer_size ||
      uint64_t(source->data_length) < uint64_t(host_row) * uint64_t(height))
    return Code(kJpegErrSource);
  Scratch& s = ThreadScratch();
  const uint8_t* picture = source->buffer;
  ptrdiff_t row = ptrdiff_t(host_row);
  if (!host422) {
    const int64_t row422 = PixconvRowBytes422_8(width);
    // RGB is converted as a whole frame before the fields are split, so Unpack422 sees the same
    // row format for both kinds of host.
    s.host422.resize(size_t(row422) * size_t(height));
    if (cycbcr_RGB32_to_uyvy(s.host422.data(), source->buffer, width, height, int(row422), int(host_row),
                             Matrix(width, height), 0) != 0)
      return Code(kJpegErrArgument);
    picture = s.host422.data();
    row = ptrdiff_t(row422);
  }
  // Two fields need a layout that can hold two images and at least two lines; otherwise the
  // picture is coded as one image.
  EncodeJob job{picture, row, width, height, field_mode == 2 && layout != kKqJpegLayoutSingle && height >= 2 ? 2 : 1,
                (flags & kKqJpegBottomFirst) != 0, ChromaOf(flags), layout};
  uint32_t bytes[2] = {0, 0};
  int32_t r;
  // With no quality given, a nonzero quantiser_setting is the byte budget of the frame. When both
  // are 0 the quality path below runs and clamps to the lowest quality.
  if (quality == 0 && quantiser_setting != 0) {
    JpegQuantiser quant;
    quant.luma = StandardTable(0);
    quant.chroma = StandardTable(1);
    if (fourcc >= kAvidFormatBase) {
      const uint16_t *luma = nullptr, *chroma = nullptr;
      // If the lookup fails, the standard tables set above remain in use.
      if (kqomfiGetAVRTables(fourcc & 255, &luma, &chroma, 0) == 0) {
        quant.luma = luma;
        quant.chroma = chroma;
      }
    }
    r = EncodeWithinBudget(job, quant, quantiser_setting, s, bytes);
  } else {
    JpegQuantiser quant;
    const uint32_t q = std::clamp<uint32_t>(quality, 1, 10000);
    // Maps 1..10000 to libjpeg's 1..100 with rounding: 7550 gives 76. Values below 50 round to 0,
    // which the next line lifts to 1.
    quant.quality = int((q * 100 + 5000) / 10000);
    if (quant.quality < 1) quant.quality = 1;
    r = EncodeFrame(job, quant, s, bytes);
  }
  if (r != kJpegOk) return Code(r);
  r = WriteCodedFrame(destination, s, fourcc, width, height, job.fields, bytes);
  if (r != kJpegOk) return Code(r);
  if (field1_bytes) *field1_bytes = bytes[0];
  if (field2_bytes) *field2_bytes = bytes[1];
  return 0;
}

namespace {

// The next image's SOI at or after `from` (padding between fields is skipped), or `size`.
size_t NextImage(const uint8_t* d, size_t size, size_t from) {
  for (size_t i = from; i + 1 < size; ++i)
    if (d[i] == 0xFF && d[i + 1] == 0xD8) return i;
  return size;
}

// Splits the frame into its field images (one or two), rebuilding Motion JPEG B fields as JPEG images.
int32_t FindFields(const uint8_t* d, size_t n, uint32_t layout, int32_t height, Scratch& s, const uint8_t* image[2],
                   size_t image_size[2], JpegHeader header[2], int* fields) {
  *fields = 1;
  if (layout == kKqJpegLayoutMjpb) {
    uint32_t second = 0, unused = 0;
    if (!MjpbReadField(d, n, 0, &s.field_image[0], &second)) return kJpegErrCorrupt;
    // For Motion JPEG B the images lie in the scratch; for the other layouts they point into the
    // source, which must stay unchanged while they are used.
    image[0] = s.field_image[0].data();
    image_size[0] = s.field_image[0].size();
    int32_t r = JpegReadHeader(image[0], image_size[0], &header[0]);
    if (r != kJpegOk) return r;
    // An image taller than half the frame is the whole picture. The + 1 allows for odd heights: in
    // 487 lines a field of 244 gives 488 > 488, which is false, so a second field is looked for;
    // an image of 480 in 480 lines gives 960 > 481 and stands alone.
    if (int64_t(header[0].height) * 2 > int64_t(height) + 1) return kJpegOk;
    if (second == 0 || !MjpbReadField(d, n, second, &s.field_image[1], &unused)) return kJpegErrMissingField;
    image[1] = s.field_image[1].data();
    image_size[1] = s.field_image[1].size();
  } else {
    JpegLayout first;
    if (!JpegWalk(d, n, &first)) return kJpegErrCorrupt;
    image[0] = d;
    image_size[0] = first.end;
    int32_t r = JpegReadHeader(image[0], image_size[0], &header[0]);
    if (r != kJpegOk) return r;
    if (layout == kKqJpegLayoutSingle || int64_t(header[0].height) * 2 > int64_t(height) + 1) return kJpegOk;
    // The second field is searched for from the end of the first, not taken from stored offsets,
    // so padding between the fields does no harm.
    const size_t at = NextImage(d, n, first.end);
    JpegLayout second;
    if (at >= n || !JpegWalk(d + at, n - at, &second)) return kJpegErrMissingField;
    image[1] = d + at;
    image_size[1] = second.end;
  }
  int32_t r = JpegReadHeader(image[1], image_size[1], &header[1]);
  // From here on an error concerns the second field alone, and the caller is told so.
  if (r != kJpegOk) return kJpegErrMissingField;
  // Fields of one picture share their width and differ by at most the extra line of an odd height.
  if (header[1].width != header[0].width || std::abs(header[1].height - header[0].height) > 1)
    return kJpegErrMissingField;
  *fields = 2;
  return kJpegOk;
}

void FillBlack(uint8_t* d, size_t bytes, bool host422) {
  if (host422) {
    // Video black: chroma 128 and luma 16, in the byte order Cb Y Cr Y.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
      d[i] = 128;
      d[i + 1] = 16;
    }
  } else {
    for (size_t i = 0; i + 3 < bytes; i += 4) {
      d[i] = d[i + 1] = d[i + 2] = 0;
      // The fourth byte is set to 255, so the black is opaque if that byte is read as alpha.
      d[i + 3] = 255;
    }
  }
}

// The field images of a source frame of the layout in the flags, checked against the frame's geometry.
struct SourceFields {
  const uint8_t* image[2] = {nullptr, nullptr};
  size_t size[2] = {0, 0};
  JpegHeader header[2];
  int fields = 1;
};

int32_t ReadSourceFields(const DFRAME* source, const DFRAME* destination, uint32_t flags, int32_t width,
                         int32_t height, Scratch& s, SourceFields* out) {
  const uint32_t layout = flags & kKqJpegLayoutMask;
  if (!source || !destination || layout == 0 || layout > kKqJpegLayoutMjpb) return kJpegErrArgument;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return kJpegErrArgument;
  if (!source->buffer || source->data_length == 0) return kJpegErrSource;
  // The length is a claim of the source, so reading stops at the buffer's real size if that is
  // smaller.
  const size_t n = std::min(source->data_length, source->buffer_size);
  const int32_t r = FindFields(source->buffer, n, layout, height, s, out->image, out->size, out->header, &out->fields);
  if (r != kJpegOk) return r;
  const int ph = out->fields == 2 ? out->header[0].height + out->header[1].height : out->header[0].height;
  // A smaller picture is accepted, and KQJPEG_Decode leaves black around it; a larger one would be
  // written outside the frame.
  if (out->header[0].width > width || ph > height) return kJpegErrTooLarge;
  return kJpegOk;
}

}  // namespace

uint32_t KQJPEG_Decode(const DFRAME* source, DFRAME* destination, uint32_t flags, uint32_t, int32_t width,
                       int32_t height) {
  Scratch& s = ThreadScratch();
  SourceFields in;
  int32_t r = ReadSourceFields(source, destination, flags, width, height, s, &in);
  if (r != kJpegOk) return Code(r);
  const uint8_t* const* image = in.image;
  const size_t* image_size = in.size;
  const JpegHeader* header = in.header;
  const int fields = in.fields;
  const int pw = header[0].width;
  const int ph = fields == 2 ? header[0].height + header[1].height : header[0].height;

  const bool host422 = (flags & kKqJpegHostYCbCr422) != 0;
  const int64_t host_row = host422 ? PixconvRowBytes422_8(width) : int64_t(width) * 4;
  const uint64_t bytes = uint64_t(host_row) * uint64_t(height);
  if (!Reserve(destination, bytes)) return Code(kJpegErrDestination);
  uint8_t* out = destination->buffer;
  // The picture goes to the top left corner. The fill comes before the fields are written, as it
  // covers the whole frame.
  if (pw < width || ph < height) FillBlack(out, size_t(bytes), host422);
  const bool bottom_first = (flags & kKqJpegBottomFirst) != 0;
  const int64_t row422 = PixconvRowBytes422_8(pw);
  for (int f = 0; f < fields; ++f) {
    const JpegHeader& h = header[f];
    // Planes with room for whole blocks: the library may write a block's padding past the last line.
    const int y_stride = (h.width + 31) / 32 * 32, c_stride = (h.chroma_width + 31) / 32 * 32;
    // Strides are rounded up to 32: a width of 720 gives 736, and 360 chroma samples give 384.
    int strides[3] = {y_stride, c_stride, c_stride};
    const size_t y_bytes = size_t(y_stride) * (h.height + 16), c_bytes = size_t(c_stride) * (h.chroma_height + 16);
    if (s.planes.size() < y_bytes + 2 * c_bytes) s.planes.resize(y_bytes + 2 * c_bytes);
    uint8_t* planes[3] = {s.planes.data(), s.planes.data() + y_bytes, s.planes.data() + y_bytes + c_bytes};
    r = JpegDecodePlanes(image[f], image_size[f], h, planes, strides);
    // A failure in the second field has its own code; the lines of the first are already in the
    // destination by then.
    if (r != kJpegOk) return Code(fields == 2 && f == 1 ? kJpegErrMissingField : r);
    const int first_line = fields == 2 ? ((f == 0) != bottom_first ? 0 : 1) : 0;
    // The sum of the heights was checked before, but not which field holds the extra line. In 487
    // lines with bottom first, a first field of 244 would end at 1 + 2 * 243 = 487, one line past
    // the frame.
    if (fields == 2 && first_line + 2 * (h.height - 1) >= height) return Code(kJpegErrTooLarge);
    // Stepping over the other field's lines interleaves the two; with one field the step is a
    // plain row.
    const ptrdiff_t step = ptrdiff_t(host_row) * fields;
    if (host422) {
      Pack422(h, planes, strides, out + host_row * first_line, step);
    } else {
      s.host422.resize(size_t(row422) * size_t(h.height));
      // For RGB hosts the field is packed densely in the scratch, and the conversion then spreads
      // its lines over the frame by `step`.
      Pack422(h, planes, strides, s.host422.data(), ptrdiff_t(row422));
      if (cycbcr_uyvy_to_rgb32(out + host_row * first_line, s.host422.data(), h.width, h.height, int(step),
                               int(row422), Matrix(width, height), 0) != 0)
        return Code(kJpegErrArgument);
    }
  }
  destination->data_length = uint32_t(bytes);
  destination->width = width;
  destination->height = height;
  destination->bit_count = host422 ? 16 : 32;
  destination->row_bytes = int32_t(host_row);
  return 0;
}

namespace {

// The frame's fields rewritten from their coefficients into the destination's layout, in the order given
// (swap: the second field first).
uint32_t Relayout(const DFRAME* source, DFRAME* destination, uint32_t source_flags, uint32_t destination_flags,
                  bool swap, int32_t width, int32_t height, uint32_t fourcc) {
  // Only the destination's layout is checked here; ReadSourceFields checks the source's.
  const uint32_t to = destination_flags & kKqJpegLayoutMask;
  if (to == 0 || to > kKqJpegLayoutMjpb) return Code(kJpegErrArgument);
  Scratch& s = ThreadScratch();
  SourceFields in;
  int32_t r = ReadSourceFields(source, destination, source_flags, width, height, s, &in);
  if (r != kJpegOk) return Code(r);
  const int fields = in.fields;
  // Two fields cannot become one image without decoding.
  if (fields == 2 && to == kKqJpegLayoutSingle) return Code(kJpegErrUnsupported);
  s.images.size = 0;
  size_t image_start[3] = {0, 0, 0};
  for (int k = 0; k < fields; ++k) {
    // With a swap, output field 0 is source field 1 and the reverse. A frame of one field has
    // nothing to swap and passes through.
    const int f = swap && fields == 2 ? 1 - k : k;
    image_start[k] = s.images.size;
    // The limits are the image's own size as read from its header. The result is one baseline
    // scan, the only kind MjpbAppendField accepts, whatever scans the source had.
    r = JpegRewriteCoefficients(in.image[f], in.size[f], in.header[f].width, in.header[f].height, &s.images);
    if (r != kJpegOk) return Code(r);
    image_start[k + 1] = s.images.size;
  }
  uint32_t bytes[2] = {0, 0};
  r = LayOutFields(to, fields, image_start, s, bytes);
  if (r != kJpegOk) return Code(r);
  return Code(WriteCodedFrame(destination, s, fourcc, width, height, fields, bytes));
}

}  // namespace

uint32_t KQJPEG_Transcode(const DFRAME* source, DFRAME* destination, uint32_t source_flags,
                          uint32_t destination_flags, int32_t width, int32_t height, uint32_t fourcc) {
  // Keeps the fields in their stored order; only the layout changes.
  return Relayout(source, destination, source_flags, destination_flags, false, width, height, fourcc);
}

uint32_t KQJPEG_ChangeField(const DFRAME* source, DFRAME* destination, uint32_t source_flags,
                            uint32_t destination_flags, uint32_t mode, int32_t width, int32_t height,
                            uint32_t fourcc) {
  // The order is taken from the flags of the source, not from the images. A request for an order
  // the source already has becomes a plain relayout: bottom first asked of a bottom-first source
  // gives swap = false, top first gives true.
  const bool bottom_first = (source_flags & kKqJpegBottomFirst) != 0;
  bool swap;
  switch (mode) {
    case kKqJpegFieldSwap: swap = true; break;
    case kKqJpegFieldBottomFirst: swap = !bottom_first; break;
    case kKqJpegFieldTopFirst: swap = bottom_first; break;
    default: return Code(kJpegErrArgument);
  }
  return Relayout(source, destination, source_flags, destination_flags, swap, width, height, fourcc);
}
