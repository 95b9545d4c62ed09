// The Bayer codec's conversion: the dispatch by source FOURCC and colour space, the two-eye frames, the
// encode direction and the ARRI decode.
#include <cstring>

#include "colour/bayer/bayer_codec.h"
#include "colour/bayer/bayer_develop.h"
#include "colour/bayer/hdsdi.h"
#include "platform/arri/arri_sdk.h"
#include "platform/fourcc.h"
#include "platform/log.h"
#include "platform/pixconv/pixconv.h"

namespace {

constexpr uint32_t F(const char (&s)[5]) { return BayerFourcc(s); }

bool In(uint32_t f, std::initializer_list<uint32_t> set) {
  for (uint32_t s : set)
    if (s == f) return true;
  return false;
}

// SetColorSpace tests against its own copy of this list, so a new pair has to be added in both
// places.
bool IsStereoPair(uint32_t f) { return In(f, {F("RGd3"), F("GRd3"), F("GBd3"), F("BGd3")}); }

// Runs `pass` on the top half, then on the bottom half of the source into the space after the first
// result; the destination length is the sum (twice one eye's).
template <typename Pass>
int TwoEyes(const DFRAME* src, DFRAME* dst, Pass pass) {
  // The passes work on copies of the frame records, so the caller's length and flags change only
  // once both eyes have succeeded.
  DFRAME in = *src, out = *dst;
  const uint32_t half = src->data_length / 2;
  in.data_length = half;
  out.data_length = 0;
  int r = pass(&in, &out);
  if (r != 0) return r;
  // The second eye starts where the first result ended, so the pass must set data_length to what
  // it wrote.
  const uint32_t first = out.data_length;
  in.buffer = src->buffer + half;
  // Cannot wrap, because BayerConvert has already refused a data length above the buffer size.
  in.buffer_size = src->buffer_size - half;
  out.buffer = dst->buffer + first;
  // The second pass sees only the space that is left, so its own size checks hold for the
  // remainder.
  out.buffer_size = dst->buffer_size - first;
  out.data_length = 0;
  r = pass(&in, &out);
  if (r != 0) return r;
  dst->data_length = first + out.data_length;
  dst->flags = out.flags;
  return 0;
}

// Chooses by source first, then by colour space. Each source group returns within its own block,
// so a pairing it does not handle never falls into another group.
int Decompress(CBayerCodec* c, const DFRAME* src, DFRAME* dst) {
  const uint32_t s = c->source_fourcc(), cs = c->colour_space();
  const bool bayer_cs = fccIsBayer(cs) != 0;
  if (In(s, {F("BGGR"), F("GRBG"), F("GBRG"), F("RGGB"), F("CBYR"), F("DBYR"), F("PBYR"), F("RYBP"), F("CBY2"),
             F("ICPV"), F("IC2X"), F("IC2K"), F("IC12"), F("BGGc"), F("RGGc"), F("GBRc"), F("GRBc"), F("si2k")})) {
    // The colour space grbg selects the packed 12-bit output here, just like AB12, so these tests
    // must stay ahead of the general development below.
    if (cs == F("AB12") || cs == F("grbg")) return HdsdiToBayer12Packed(src, dst);
    if (cs == F("AB16")) return HdsdiToBayer16(c, src, dst);
    return BayerDevelopFrame(c, src, dst);
  }
  if (In(s, {F("bggr"), F("rggb"), F("gbrg"), F("grbg"), F("TLva")})) {
    if (cs == F("AB16")) return HdsdiToBayer16(c, src, dst);
    return BayerDevelopFrame(c, src, dst);
  }
  // The colour space plays no part for ARRI file frames; the decode always delivers 32-bit pixels.
  if (s == F("AB12") || s == F("AB16")) return BayerDevelopArri(c, src, dst);
  if (s == F("AH12")) {
    if (cs == F("AB12") || cs == F("grbg")) return HdsdiToBayer12Packed(src, dst);
    if (cs == F("AB16")) return HdsdiToBayer16(c, src, dst);
    return HdsdiToRGBA32(c, src, dst);
  }
  if (s == F("WH12")) return bayer_cs ? BayerRepackWH12(c, src, dst) : int(kCodecFail);
  if (s == F("WH10")) {
    if (bayer_cs) return BayerUnpackWH10(c, src, dst);
    // Two-eye targets hold both images in one source frame, so the same unpacker is run once on
    // each half.
    if (IsStereoPair(cs))
      return TwoEyes(src, dst, [c](const DFRAME* in, DFRAME* out) { return BayerUnpackWH10(c, in, out); });
    return int(kCodecFail);
  }
  if (s == F("IOIA")) return bayer_cs ? IOI10ToBayer(src, dst) : int(kCodecFail);
  return int(kCodecFail);
}

int Compress(CBayerCodec* c, const DFRAME* src, DFRAME* dst) {
  const uint32_t s = c->source_fourcc(), cs = c->colour_space();
  // Sources allowed in the encode direction. AH12 is let through only when the target is AB12 or
  // grbg.
  const bool passes = In(s, {F("RGGB"), F("BGGR"), F("GRBG"), F("GBRG"), F("AB12"), F("TLva"), F("rggb"), F("bggr"),
                             F("grbg"), F("gbrg")}) ||
                      (s == F("AH12") && (cs == F("AB12") || cs == F("grbg")));
  if (!passes) return int(kCodecFail);
  if (cs == F("AH12") || cs == F("WH12")) {
    if (!dst->buffer || dst->buffer_size < 0xA8C000u) return int(kCodecFail);
    std::memset(dst->buffer, 0, dst->buffer_size);
    dst->data_length = 0xA8C000u;
    return 0;
  }
  if (cs == F("WH10") || cs == F("IOIA") || cs == F("IOI8")) {
    // Width is rounded up to a multiple of 48 pixels, with 8 bytes for every 3: 1920 gives 5120
    // bytes and 1921 rounds to 1968, giving 5248.
    const uint64_t row = (uint64_t(c->record_width()) + 47) / 48 * 48 * 8 / 3;
    return BayerZeroFrame(dst, row * c->record_height());
  }
  return BayerToRgb24Packed(c, src, dst);
}

}  // namespace

// Common entry for both directions. The result starts as a failure, so a missing source buffer or
// a length beyond it is refused without any dispatch.
uint32_t BayerConvert(CBayerCodec* c, DFRAME* src, DFRAME* dst) {
  if (!src || !dst) return kCodecFail;
  int r = int(kCodecFail);
  if (src->buffer && src->data_length <= src->buffer_size)
    r = c->decompressing() ? Decompress(c, src, dst) : Compress(c, src, dst);
  // Applied on failure as well, so the flags do not tell whether the conversion worked.
  dst->flags = (dst->flags & ~MV_FRAME_AFTER_CONVERT_CLEAR) | MV_FRAME_AFTER_CONVERT_SET;
  // The helpers report failure with differing non-zero values; callers get the single code
  // kCodecFail.
  return r == 0 ? 0 : kCodecFail;
}

// Needs the file header that SetPrivateData stored beforehand; without one of at least
// kHeaderBytes it fails. The frame buffer supplies only the picture data.
int BayerDevelopArri(CBayerCodec* c, const DFRAME* src, DFRAME* dst) {
  const std::vector<uint8_t>& header = c->arri_header();
  if (header.size() < arri::kHeaderBytes) return -1;
  auto fail = [](const arri::Result& r) {
    ErrOut("%s", r.msg());
    return -1;
  };
  const uint8_t* h = header.data();
  arri::PictureTrack track;
  arri::Result r = arri::translateArriRawPictureTrack(h, header.size(), &track);
  if (!r) return fail(r);
  // Adds to the track filled by the call before it, so the order matters.
  if (!(r = arri::translateArriRawFrameCaptureSet(h, header.size(), &track))) return fail(r);
  std::shared_ptr<arri::MetaElement> parameters;
  if (!(r = arri::makeMetaElement("arriRawDecoderParameters", &parameters))) return fail(r);
  // Code 1 mirrors one way, 2 the other, and 12 stands for both, so it sets both properties.
  if (!(r = parameters->setProperty("applyFlop", track.flip == 1 || track.flip == 12))) return fail(r);
  if (!(r = parameters->setProperty("applyFlip", track.flip == 2 || track.flip == 12))) return fail(r);
  if (!(r = arri::deviceFor(arri::cpuPlatformId(), &c->arri_device))) return fail(r);
  // The factory and decoder are made for the first frame and reused until Close; the parameters
  // and track are rebuilt for each frame.
  if (!c->arri_decoder) {
    if (!(r = arri::makeFactory(&c->arri_factory))) return fail(r);
    if (!(r = c->arri_factory->makeDecoder(c->arri_device, &c->arri_decoder))) return fail(r);
  }
  const uint64_t out_bytes = uint64_t(track.width) * track.height * 4;
  // Tested before the decode so that no work is spent on a frame that cannot be stored. At four
  // bytes per pixel, 1920 x 1080 needs 8294400 bytes.
  if (!dst->buffer || dst->buffer_size < out_bytes) return -1;
  arri::Sample sample;
  const arri::Packing packing = c->source_fourcc() == F("AB16") ? arri::Packing::kBayer16 : arri::Packing::kArriFile12;
  if (!(r = arri::makeSample(c->arri_frame_index, int64_t(c->arri_frame_index), 24, parameters, track, packing, h,
                             src->buffer, src->data_length, &sample)))
    return fail(r);
  // Advanced before the decoder runs, so a frame that fails to decode still uses up its index.
  ++c->arri_frame_index;
  if (!(r = c->arri_decoder->run(&sample))) return fail(r);
  // Narrows the decoder's 16-bit channels to 8 bits. Rows shrink from 8 to 4 bytes per pixel, so a
  // width of 1920 reads 15360 bytes and writes 7680.
  ccnvt_bgra64_rgba32(dst->buffer, int(track.width * 4), reinterpret_cast<const uint8_t*>(sample.bgra.data()),
                      int(track.width * 8), int(track.width), int(track.height), 16);
  dst->data_length = uint32_t(out_bytes);
  return 0;
}
