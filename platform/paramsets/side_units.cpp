/*
 * Adds NAL units to an access unit, or patches its picture-timing SEI, by building new bytes and
 * storing them back into the frame. The work follows one path: split the input into units, find
 * the first slice of the access unit or of each of its two pictures, make the missing units as
 * byte vectors, splice them in with WithInsertions and pass the result to StoreFrameData.
 * Insertion positions are byte offsets into the input as it was split. The frame's data is written
 * only in the last step, so a check that fails earlier leaves it alone.
 */
#include "platform/paramsets/side_units.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/captions/captions.h"
#include "platform/frame_heap.h"
#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/nal_scan.h"

namespace mvps {

namespace {

constexpr uint32_t kRecordLengthFlag = 0x80000000u;
constexpr uint32_t kSeiBufferingPeriod = 0, kSeiPictureTiming = 1;
constexpr int kHevcPrefixSei = 39;

// The units of an access unit in the form it has, each with where its delimiter (start code or length)
// begins, so units can be put before it.
struct AccessUnit {
  bool annexB = true;
  std::vector<NalUnit> units;
  // A length-prefixed unit begins at its length, four bytes before the NAL header. Inserting at
  // offset itself would part the length from its unit.
  size_t UnitStart(size_t i) const { return annexB ? units[i].startCode : units[i].offset - 4; }
};

bool SplitAccessUnit(const uint8_t* data, size_t size, AccessUnit* au) {
  if (!data || size == 0) return false;
  au->annexB = AnnexBScanner::BeginsWithStartCode(data, size);
  if (au->annexB) {
    au->units = ScanAnnexB(data, size);
  } else if (!ScanLengthPrefixed(data, size, 4, &au->units)) {
    return false;
  }
  return !au->units.empty();
}

bool SplitAccessUnitAs(const uint8_t* data, size_t size, bool lengthPrefixed, AccessUnit* au) {
  if (!data || size == 0) return false;
  au->annexB = !lengthPrefixed;
  if (au->annexB) {
    if (!AnnexBScanner::BeginsWithStartCode(data, size)) return false;
    au->units = ScanAnnexB(data, size);
  } else if (!ScanLengthPrefixed(data, size, 4, &au->units)) {
    return false;
  }
  return !au->units.empty();
}

struct Insertion {
  size_t position;
  std::vector<uint8_t> nal;
};

// The access unit with the units put in before the given positions (same position: in the given order),
// each with a 4-byte start code or a 4-byte length as the access unit has them.
std::vector<uint8_t> WithInsertions(const uint8_t* data, size_t size, bool annexB, std::vector<Insertion> ins) {
  // AddNalUnits relies on the stable order: when the access unit is a lone slice, its delimiter,
  // SPS and SEI all get position 0 and must come out as pushed. Ascending positions also keep
  // cursor from passing the next one.
  std::stable_sort(ins.begin(), ins.end(),
                   [](const Insertion& a, const Insertion& b) { return a.position < b.position; });
  std::vector<uint8_t> out;
  size_t extra = 0;
  for (const Insertion& i : ins) extra += i.nal.size() + 4;
  out.reserve(size + extra);
  size_t cursor = 0;
  for (const Insertion& i : ins) {
    out.insert(out.end(), data + cursor, data + i.position);
    cursor = i.position;
    const uint32_t n = uint32_t(i.nal.size());
    if (annexB) {
      out.insert(out.end(), {0, 0, 0, 1});
    } else {
      out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    }
    out.insert(out.end(), i.nal.begin(), i.nal.end());
  }
  out.insert(out.end(), data + cursor, data + size);
  return out;
}

// Writes an SEI type or size as 0xFF bytes worth 255 each and a last byte below 255. So 300
// becomes FF 2D and 255 becomes FF 00, as the closing byte is needed even when nothing remains.
void PutFF(std::vector<uint8_t>* rbsp, uint32_t v) {
  while (v >= 255) {
    rbsp->push_back(0xFF);
    v -= 255;
  }
  rbsp->push_back(uint8_t(v));
}

std::vector<uint8_t> SeiNal(const std::vector<uint8_t>& header,
                            const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& messages) {
  std::vector<uint8_t> rbsp;
  for (const auto& [type, payload] : messages) {
    PutFF(&rbsp, type);
    PutFF(&rbsp, uint32_t(payload.size()));
    rbsp.insert(rbsp.end(), payload.begin(), payload.end());
  }
  rbsp.push_back(0x80);
  std::vector<uint8_t> nal = header;
  std::vector<uint8_t> body = RbspToNal(rbsp);
  nal.insert(nal.end(), body.begin(), body.end());
  return nal;
}

// An SEI payload's bits, closed by payload_bit_equal_to_one and zero bits when they are not byte-aligned.
std::vector<uint8_t> FinishPayload(uint8_t* buffer, BitWriter& w) {
  // Thirteen bits become sixteen by a 1 and two zeros. An aligned payload gets nothing, not even
  // the 1.
  if (w.Position() & 7) {
    w.Bit(1);
    w.AlignZero();
  }
  return std::vector<uint8_t>(buffer, buffer + w.Bytes());
}

// Keeps the low bits the field can hold: 0x01000005 in 24 bits becomes 5. A width of 32 is handled
// apart because shifting a 32-bit value by 32 is undefined.
uint32_t Masked(uint32_t v, int bits) { return bits >= 32 ? v : v & ((1u << bits) - 1); }

std::vector<uint8_t> H264BufferingPeriod(const H264Sps& sps, uint32_t delay, uint32_t offset) {
  // Room for the largest case: 2 HRDs x 32 CPBs x 2 delays x 32 bits is 512 bytes, plus the SPS
  // id. The loop's limit of 32 keeps a larger CPB count within it.
  uint8_t buf[600] = {};
  BitWriter w(buf, sizeof buf);
  w.Ue(sps.spsId);
  const H264Hrd* hrds[2] = {sps.vui.nalHrdPresent ? &sps.vui.nalHrd : nullptr,
                            sps.vui.vclHrdPresent ? &sps.vui.vclHrd : nullptr};
  for (const H264Hrd* h : hrds) {
    if (!h) continue;
    const int len = h->initialCpbRemovalDelayLengthMinus1 + 1;
    for (uint32_t i = 0; i <= h->cpbCountMinus1 && i < 32; ++i) {
      w.Bits(Masked(delay, len), len);
      w.Bits(Masked(offset, len), len);
    }
  }
  return FinishPayload(buf, w);
}

// pic_struct of the picture whose first slice this is: 0 a progressive frame, 1 / 2 a top / bottom field
// picture, 3 an interlaced frame (top field first).
uint32_t H264PicStruct(const H264Sps& sps, const uint8_t* slice, size_t length) {
  if (sps.frameMbsOnly) return 0;
  // The flags sit near the start of the slice header, so 48 bytes are enough. The caller passes a
  // VCL unit, which has at least one byte, so length - 1 cannot wrap.
  std::vector<uint8_t> rbsp = NalToRbsp(slice + 1, std::min<size_t>(length - 1, 48));
  BitReader r(rbsp.data(), rbsp.size());
  r.Ue();  // first_mb_in_slice
  r.Ue();  // slice_type
  r.Ue();  // pic_parameter_set_id
  if (sps.separateColourPlane) r.Skip(2);
  r.Skip(sps.log2MaxFrameNumMinus4 + 4);  // frame_num
  const bool field = r.Flag();
  // bottom_field_flag is in the stream only after a set field_pic_flag; the short circuit avoids
  // reading another element in its place.
  const bool bottom = field && r.Flag();
  if (r.Failed()) return 3;
  return field ? (bottom ? 2 : 1) : 3;
}

std::vector<uint8_t> H264PictureTiming(const H264Sps& sps, uint32_t cpbDelay, uint32_t dpbDelay, uint32_t picStruct) {
  uint8_t buf[64] = {};
  BitWriter w(buf, sizeof buf);
  const H264Vui& v = sps.vui;
  if (v.nalHrdPresent || v.vclHrdPresent) {
    const H264Hrd& h = v.nalHrdPresent ? v.nalHrd : v.vclHrd;
    const int cpbLen = h.cpbRemovalDelayLengthMinus1 + 1, dpbLen = h.dpbOutputDelayLengthMinus1 + 1;
    w.Bits(Masked(cpbDelay, cpbLen), cpbLen);
    w.Bits(Masked(dpbDelay, dpbLen), dpbLen);
  }
  if (v.picStructPresent) {
    // Clock timestamps per pic_struct; each gets a zero flag, meaning none follows. Without HRD
    // delays, pic_struct 3 gives 0011 00, which FinishPayload closes to 0x32.
    static const int kClockTimestamps[9] = {1, 1, 1, 2, 2, 3, 3, 2, 3};
    w.Bits(picStruct, 4);
    for (int i = 0; i < kClockTimestamps[picStruct < 9 ? picStruct : 0]; ++i) w.Bit(0);  // clock_timestamp_flag
  }
  return FinishPayload(buf, w);
}

// Writes pic_struct unconditionally, so the caller must have checked frameFieldInfo, as
// SetFrameInterlaced does. Delays are written as zero. Without delay fields the payload is one
// byte: pic_struct 1 gives 0001 00 0 and the closing 1, or 0x11.
std::vector<uint8_t> HevcPictureTiming(const HevcTimingLayout& t, uint32_t picStruct) {
  uint8_t buf[64] = {};
  BitWriter w(buf, sizeof buf);
  w.Bits(picStruct, 4);
  w.Bits(0, 2);  // source_scan_type: interlaced
  w.Bit(0);      // duplicate_flag
  if (t.cpbDpbDelays) {
    w.Bits(0, t.auCpbRemovalDelayLength);
    w.Bits(0, t.dpbOutputDelayLength);
    if (t.subPicHrd) w.Bits(0, t.dpbOutputDelayDuLength);
    if (t.subPicHrd && t.subPicCpbInPicTiming) {
      w.Ue(0);   // num_decoding_units_minus1
      w.Bit(1);  // du_common_cpb_removal_delay_flag
      w.Bits(0, t.duCpbRemovalDelayIncrementLength);
      w.Ue(0);   // num_nalus_in_du_minus1
    }
  }
  return FinishPayload(buf, w);
}

// The NAL bytes of an SPS given as bytes: leading zeros and a start code dropped.
bool RawSpsBytes(const uint8_t* p, size_t n, const uint8_t** nal, size_t* length) {
  size_t i = 0;
  while (i < n && p[i] == 0) ++i;
  // Only two or more zeros followed by 01 count as a start code: 00 00 00 01 67 yields the bytes
  // from 67 on. Anything else is taken whole, leading zeros included.
  if (i >= 2 && i < n && p[i] == 1) ++i;
  else i = 0;
  if (i >= n) return false;
  *nal = p + i;
  *length = n - i;
  return true;
}

bool IsH264Vcl(int type) { return type >= 1 && type <= 5; }
// The H.264 type of a unit; -1 for an empty one (a start code at the very end).
int H264Type(const uint8_t* data, const NalUnit& u) { return u.length ? H264NalType(data[u.offset]) : -1; }
bool IsHevcVcl(int type) { return type >= 0 && type <= 31; }

}  // namespace

std::vector<SeiMessage> ParseSeiMessages(const uint8_t* nal, size_t length, int headerBytes, std::vector<uint8_t>* rbsp,
                                         std::vector<uint32_t>* positions) {
  std::vector<SeiMessage> messages;
  std::vector<uint8_t> local;
  std::vector<uint8_t>& r = rbsp ? *rbsp : local;
  r.clear();
  if (positions) positions->clear();
  if (!nal || headerBytes < 1 || length <= size_t(headerBytes)) return messages;
  r = NalToRbsp(nal + headerBytes, length - headerBytes, positions);
  // The offsets were counted from behind the header; the shift makes them count from nal, as
  // SetFrameInterlaced needs to patch the unit.
  if (positions)
    for (uint32_t& p : *positions) p += uint32_t(headerBytes);
  size_t at = 0;
  // The last byte holds the rbsp_trailing_bits.
  while (at + 1 < r.size()) {
    uint32_t type = 0, size = 0;
    while (at < r.size() && r[at] == 0xFF) type += 255, ++at;
    if (at >= r.size()) break;
    type += r[at++];
    while (at < r.size() && r[at] == 0xFF) size += 255, ++at;
    if (at >= r.size()) break;
    size += r[at++];
    // Compared with what remains instead of adding size to at; at cannot exceed r.size() here, so
    // the subtraction does not wrap.
    if (size > r.size() - at) break;
    messages.push_back({type, size, at});
    at += size;
  }
  return messages;
}

// hrdStart and hrdEnd are bit offsets into sps.rbsp. When the HRD is absent, its range is invalid
// or neither NAL nor VCL parameters are flagged, cpbDpbDelays stays false and HevcPictureTiming
// writes no delay fields.
HevcTimingLayout HevcTimingLayoutOf(const HevcSps& sps) {
  HevcTimingLayout t;
  if (!sps.vuiPresent) return t;
  t.frameFieldInfo = sps.vui.frameFieldInfoPresent;
  if (!sps.vui.hrdPresent || sps.hrdEnd <= sps.hrdStart || sps.hrdEnd > uint64_t(sps.rbsp.size()) * 8) return t;
  // hrd_parameters( 1, ... ): the common information at its start.
  BitReader r(sps.rbsp.data(), sps.rbsp.size());
  r.Skip(sps.hrdStart);
  const bool nal = r.Flag(), vcl = r.Flag();
  if (!(nal || vcl)) return t;
  t.subPicHrd = r.Flag();
  if (t.subPicHrd) {
    r.Skip(8);  // tick_divisor_minus2
    t.duCpbRemovalDelayIncrementLength = int(r.Bits(5)) + 1;
    t.subPicCpbInPicTiming = r.Flag();
    t.dpbOutputDelayDuLength = int(r.Bits(5)) + 1;
  }
  r.Skip(8);                   // bit_rate_scale, cpb_size_scale
  if (t.subPicHrd) r.Skip(4);  // cpb_size_du_scale
  r.Skip(5);                   // initial_cpb_removal_delay_length_minus1
  t.auCpbRemovalDelayLength = int(r.Bits(5)) + 1;
  t.dpbOutputDelayLength = int(r.Bits(5)) + 1;
  // Lengths read past the end are worthless, so they return to their defaults and only the
  // frame-field flag survives.
  if (r.Failed()) return HevcTimingLayout{t.frameFieldInfo};
  t.cpbDpbDelays = true;
  return t;
}

std::vector<uint8_t> MakeH264SeiNal(uint32_t payloadType, const std::vector<uint8_t>& payload) {
  return SeiNal({0x06}, {{payloadType, payload}});
}

std::vector<uint8_t> MakeHevcPrefixSeiNal(uint32_t payloadType, const std::vector<uint8_t>& payload) {
  return SeiNal({uint8_t(kHevcPrefixSei << 1), 0x01}, {{payloadType, payload}});
}

bool StoreFrameData(DFRAME* frame, const uint8_t* data, size_t size) {
  if (!frame || (size && !data) || size > 0xFFFFF000u) return false;
  if (size > frame->buffer_size || !frame->buffer) {
    // Only frames of the frame heap grow, and not those that ask to keep their buffer.
    if (frame->flags & 0x1000) return false;
    DFRAME* slot = frame;
    if (DFrameMemTrace(16, uint64_t(size) + 4096, 1, &slot, "paramsets", __LINE__) != 0) return false;
    // A successful call is not enough: the frame itself must now report the room, or the copy
    // would overrun its buffer.
    if (size > frame->buffer_size) return false;
  }
  if (size) std::memmove(frame->buffer, data, size);
  frame->data_length = uint32_t(size);
  return true;
}

uint32_t AddNalUnits(DFRAME* frame, const void* sps, uint32_t spsLength, uint32_t delimiter, uint32_t reserved,
                     uint32_t keyPicture, uint32_t keyPicture2, uint32_t initialCpbRemovalDelay,
                     uint32_t initialCpbRemovalDelayOffset, uint32_t cpbRemovalDelay, uint32_t dpbOutputDelay,
                     uint32_t last) {
  (void)reserved;
  (void)last;
  if (!frame || !frame->buffer || !sps || frame->data_length > frame->buffer_size) return 1;
  const uint8_t* data = frame->buffer;
  const size_t size = frame->data_length;
  AccessUnit au;
  if (!SplitAccessUnit(data, size, &au)) return 1;

  H264Sps record;
  std::vector<uint8_t> spsNal;
  if (spsLength & kRecordLengthFlag) {
    record = *static_cast<const H264Sps*>(sps);
    spsNal = WriteH264Sps(record);
    if (spsNal.empty()) return 1;
  } else {
    const uint8_t* nal = nullptr;
    size_t n = 0;
    if (!RawSpsBytes(static_cast<const uint8_t*>(sps), spsLength, &nal, &n)) return 1;
    while (n > 1 && nal[n - 1] == 0) --n;  // padding of the byte stream
    // The SPS must parse even if it is not inserted, because record decides which SEI messages are
    // due and how wide their fields are.
    if (!ReadH264Sps(nal, n, &record)) return 1;
    spsNal.assign(nal, nal + n);
  }

  size_t firstVcl = au.units.size();
  bool hasAud = false, hasSps = false;
  for (size_t i = 0; i < au.units.size(); ++i) {
    const int type = H264Type(data, au.units[i]);
    if (IsH264Vcl(type)) {
      firstVcl = i;
      break;
    }
    if (type == 9 && i == 0) hasAud = true;
    if (type == 7) hasSps = true;
  }
  if (firstVcl == au.units.size()) return 1;

  std::vector<Insertion> ins;
  if (delimiter && !hasAud) ins.push_back({au.UnitStart(0), {0x09, uint8_t(keyPicture ? 0x10 : 0xF0)}});
  if (keyPicture && !hasSps) {
    // The SPS goes after an existing delimiter. Unit 1 then exists, since a slice was found after
    // unit 0. A delimiter added above shares position 0 with the SPS but was pushed first.
    size_t at = hasAud ? 1 : 0;
    ins.push_back({au.UnitStart(at), spsNal});
  }
  const H264Vui& vui = record.vui;
  const bool hrd = record.vuiPresent && (vui.nalHrdPresent || vui.vclHrdPresent);
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> messages;
  if (keyPicture2 && hrd)
    messages.push_back(
        {kSeiBufferingPeriod, H264BufferingPeriod(record, initialCpbRemovalDelay, initialCpbRemovalDelayOffset)});
  if (hrd || (record.vuiPresent && vui.picStructPresent))
    messages.push_back({kSeiPictureTiming,
                        H264PictureTiming(record, cpbRemovalDelay, dpbOutputDelay,
                                          H264PicStruct(record, data + au.units[firstVcl].offset,
                                                        au.units[firstVcl].length))});
  if (!messages.empty()) {
    // After the parameter sets, before any other SEI: a buffering period comes first in its access unit.
    size_t at = 0;
    while (at < firstVcl && H264Type(data, au.units[at]) != 6) ++at;
    // at is the first SEI, or the first slice if none comes before it. For delimiter, SPS, PPS,
    // SEI, slice it is 3.
    ins.push_back({au.UnitStart(at), SeiNal({0x06}, messages)});
  }
  if (ins.empty()) return 0;
  // data points into the frame's buffer, so the new access unit is completed in out before
  // StoreFrameData overwrites or grows that buffer.
  std::vector<uint8_t> out = WithInsertions(data, size, au.annexB, std::move(ins));
  return StoreFrameData(frame, out.data(), out.size()) ? 0 : 1;
}

uint32_t AddAvcCaptions(DFRAME* frame, const uint8_t* block, uint32_t size, uint32_t lengthPrefixed) {
  if (!frame || !frame->buffer || frame->data_length > frame->buffer_size) return 1;
  std::vector<uint8_t> triplets;
  if (!mvcc::CaptionBlockTriplets(block, size, &triplets)) return 1;
  // Returns before the access unit is split, so its form is not checked when there is nothing to
  // insert.
  if (triplets.empty()) return 0;
  const uint8_t* data = frame->buffer;
  const size_t length = frame->data_length;
  AccessUnit au;
  if (!SplitAccessUnitAs(data, length, lengthPrefixed != 0, &au)) return 1;
  size_t firstVcl = 0;
  while (firstVcl < au.units.size() && !IsH264Vcl(H264Type(data, au.units[firstVcl]))) ++firstVcl;
  if (firstVcl == au.units.size()) return 1;
  std::vector<uint8_t> nal = MakeH264SeiNal(4, mvcc::A53SeiPayload(triplets.data(), triplets.size()));
  // Directly before the first slice means after any SEI already there, so a buffering period keeps
  // its first place.
  std::vector<uint8_t> out = WithInsertions(data, length, au.annexB, {{au.UnitStart(firstVcl), std::move(nal)}});
  return StoreFrameData(frame, out.data(), out.size()) ? 0 : 1;
}

uint32_t SetFrameInterlaced(DFRAME* frame, const uint8_t* data, uint32_t length, const HevcSps& sps) {
  if (!frame || !data) return 1;
  const HevcTimingLayout layout = HevcTimingLayoutOf(sps);
  if (!layout.frameFieldInfo) return 1;
  AccessUnit au;
  if (!SplitAccessUnit(data, length, &au)) return 1;
  // Existing SEI are patched in this copy. Patching overwrites single bytes and keeps the length,
  // so the offsets in au stay valid for it.
  std::vector<uint8_t> copy(data, data + length);

  // Picture p begins at the first slice segment of the picture; the units before it since the previous
  // picture's slices are its prefix units.
  int picture = -1;
  bool timed[2] = {false, false};
  size_t firstSlice[2] = {0, 0};
  std::vector<size_t> pendingSei;  // prefix SEI units since the last slice
  for (size_t i = 0; i < au.units.size(); ++i) {
    const NalUnit& u = au.units[i];
    if (u.length < 3) continue;
    const int type = HevcNalType(data[u.offset]);
    if (IsHevcVcl(type)) {
      if (data[u.offset + 2] & 0x80) {  // first_slice_segment_in_pic_flag
        // picture goes from -1 to 0 to 1; a third picture is refused before the two-entry arrays
        // are indexed.
        if (++picture > 1) return 1;
        firstSlice[picture] = i;
        const uint32_t picStruct = picture == 0 ? 1 : 2;
        for (size_t s : pendingSei) {
          const NalUnit& su = au.units[s];
          std::vector<uint8_t> rbsp;
          std::vector<uint32_t> pos;
          for (const SeiMessage& m : ParseSeiMessages(data + su.offset, su.length, 2, &rbsp, &pos)) {
            // An empty message has no byte to patch, and at the end of the RBSP its offset would
            // lie past the last entry of pos.
            if (m.type != kSeiPictureTiming || m.size == 0) continue;
            uint8_t& b = copy[su.offset + pos[m.rbspOffset]];
            // pic_struct is the upper four bits of the payload's first byte; the lower four are
            // kept. In the second picture 0x07 becomes 0x27.
            b = uint8_t((picStruct << 4) | (b & 0x0F));
            timed[picture] = true;
          }
        }
      }
      // Cleared at each slice, so SEI units between two slices of one picture are not credited to
      // the next picture.
      pendingSei.clear();
    } else if (type == kHevcPrefixSei) {
      pendingSei.push_back(i);
    }
  }
  if (picture != 1) return 1;
  std::vector<Insertion> ins;
  for (int p = 0; p < 2; ++p)
    if (!timed[p])
      ins.push_back({au.UnitStart(firstSlice[p]),
                     MakeHevcPrefixSeiNal(kSeiPictureTiming, HevcPictureTiming(layout, p == 0 ? 1 : 2))});
  // If both pictures were already timed, ins is empty and the patched copy is stored at its old
  // size.
  std::vector<uint8_t> out = WithInsertions(copy.data(), copy.size(), au.annexB, std::move(ins));
  return StoreFrameData(frame, out.data(), out.size()) ? 0 : 1;
}

}  // namespace mvps
