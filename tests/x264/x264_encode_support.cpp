/*
 * Generates a deterministic moving picture, feeds it to the codec in a chosen host format, and
 * measures what a decoder gets back. MovingPicture is the shared reference: Encode lays its frames
 * out through HostFrame before converting them, and LumaPsnr later compares decoded frames with
 * the same cached planes. Encode runs a codec's whole life in one call and returns copies of the
 * outputs, so Decode needs nothing from the closed codec. CaptionBlock makes blocks for the
 * settings' captions, and CaptionTriplets reads them back for comparison.
 */
#include "tests/x264/x264_encode_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/captions/captions.h"
#include "platform/frame_heap.h"
#include "platform/pixconv/pixconv.h"
#include "tests/support/test_support.h"

namespace x264test {

namespace {

// BT.601 below 1280 x 720, BT.709 up to UHD, BT.2020 from 3840 x 2160: the codec's matrix by size.
void RgbToYcc(int r, int g, int b, int w, int h, double* y, double* cb, double* cr) {
  double kr = 0.299, kb = 0.114;
  // UHD needs both dimensions while BT.709 needs only one: 3840 x 1080 still takes BT.709.
  if (w >= 3840 && h >= 2160) kr = 0.2627, kb = 0.0593;
  else if (w >= 1280 || h >= 720) kr = 0.2126, kb = 0.0722;
  const double kg = 1 - kr - kb;
  // Video range: white (255, 255, 255) gives yy = 255, so Y = 235 and both chroma 128.
  const double yy = kr * r + kg * g + kb * b;
  *y = 16 + 219 * yy / 255;
  *cb = 128 + 224 * (b - yy) / (2 * (1 - kb)) / 255;
  *cr = 128 + 224 * (r - yy) / (2 * (1 - kr)) / 255;
}

// Clamping comes before the cast, since a value outside 0..255 would wrap in uint8_t.
uint8_t Clip(double v) { return uint8_t(std::lround(std::min(255.0, std::max(0.0, v)))); }

}  // namespace

// The returned reference stays valid until program exit, because entries are never erased. The
// width must be even: pixels are handled in pairs, and an odd width would run into the next row.
const Picture& MovingPicture(int w, int h, int frame) {
  static std::mutex mutex;
  static std::map<std::tuple<int, int, int>, std::unique_ptr<Picture>> cache;
  // Held while a picture is being built too, so two threads never fill the same slot.
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = cache[{w, h, frame}];
  if (slot) return *slot;
  auto p = std::make_unique<Picture>();
  p->w = w, p->h = h;
  const auto rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, 11, frame));
  p->bgra.resize(size_t(w) * h * 4);
  p->uyvy.resize(size_t(w) * h * 2);
  p->y.resize(size_t(w) * h);
  const int cw = w / 2;
  p->cb422.resize(size_t(cw) * h);
  p->cr422.resize(size_t(cw) * h);
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; x += 2) {
      double yv[2], cb[2], cr[2];
      for (int k = 0; k < 2; ++k) {
        const size_t i = size_t(row) * w + x + k;
        const int r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        p->bgra[4 * i] = uint8_t(b), p->bgra[4 * i + 1] = uint8_t(g), p->bgra[4 * i + 2] = uint8_t(r);
        p->bgra[4 * i + 3] = 255;
        RgbToYcc(r, g, b, w, h, &yv[k], &cb[k], &cr[k]);
      }
      const size_t i = size_t(row) * w + x;
      p->y[i] = Clip(yv[0]), p->y[i + 1] = Clip(yv[1]);
      // 4:2:2 chroma is the mean of the pair, taken before rounding: 100.4 and 101.4 give 100.9,
      // stored as 101.
      const uint8_t u = Clip((cb[0] + cb[1]) / 2), v = Clip((cr[0] + cr[1]) / 2);
      p->cb422[size_t(row) * cw + x / 2] = u;
      p->cr422[size_t(row) * cw + x / 2] = v;
      uint8_t* q = &p->uyvy[2 * i];
      q[0] = u, q[1] = p->y[i], q[2] = v, q[3] = p->y[i + 1];
    }
  const int ch = h / 2;
  p->cb420.resize(size_t(cw) * ch);
  p->cr420.resize(size_t(cw) * ch);
  for (int row = 0; row < ch; ++row)
    for (int x = 0; x < cw; ++x) {
      // a and b are the same chroma column in two neighbouring 4:2:2 rows; their mean rounds
      // halves up, so 100 and 101 give 101.
      const size_t a = size_t(2 * row) * cw + x, b = a + cw;
      p->cb420[size_t(row) * cw + x] = uint8_t((p->cb422[a] + p->cb422[b] + 1) >> 1);
      p->cr420[size_t(row) * cw + x] = uint8_t((p->cr422[a] + p->cr422[b] + 1) >> 1);
    }
  // Stored only once complete: an exception earlier leaves the slot null, and the next call builds
  // the picture again.
  slot = std::move(p);
  return *slot;
}

std::vector<uint8_t> HostFrame(const Picture& p, uint32_t format, bool padded) {
  // Rounds up to a multiple of 16: 1918 becomes 1920, while 1280 stays.
  const int w = p.w, h = p.h, pw = padded ? (w + 15) & ~15 : w;
  std::vector<uint8_t> out;
  if (format == Mem("UYVY") || format == Fcc("2vuy") || format == Mem("YUY2")) {
    const bool yuy2 = format == Mem("YUY2");
    out.assign(size_t(pw) * 2 * h, 0);
    for (int row = 0; row < h; ++row) {
      uint8_t* d = &out[size_t(row) * pw * 2];
      const uint8_t* s = &p.uyvy[size_t(row) * w * 2];
      for (int x = 0; x < w * 2; x += 2) {
        // Swapping the bytes of each pair turns U Y V Y into Y U Y V.
        d[x] = yuy2 ? s[x + 1] : s[x];
        d[x + 1] = yuy2 ? s[x] : s[x + 1];
      }
    }
  } else if (format == Fcc("v210")) {
    // The pitch follows from the width alone, so `padded` has no effect on v210.
    const int64_t pitch = PixconvV210Pitch(w);
    out.assign(size_t(pitch) * h, 0);
    cycbcr_uyvy_to_012v(out.data(), p.uyvy.data(), w, h, int(pitch), w * 2);
  } else if (format == 0) {
    out.assign(size_t(pw) * 4 * h, 0);
    for (int row = 0; row < h; ++row)  // bottom-up
      std::memcpy(&out[size_t(h - 1 - row) * pw * 4], &p.bgra[size_t(row) * w * 4], size_t(w) * 4);
  } else {
    // Planar 4:2:0: luma rows of the padded width, chroma after it as the codec lays them.
    const int stride = (w + 15) & ~15, cs = stride / 2, cw = w / 2, ch = h / 2;
    // Every format not matched above lands here, including ones that are not planar.
    out.assign(size_t(stride) * h * 3 / 2, 0);
    for (int row = 0; row < h; ++row) std::memcpy(&out[size_t(row) * stride], &p.y[size_t(row) * w], size_t(w));
    uint8_t* c = out.data() + size_t(stride) * h;
    const bool nv = format == Mem("NV12") || format == Mem("NV21");
    for (int row = 0; row < ch; ++row)
      for (int x = 0; x < cw; ++x) {
        const uint8_t u = p.cb420[size_t(row) * cw + x], v = p.cr420[size_t(row) * cw + x];
        if (nv) {
          const bool nv12 = format == Mem("NV12");
          // Interleaved chroma uses the full luma stride, as each row holds cw pairs of two bytes.
          c[size_t(row) * stride + 2 * x] = nv12 ? u : v;
          c[size_t(row) * stride + 2 * x + 1] = nv12 ? v : u;
        } else {
          const bool i420 = format == Mem("I420");
          uint8_t* first = c;
          // One chroma plane is stride / 2 by h / 2, a quarter of the luma: 230400 bytes at 1280 x
          // 720. I420 puts Cb first, the other planar formats Cr.
          uint8_t* second = c + size_t(stride) * h / 4;
          (i420 ? first : second)[size_t(row) * cs + x] = u;
          (i420 ? second : first)[size_t(row) * cs + x] = v;
        }
      }
  }
  return out;
}

std::vector<uint8_t> EncodeResult::stream() const {
  std::vector<uint8_t> all;
  for (const auto& u : units) all.insert(all.end(), u.begin(), u.end());
  return all;
}

// If the codec cannot be opened, the result keeps its defaults: opened false, no units, and a
// private_result that is not 0.
EncodeResult Encode(const EncodeSettings& s) {
  EncodeResult r;
  MvCodec* c = kqcodecOpen(1, s.fourcc, 0, MV_SELECT_ANY);
  if (!c) return r;
  r.opened = true;
  codecSetItem(c, MV_ITEM_WIDTH, s.w);
  codecSetItem(c, MV_ITEM_HEIGHT, s.h);
  codecSetItem(c, MV_ITEM_RATE_NUMERATOR, s.rate);
  codecSetItem(c, MV_ITEM_RATE_DENOMINATOR, s.scale);
  codecSetItem(c, MV_ITEM_BIT_RATE_KBPS, s.kbps);
  codecSetItem(c, MV_ITEM_GOP_LENGTH, s.gop);
  codecSetItem(c, MV_ITEM_IP_DISTANCE, s.ip);
  codecSetItem(c, MV_ITEM_PRESET, s.speed);
  // The default values of these two settings mean "not set", and the item is then left untouched.
  if (s.file_type != 0xFFFFFFFFu) codecSetItem(c, MV_ITEM_FILE_TYPE, s.file_type);
  if (s.profile_level >= 0) codecSetItem(c, MV_ITEM_PROFILE_LEVEL, s.profile_level);
  codecSetColorSpace(c, s.format);
  if (s.interlaced) {
    std::unique_ptr<QLXVIDEO> rec(new QLXVIDEO());
    std::memset(rec.get(), 0, sizeof(QLXVIDEO));
    rec->header_size = 40;
    rec->width = s.w;
    rec->height = s.h;
    rec->flags = 0x100;
    uint32_t size = 40 + 4;
    std::memcpy(reinterpret_cast<uint8_t*>(rec.get()) + 1400, &rec->flags, 4);
    size = sizeof(QLXVIDEO);
    codecSetPrivateData(c, rec.get(), &size);
  }
  DFRAME* dst = nullptr;
  EXPECT_EQ(0u, DFrameMemTrace(10, 4096, 0, &dst, "test", __LINE__));
  std::unique_ptr<DFRAME> src(new DFRAME());
  // Runs after each convert call. The bytes are copied because dst is reused by the next call, and
  // the three vectors grow together, so index k describes one output in all of them. A failed call
  // is counted even if it leaves no data.
  auto take = [&](uint32_t result) {
    if (result != 0) ++r.failed_calls;
    if (dst->data_length) {
      const uint8_t* b = dst->buffer;
      r.units.emplace_back(b, b + dst->data_length);
      r.flags.push_back(dst->flags);
      r.reorder.push_back(dst->reorder_delay);
    }
  };
  for (int i = 0; i < s.frames; ++i) {
    const Picture& p = MovingPicture(s.w, s.h, i);
    std::vector<uint8_t> bytes = HostFrame(p, s.format, s.padded);
    // Clearing the whole record also removes the caption and flags of the previous frame.
    std::memset(src.get(), 0, sizeof(DFRAME));
    src->record_size = sizeof(DFRAME);
    src->fourcc = s.format;
    src->width = s.w;
    src->height = s.h;
    // Borrowed: bytes lives only until the end of this iteration.
    src->buffer = bytes.data();
    src->buffer_size = uint32_t(bytes.size());
    src->data_length = uint32_t(bytes.size());
    src->header.frame_number = uint32_t(i);
    // The caption list may be shorter than the sequence; frames past its end are sent without one.
    if (size_t(i) < s.captions.size() && !s.captions[i].empty()) {
      src->flags |= 0x1000;
      src->header.caption_kind = 0x1000;
      src->header.caption_length = uint32_t(s.captions[i].size());
      std::memcpy(src->header.caption, s.captions[i].data(), s.captions[i].size());
    }
    take(codecConvert(c, src.get(), dst));
  }
  // A source without data asks for pictures still held back for reordering. The first empty output
  // ends the drain, and the limit of 64 keeps a codec that never runs dry from looping forever.
  for (int i = 0; i < 64; ++i) {
    std::memset(src.get(), 0, sizeof(DFRAME));
    src->record_size = sizeof(DFRAME);
    take(codecConvert(c, src.get(), dst));
    if (dst->data_length == 0) break;
  }
  uint32_t size = sizeof(QLXVIDEO);
  r.private_result = codecGetPrivateData(c, &r.record, &size);
  if (r.private_result == 0) {
    const uint8_t* box = r.record.config;
    // The big-endian box size counts its own 8-byte header: a size of 48 leaves 40 bytes of
    // payload. Sizes that hold no payload or exceed the config field leave avcc empty.
    const uint32_t n = uint32_t(box[0]) << 24 | uint32_t(box[1]) << 16 | uint32_t(box[2]) << 8 | box[3];
    if (n > 8 && n <= sizeof r.record.config) r.avcc.assign(box + 8, box + n);
  }
  DFrameMemTrace(11, 0, 0, &dst, "test", __LINE__);
  kqcodecClose(c);
  return r;
}

// Without the avcC the decoder gets no extradata, so the parameter sets must be in the units
// themselves.
mvtest::AvDecodeResult Decode(const EncodeResult& r, bool with_avcc) {
  mvtest::AvDecodeOptions o;
  if (with_avcc) o.extradata = r.avcc;
  return mvtest::DecodeWithLibavcodec("h264", r.units, o);
}

// Frames are paired by index, so a dropped frame shifts every later comparison and lowers the
// mean.
double LumaPsnr(const mvtest::AvDecodeResult& d, int w, int h) {
  double sum = 0;
  int n = 0;
  for (size_t i = 0; i < d.frames.size(); ++i) {
    const auto& f = d.frames[i];
    const Picture& p = MovingPicture(w, h, int(i));
    // Only the common area is compared: a 486-line source decoded to 484 lines is measured over
    // 484.
    const int rows = std::min(h, f.planeHeight[0]), cols = std::min(w, f.planeWidth[0]);
    std::vector<uint8_t> a, b;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) {
        a.push_back(uint8_t(f.plane[0][size_t(y) * f.planeWidth[0] + x]));
        b.push_back(p.y[size_t(y) * w + x]);
      }
    sum += mvtest::Psnr(a.data(), b.data(), a.size());
    ++n;
  }
  // No frames gives 0, which fails a minimum-quality check instead of dividing by zero.
  return n ? sum / n : 0;
}

std::vector<uint8_t> CaptionBlock(int n, uint8_t seed) {
  std::vector<uint8_t> triplets;
  for (int i = 0; i < n; ++i) {
    // The first two triplets get 0xFC and 0xFD, the rest 0xFE.
    const uint8_t kind = i < 2 ? uint8_t(0xFC | i) : 0xFE;  // two CEA-608 fields, then DTVCC data
    // The masks keep the data bytes in 0x20..0x5F and 0x40..0x7F: seed 9 starts with 0x29, 0x5B.
    triplets.insert(triplets.end(), {kind, uint8_t(0x20 + ((seed + i) & 0x3F)), uint8_t(0x40 + ((seed * 3 + i) & 0x3F))});
  }
  std::vector<uint8_t> block(mvcc::kCaptionBlockCapacity);
  uint32_t flags = 0;
  const int len = mvcc::PackCaptionBlock(triplets.data(), triplets.size(), 30000, 1001, mvcc::PairChoice::kKeepAll,
                                         block.data(), &flags);
  // Trims the full-capacity buffer to the packed length. A failed pack yields an empty block,
  // which Encode takes as no caption.
  block.resize(len > 0 ? size_t(len) : 0);
  return block;
}

// Gives the triplets as the block really carries them, to be matched against the captions of a
// decoded frame.
std::vector<uint8_t> CaptionTriplets(const std::vector<uint8_t>& block) {
  std::vector<uint8_t> t;
  mvcc::CaptionBlockTriplets(block.data(), block.size(), &t);
  return t;
}

}  // namespace x264test
