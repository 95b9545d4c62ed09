// The parameter-set library plugged into the framework: the colour of H.264, HEVC, XAVC, AVC-Intra and
// Dolby Vision frames read and written through the colour hooks, and setHevcAvcc's configuration-record
// builder. Installed when the library loads.
#include <cstring>

#include "framework/codec.h"
#include "framework/colour_metadata.h"
#include "framework/parameter_set_hooks.h"
#include "framework/parameter_set_services.h"
#include "platform/fourcc.h"
#include "platform/paramsets/colour_sei.h"
#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"

namespace {

// Matches the name in either byte order, since a FOURCC may arrive as the box type or
// byte-swapped.
bool Named(uint32_t fourcc, const char n[5]) {
  uint32_t v = mvps::BoxType(n);
  return fourcc == v || fourcc == __builtin_bswap32(v);
}

// HEVC, and the Dolby Vision formats over HEVC; the Dolby Vision formats over AVC are H.264.
bool IsHevc(uint32_t fourcc) {
  return fccIsHEVC(fourcc) || (fccIsDolbyVision(fourcc) && (Named(fourcc, "dvh1") || Named(fourcc, "dvhe")));
}

// Dolby Vision codes that IsHevc does not claim count as AVC, so the two tests never both accept a
// Dolby Vision code.
bool IsAvc(uint32_t fourcc) {
  return fccIsh264(fourcc) || fccIsXAVC(fourcc) || fccIsAVCi(fourcc) ||
         (fccIsDolbyVision(fourcc) && !IsHevc(fourcc));
}

bool ReadColour(uint32_t fourcc, const uint8_t* data, uint32_t length, DFRAME_COLOUR* out) {
  return mvps::ReadAccessUnitColour(data, length, IsHevc(fourcc), out);
}

bool WriteColour(uint32_t fourcc, DFRAME* frame, const DFRAME_COLOUR& colour) {
  if (!frame || !frame->buffer) return false;
  // The stated data length is capped at the buffer size, so the writer never reads past the
  // buffer. The frame's length changes only on success.
  uint32_t length = frame->data_length < frame->buffer_size ? frame->data_length : frame->buffer_size;
  size_t n = mvps::WriteAccessUnitColour(frame->buffer, length, frame->buffer_size, IsHevc(fourcc), colour);
  if (n == 0) return false;
  frame->data_length = uint32_t(n);
  return true;
}

// Static, because the framework is handed its address.
const MvParameterSetColourHooks kHooks = {ReadColour, WriteColour};

// The parameter sets of a format record's configuration area: an 'avcC' or 'hvcC' box, or the sets in
// start-code form.
bool SourceSets(const QLXVIDEO& source, std::vector<std::vector<uint8_t>>* vps, std::vector<std::vector<uint8_t>>* sps,
                std::vector<std::vector<uint8_t>>* pps) {
  const uint8_t* c = source.config;
  size_t area = sizeof(source.config);
  // header_size counts 40 bytes ahead of the configuration: 100 leaves 60 bytes to scan. A value
  // of 40 or less, or one beyond the array, selects the whole array.
  if (source.header_size > 40 && source.header_size - 40 < area) area = source.header_size - 40;
  uint32_t boxSize = (uint32_t(c[0]) << 24) | (uint32_t(c[1]) << 16) | (uint32_t(c[2]) << 8) | c[3];
  // The big-endian size includes the 8-byte box header, so a 45-byte box has a 37-byte payload at
  // c + 8. A start code 00 00 00 01 reads as 1 and falls through to the scan below.
  if (boxSize >= 8 && boxSize <= sizeof(source.config)) {
    if (std::memcmp(c + 4, "avcC", 4) == 0) {
      mvps::AvccSets s;
      if (!mvps::ReadAvcc(c + 8, boxSize - 8, &s)) return false;
      *sps = s.sps;
      *pps = s.pps;
      return true;
    }
    if (std::memcmp(c + 4, "hvcC", 4) == 0) {
      mvps::HvccSets s;
      if (!mvps::ReadHvcc(c + 8, boxSize - 8, &s)) return false;
      *vps = s.vps;
      *sps = s.sps;
      *pps = s.pps;
      return true;
    }
  }
  if (!mvps::AnnexBScanner::BeginsWithStartCode(c, area)) return false;
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(c, area)) {
    // An HEVC unit header alone takes two bytes, so shorter units hold no parameter set.
    if (u.length < 2) continue;
    std::vector<uint8_t> unit(c + u.offset, c + u.offset + u.length);
    // The codec is not known here, so the first byte is read both ways, HEVC first. 0x42 is HEVC
    // type 33, an SPS; 0x67 is HEVC type 51, which matches nothing, then H.264 type 7, an SPS.
    int h264 = mvps::H264NalType(c[u.offset]), hevc = mvps::HevcNalType(c[u.offset]);
    if (hevc == 32) vps->push_back(unit);
    else if (hevc == 33) sps->push_back(unit);
    else if (hevc == 34) pps->push_back(unit);
    else if (h264 == 7) sps->push_back(unit);
    else if (h264 == 8) pps->push_back(unit);
  }
  return true;
}

// Turns the source's parameter sets into a boxed record, stores it in the destination and passes
// that to the codec. Only the first set of each kind is used. Each refusal before that returns
// 0xFFFFFFFF with the destination untouched.
uint32_t BuildConfiguration(CCodec* codec, QLXVIDEO* source, QLXVIDEO* destination) {
  if (!codec || !source || !destination) return 0xFFFFFFFFu;
  bool hevc = IsHevc(codec->fourcc());
  if (!hevc && !IsAvc(codec->fourcc())) return 0xFFFFFFFFu;
  std::vector<std::vector<uint8_t>> vps, sps, pps;
  if (!SourceSets(*source, &vps, &sps, &pps) || sps.empty()) return 0xFFFFFFFFu;
  // Built apart from the destination, so a failed write leaves the old configuration whole, and
  // source and destination may be the same record.
  uint8_t record[sizeof(destination->config)];
  size_t n = 0;
  if (hevc) {
    // An HEVC record needs all three kinds of set; the AVC branch accepts a missing PPS and passes
    // an empty one.
    if (vps.empty() || pps.empty()) return 0xFFFFFFFFu;
    mvps::HvccParams params = mvps::HvccInitial();
    mvps::HevcVps v;
    mvps::HevcSps s;
    mvps::HevcPps p;
    if (!mvps::ReadHevcVps(vps[0].data(), vps[0].size(), &v) || !mvps::ReadHevcSps(sps[0].data(), sps[0].size(), &s) ||
        !mvps::ReadHevcPps(pps[0].data(), pps[0].size(), &p))
      return 0xFFFFFFFFu;
    // The parameters begin at their initial values and take in each parsed set before HvccFinish,
    // which must precede the write.
    mvps::HvccNarrow(&params, v);
    mvps::HvccNarrow(&params, s);
    mvps::HvccNarrow(&params, p);
    mvps::HvccFinish(&params);
    // The payload goes 8 bytes in, leaving room for the box header that WriteBox puts in front.
    n = mvps::WriteHvcc(params, vps[0].data(), vps[0].size(), sps[0].data(), sps[0].size(), pps[0].data(),
                        pps[0].size(), record + 8, sizeof(record) - 8);
    if (n) n = mvps::WriteBox(mvps::BoxType("hvcC"), record + 8, n, record, sizeof(record));
  } else {
    const std::vector<uint8_t> none;
    const std::vector<uint8_t>& p = pps.empty() ? none : pps[0];
    n = mvps::WriteAvcc(sps[0].data(), sps[0].size(), p.data(), p.size(), true, record + 8, sizeof(record) - 8);
    if (n) n = mvps::WriteBox(mvps::BoxType("avcC"), record + 8, n, record, sizeof(record));
  }
  if (n == 0) return 0xFFFFFFFFu;
  std::memset(destination->config, 0, sizeof(destination->config));
  std::memcpy(destination->config, record, n);
  // Mirrors the reading side: a 45-byte box gives 85, from which SourceSets gets back 45.
  destination->header_size = uint32_t(n + 40);
  // Replaces only bits 24 to 27 with the value 2; the other flags are kept.
  destination->flags = (destination->flags & ~0x0F000000u) | 0x02000000u;
  uint32_t size = uint32_t(sizeof(QLXVIDEO));
  // The codec's own status becomes the result, so a failure here comes after the destination has
  // changed.
  return codec->SetPrivateData(destination, &size);
}

}  // namespace

// Until this runs, mvBuildDecoderConfiguration returns 0xFFFFFFFF.
void mvInstallParameterSetServices() {
  mvSetParameterSetColourHooks(&kHooks);
  mvSetDecoderConfigurationBuilder(BuildConfiguration);
}
