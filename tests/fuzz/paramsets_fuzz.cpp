// libFuzzer harness for the parameter-set library: arbitrary bytes as an Annex B stream whose every unit
// goes to the H.264 and HEVC set readers (what reads is written, read and written again, and must come
// out the same), as avcC and hvcC records, as an access unit whose colour is read and written, through
// the start-code conversions, the captured-stream scanners and builders, and as an AVC-Intra header whose
// colour is rewritten. Every buffer is an exact-size copy, so a read past it is seen by the sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mirovane/avcintra.h"
#include "platform/paramsets/colour_sei.h"
#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"
#include "platform/paramsets/stream_sets.h"

namespace {

template <typename Set, typename Read, typename Write>
void RoundTrip(const std::vector<uint8_t>& nal, Read read, Write write) {
  Set a;
  if (!read(nal.data(), nal.size(), &a)) return;
  std::vector<uint8_t> once = write(a);
  if (once.empty()) __builtin_trap();
  Set b;
  if (!read(once.data(), once.size(), &b)) __builtin_trap();
  if (write(b) != once) __builtin_trap();
}

void Units(const std::vector<uint8_t>& data) {
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(data.data(), data.size())) {
    if (u.offset + u.length > data.size()) __builtin_trap();
    std::vector<uint8_t> nal(data.begin() + u.offset, data.begin() + u.offset + u.length);
    if (nal.empty()) continue;
    RoundTrip<mvps::H264Sps>(
        nal, [](const uint8_t* d, size_t n, mvps::H264Sps* s) { return mvps::ReadH264Sps(d, n, s); },
        [](const mvps::H264Sps& s) { return mvps::WriteH264Sps(s); });
    RoundTrip<mvps::H264Pps>(
        nal, [](const uint8_t* d, size_t n, mvps::H264Pps* s) { return mvps::ReadH264Pps(d, n, s, 1); },
        [](const mvps::H264Pps& s) { return mvps::WriteH264Pps(s, 1); });
    RoundTrip<mvps::HevcVps>(
        nal, [](const uint8_t* d, size_t n, mvps::HevcVps* s) { return mvps::ReadHevcVps(d, n, s); },
        [](const mvps::HevcVps& s) { return mvps::WriteHevcVps(s); });
    RoundTrip<mvps::HevcSps>(
        nal, [](const uint8_t* d, size_t n, mvps::HevcSps* s) { return mvps::ReadHevcSps(d, n, s); },
        [](const mvps::HevcSps& s) { return mvps::WriteHevcSps(s); });
    RoundTrip<mvps::HevcPps>(
        nal, [](const uint8_t* d, size_t n, mvps::HevcPps* s) { return mvps::ReadHevcPps(d, n, s); },
        [](const mvps::HevcPps& s) { return mvps::WriteHevcPps(s); });
    mvps::HdrSei sei;
    mvps::ReadHdrSei(nal.data(), nal.size(), false, &sei);
    mvps::ReadHdrSei(nal.data(), nal.size(), true, &sei);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t room = data[0];
  std::vector<uint8_t> in(data + 1, data + size);
  Units(in);
  // Length-prefixed units.
  std::vector<mvps::NalUnit> prefixed;
  if (mvps::ScanLengthPrefixed(in.data(), in.size(), 4, &prefixed)) {
    for (const mvps::NalUnit& u : prefixed)
      if (u.offset + u.length > in.size()) __builtin_trap();
  }
  // Records.
  mvps::AvccSets avcc;
  mvps::ReadAvcc(in.data(), in.size(), &avcc);
  mvps::HvccSets hvcc;
  mvps::ReadHvcc(in.data(), in.size(), &hvcc);
  mvps::H264Sps sps;
  mvps::H264Pps pps;
  mvps::ReadAvccSets(in.data(), in.size(), &sps, &pps);
  // Colour read and write, both codecs; the write never grows the data past its room.
  for (bool hevc : {false, true}) {
    DFRAME_COLOUR c;
    std::memset(&c, 0, sizeof c);
    mvps::ReadAccessUnitColour(in.data(), in.size(), hevc, &c);
    c.flags |= 0x3DFD;
    c.primaries = 9;
    c.transfer = 16;
    c.matrix = 9;
    size_t capacity = in.size() + (room & 0x3F);
    std::vector<uint8_t> buffer(capacity);
    if (!in.empty()) std::memcpy(buffer.data(), in.data(), in.size());
    size_t n = mvps::WriteAccessUnitColour(buffer.data(), in.size(), capacity, hevc, c);
    if (n > capacity) __builtin_trap();
    if (n == 0 && !in.empty() && std::memcmp(buffer.data(), in.data(), in.size()) != 0) __builtin_trap();
  }
  // Start codes to lengths in place, within the room; failure leaves the data alone.
  {
    size_t capacity = in.size() + (room >> 4);
    std::vector<uint8_t> buffer(capacity);
    if (!in.empty()) std::memcpy(buffer.data(), in.data(), in.size());
    uint32_t n = mvps::StartCodesToLengths(buffer.data(), uint32_t(in.size()), uint32_t(capacity));
    if (n > capacity) __builtin_trap();
    if (n == 0 && !in.empty() && std::memcmp(buffer.data(), in.data(), in.size()) != 0) __builtin_trap();
    if (n) {
      std::vector<uint8_t> back(buffer.begin(), buffer.begin() + n);
      if (mvps::LengthsToStartCodes(back.data(), n) != n) __builtin_trap();
    }
    std::vector<uint8_t> copy = in;
    mvps::LengthsToStartCodes(copy.data(), uint32_t(copy.size()));
  }
  // The captured-stream scanners and the builders over what they captured.
  {
    mvps::StreamParameterSets state;
    uint32_t start = 0, end = 0;
    int32_t r = mvps::ExtractH264ParameterSets(&state, in.data(), uint32_t(in.size()), &start, &end);
    if (r > int32_t(in.size()) || end > in.size()) __builtin_trap();
    QLXVIDEO record;
    std::memset(&record, 0, sizeof record);
    mvps::BuildAvcConfigRecord(state, &record, room & 1);
    if (record.header_size > sizeof record.config + 40) __builtin_trap();
    mvps::StreamParameterSets hevcState;
    r = mvps::ExtractHevcParameterSets(&hevcState, in.data(), uint32_t(in.size()), &start, &end);
    if (r > int32_t(in.size()) || end > in.size()) __builtin_trap();
    mvps::BuildHevcConfigRecord(hevcState, &record);
    if (record.header_size > sizeof record.config + 40) __builtin_trap();
  }
  // An AVC-Intra header colour rewrite over the bytes as they are.
  {
    std::vector<uint8_t> header = in;
    DFRAME_HEADER h;
    std::memset(&h, 0, sizeof h);
    h.colour.flags = room & 0x1C;
    h.colour.primaries = 9;
    h.colour.transfer = room;
    h.colour.matrix = 9;
    avciSetHeaderColorInfo(header.data(), uint32_t(header.size()), &h);
  }
  return 0;
}
