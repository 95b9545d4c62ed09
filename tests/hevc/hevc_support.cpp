/*
 * Builds synthetic host pictures with the luma expected from them, runs them through a codec, and
 * rewrites the result as one Annex B stream. Compress asks HostFrame for each picture, hands its
 * bytes to the codec, and keeps what comes back as packets, with the parameter set record read
 * after the drain. Those packets and that record are the two inputs of ToAnnexB, so a test can
 * chain the two calls and give the stream to a decoder.
 */
#include "tests/hevc/hevc_support.h"

#include <cstring>

#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"
#include "platform/pixconv/pixconv.h"
#include "tests/support/test_support.h"

namespace hevctest {

std::vector<uint8_t> HostFrame(uint32_t host, int w, int h, int index, int depth, std::vector<uint16_t>* luma) {
  const std::vector<uint8_t> rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, 5, index, true));
  std::vector<uint8_t> bgra(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    bgra[4 * i] = rgb[4 * i + 2];
    bgra[4 * i + 1] = rgb[4 * i + 1];
    bgra[4 * i + 2] = rgb[4 * i];
    bgra[4 * i + 3] = 255;
  }
  const uint32_t m8 = GetMatrixBySize(w, h, 0), m10 = GetMatrixBySize(w, h, kMatrixBySizeUhdIs2020);
  std::vector<uint8_t> out;
  std::vector<uint8_t> uyvy(size_t(w) * h * 2);
  cycbcr_RGB32_to_uyvy(uyvy.data(), bgra.data(), w, h, w * 2, w * 4, depth > 8 ? m10 : m8, 0);
  luma->assign(size_t(w) * h, 0);
  // UYVY keeps luma in the odd bytes. The shift scales it to the asked depth: at 10 bits a sample
  // of 235 becomes 940. The v210, RGB32 and planar branches below may replace this first estimate.
  for (size_t i = 0; i < size_t(w) * h; ++i) (*luma)[i] = uint16_t(uyvy[2 * i + 1] << (depth - 8));
  if (host == Mem("UYVY") || host == Mem("yuv2")) return uyvy;
  if (host == Mem("YUY2")) {
    out = uyvy;
    for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    return out;
  }
  if (host == Mem("v210")) {
    const int64_t pitch = PixconvV210Pitch(w);
    out.assign(size_t(pitch) * h, 0);
    cycbcr_RGB32_to_012v(out.data(), bgra.data(), w, h, int(pitch), w * 4, m10, 0);
    std::vector<uint16_t> y(size_t(w) * h), c(size_t((w + 1) / 2) * h * 2);
    // Expected luma is unpacked from the very v210 bytes returned, so it has the packed samples'
    // own rounding. Both chroma planes share c, one after the other, and are then dropped.
    cycbcr_012v_to_yuv422p10(y.data(), c.data(), c.data() + size_t((w + 1) / 2) * h, out.data(), w, h, w * 2,
                             ((w + 1) / 2) * 2, int(pitch));
    // For 8 bits the 10-bit samples are rounded, not cut: 502 gives 504 >> 2 = 126, and 501 gives
    // 125.
    if (depth > 8) *luma = y;
    else
      for (size_t i = 0; i < y.size(); ++i) (*luma)[i] = uint16_t((y[i] + 2) >> 2);
    return out;
  }
  if (host == 0) {
    if (depth > 8) {
      // The encoder converts with the 10-bit matrix.
      std::vector<uint8_t> v(size_t(PixconvV210Pitch(w)) * h);
      cycbcr_RGB32_to_012v(v.data(), bgra.data(), w, h, int(PixconvV210Pitch(w)), w * 4, m10, 0);
      std::vector<uint16_t> y(size_t(w) * h), c(size_t((w + 1) / 2) * h * 2);
      cycbcr_012v_to_yuv422p10(y.data(), c.data(), c.data() + size_t((w + 1) / 2) * h, v.data(), w, h, w * 2,
                               ((w + 1) / 2) * 2, int(PixconvV210Pitch(w)));
      *luma = y;
    }
    return bgra;
  }
  // Planar 4:2:0 hosts.
  std::vector<uint8_t> i420(size_t(w) * h * 3 / 2);
  cycbcr_RGB32_to_i420(i420.data(), bgra.data(), w, h, w, w * 4, m8, 0);
  for (size_t i = 0; i < size_t(w) * h; ++i) (*luma)[i] = i420[i];
  // The offsets hold for even sizes: at 64x64, l is 4096 and q is 1024, which fills the 6144 bytes
  // exactly.
  const size_t l = size_t(w) * h, q = l / 4;
  if (host == Mem("I420")) return i420;
  out = i420;
  if (host == Mem("yv12")) {
    std::memcpy(out.data() + l, i420.data() + l + q, q);
    std::memcpy(out.data() + l + q, i420.data() + l, q);
    return out;
  }
  // Any host code not matched above ends here and gets U before V, the NV12 order; NV21 alone
  // swaps them.
  const bool nv21 = host == Mem("NV21");
  for (size_t i = 0; i < q; ++i) {
    out[l + 2 * i + (nv21 ? 1 : 0)] = i420[l + i];
    out[l + 2 * i + (nv21 ? 0 : 1)] = i420[l + q + i];
  }
  return out;
}

Encoded Compress(MvCodec* codec, uint32_t host, int w, int h, int frames, int depth,
                 std::vector<std::vector<uint16_t>>* lumas) {
  Encoded e;
  DFRAME dst{};
  std::vector<uint8_t> out(size_t(w) * h * 4 + 65536);
  // One output buffer serves all calls, so each packet is copied out before the next. A failed
  // call is counted, yet any output it reports is still kept. The returned length is what ends the
  // drain.
  auto take = [&](DFRAME* src) {
    dst = DFRAME{};
    dst.record_size = sizeof dst;
    dst.buffer = out.data();
    dst.buffer_size = uint32_t(out.size());
    if (codecConvert(codec, src, &dst) != 0) ++e.failures;
    if (dst.data_length) {
      e.packets.emplace_back(out.begin(), out.begin() + dst.data_length);
      e.flags.push_back(dst.flags);
    }
    return dst.data_length;
  };
  for (int i = 0; i < frames; ++i) {
    std::vector<uint16_t> luma;
    std::vector<uint8_t> bytes = HostFrame(host, w, h, i, depth, &luma);
    if (lumas) lumas->push_back(luma);
    DFRAME src{};
    src.record_size = sizeof src;
    src.width = w;
    src.height = h;
    src.buffer = bytes.data();
    src.buffer_size = uint32_t(bytes.size());
    src.data_length = uint32_t(bytes.size());
    src.header.frame_number = uint32_t(i);
    take(&src);
  }
  DFRAME empty{};
  empty.record_size = sizeof empty;
  // Stops at the first empty source that yields nothing, with 64 calls as the bound.
  for (int i = 0; i < 64 && take(&empty); ++i) {
  }
  QLXVIDEO r{};
  uint32_t size = sizeof r;
  if (codecGetPrivateData(codec, &r, &size) == 0) {
    // The box size is big-endian and counts its own 8-byte header. A size outside the config
    // array, or another box type, leaves hvcc empty.
    const uint32_t box = uint32_t(r.config[0]) << 24 | uint32_t(r.config[1]) << 16 | uint32_t(r.config[2]) << 8 |
                         r.config[3];
    if (box > 8 && box <= sizeof r.config && !std::memcmp(r.config + 4, "hvcC", 4))
      e.hvcc.assign(r.config + 8, r.config + box);
  }
  return e;
}

// If the record cannot be read, the packets are still converted, but without sets in front.
std::vector<uint8_t> ToAnnexB(const std::vector<std::vector<uint8_t>>& packets, const std::vector<uint8_t>& hvcc) {
  std::vector<uint8_t> out;
  mvps::HvccSets sets;
  if (mvps::ReadHvcc(hvcc.data(), hvcc.size(), &sets))
    for (const auto* a : {&sets.vps, &sets.sps, &sets.pps})
      for (const auto& u : *a) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), u.begin(), u.end());
      }
  for (const auto& p : packets) {
    const std::vector<uint8_t> b = mvps::LengthPrefixedToAnnexB(p.data(), p.size(), 4);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

}  // namespace hevctest
