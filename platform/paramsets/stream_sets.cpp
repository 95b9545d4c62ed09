/*
 * Finds the parameter sets at the head of encoded packets and turns them into a decoder
 * configuration box in a format record. The Extract functions report offsets each time they find
 * the sets, but copy them into StreamParameterSets only while captured is false. The Build
 * functions read those stored bytes, so they depend on an earlier capture. Reset clears the
 * lengths and the flag for the next stream.
 */
#include "platform/paramsets/stream_sets.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"
#include "platform/list.h"

namespace mvps {

namespace {

// A set runs to the next start code (zero padding included, as AVC-Intra headers have it); one longer
// than the buffer is not copied.
void Capture(ParameterSetBuffer* into, const uint8_t* packet, const NalUnit& u) {
  uint32_t length = u.end - u.offset;
  // An oversized set leaves length as it was, 0 after Reset, so the Build functions see it as
  // absent.
  if (length > ParameterSetBuffer::kCapacity) return;
  std::memcpy(into->data, packet + u.offset, length);
  into->length = length;
}

bool BeginsWithFourByteStartCode(const uint8_t* p, uint32_t size) {
  return size >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1;
}

void SetHeaderSize(QLXVIDEO* format, size_t boxSize) { format->header_size = uint32_t(boxSize + 40); }

}  // namespace

void StreamParameterSets::Reset() {
  // A zero length alone marks a set as absent; its old bytes stay in data. The caption queue and
  // the counters are not touched.
  vps.length = sps.length = pps.length = 0;
  captured = false;
  hevcVps.reset();
  hevcSps.reset();
  hevcPps.reset();
}

std::shared_ptr<d_List> MakeCaptionQueue() {
  d_List* list = d_ListInit();
  if (!list) return nullptr;
  // Records are released with std::free, so they must come from malloc, and they go before the
  // list is closed.
  return std::shared_ptr<d_List>(list, [](d_List* l) {
    while (void* record = d_ListRemoveHead(l)) std::free(record);
    d_ListClose(l);
  });
}

int32_t ExtractH264ParameterSets(StreamParameterSets* state, const uint8_t* packet, uint32_t size,
                                 uint32_t* paramStart, uint32_t* headerEnd) {
  if (!packet || !BeginsWithFourByteStartCode(packet, size)) return -1;
  // Units are delimited by the start codes as they are (3 or 4 bytes), so a 3-byte start code before the
  // PPS does not cost the PPS its header byte.
  AnnexBScanner scan(packet, size);
  NalUnit sps, pps, next;
  // The first two units are taken as SPS and PPS by position, not by type.
  if (!scan.Next(&sps) || !scan.Next(&pps)) return 0;
  uint32_t end = pps.end;
  uint32_t header = end;
  // An SEI counts as header only when another unit follows, whose start code marks the end. With
  // the PPS ending at 40 and that start code at 60, headerEnd is 60 and the result 40.
  if (scan.Next(&next) && next.length > 0 && packet[next.offset] == 0x06) {
    NalUnit after;
    if (scan.Next(&after)) header = after.startCode;
  }
  if (paramStart) *paramStart = 0;
  if (headerEnd) *headerEnd = header;
  if (state && !state->captured) {
    state->captured = true;
    Capture(&state->sps, packet, sps);
    Capture(&state->pps, packet, pps);
  }
  return int32_t(end);
}

int32_t ExtractHevcParameterSets(StreamParameterSets* state, const uint8_t* packet, uint32_t size,
                                 uint32_t* paramStart, uint32_t* headerEnd) {
  if (!packet) return 0;
  std::vector<NalUnit> units = ScanAnnexB(packet, size);
  if (units.empty()) return 0;
  if (units[0].startCodeLength != 4) return -1;
  auto isSet = [&](const NalUnit& u) {
    if (u.length < 2) return false;
    int t = HevcNalType(packet[u.offset]);
    return t == 32 || t == 33 || t == 34;
  };
  size_t first = 0;
  // One other unit, such as a delimiter, may stand before the sets.
  if (!isSet(units[0])) {
    if (units.size() < 2 || !isSet(units[1])) return 0;
    first = 1;
  }
  // Three units, each ended by a following start code.
  if (units.size() < first + 4) return 0;
  const NalUnit* sets[3] = {&units[first], &units[first + 1], &units[first + 2]};
  uint32_t end = sets[2]->end;
  uint32_t header = end;
  const NalUnit& next = units[first + 3];
  if (next.length > 0 && packet[next.offset] == 0x4E && units.size() > first + 4) header = units[first + 4].startCode;
  if (paramStart) *paramStart = 0;
  if (headerEnd) *headerEnd = header;
  if (state && !state->captured) {
    state->captured = true;
    for (const NalUnit* u : sets) {
      if (u->length < 1) continue;
      int t = HevcNalType(packet[u->offset]);
      if (t == 32) Capture(&state->vps, packet, *u);
      else if (t == 33) Capture(&state->sps, packet, *u);
      else if (t == 34) Capture(&state->pps, packet, *u);
    }
  }
  return int32_t(end);
}

int BuildAvcConfigRecord(const StreamParameterSets& state, QLXVIDEO* format, bool highProfileBytes) {
  if (!format) return 0;
  // The payload is built eight bytes in, behind the box's size and type. The local box keeps
  // format->config unchanged if a step fails.
  uint8_t box[sizeof(format->config)];
  size_t n = WriteAvcc(state.sps.length ? state.sps.data : nullptr, state.sps.length,
                       state.pps.length ? state.pps.data : nullptr, state.pps.length, highProfileBytes, box + 8,
                       sizeof(box) - 8);
  if (n == 0) return 0;
  size_t boxSize = WriteBox(BoxType("avcC"), box + 8, n, box, sizeof(box));
  if (boxSize == 0) return 0;
  std::memcpy(format->config, box, boxSize);
  SetHeaderSize(format, boxSize);
  return 0;
}

int BuildHevcConfigRecord(const StreamParameterSets& state, QLXVIDEO* format) {
  if (!format) return 0;
  // This box is built in place, so its size stays 0 until the payload has been written.
  std::memset(format->config, 0, 8);
  std::memcpy(format->config + 4, "hvcC", 4);
  HvccParams params = HvccInitial();
  HevcVps vps;
  HevcSps sps;
  HevcPps pps;
  if (ReadHevcVps(state.vps.data, state.vps.length, &vps)) HvccNarrow(&params, vps);
  if (ReadHevcSps(state.sps.data, state.sps.length, &sps)) HvccNarrow(&params, sps);
  if (ReadHevcPps(state.pps.data, state.pps.length, &pps)) HvccNarrow(&params, pps);
  // The segmentation sentinel (4097) does not fit the record's 12 bits: it stands for "none" (0).
  HvccFinish(&params);
  size_t n = WriteHvcc(params, state.vps.data, state.vps.length, state.sps.data, state.sps.length, state.pps.data,
                       state.pps.length, format->config + 8, sizeof(format->config) - 8);
  if (n == 0) return 0;
  size_t boxSize = n + 8;
  // Big-endian, and the eight header bytes count: a payload of 120 gives 128, stored as 00 00 00
  // 80.
  format->config[0] = uint8_t(boxSize >> 24);
  format->config[1] = uint8_t(boxSize >> 16);
  format->config[2] = uint8_t(boxSize >> 8);
  format->config[3] = uint8_t(boxSize);
  // Clears bits 24, 26 and 27 and sets bit 25, so the four-bit field reads 2 whatever it held;
  // other flags are kept.
  format->flags = (format->flags & ~0x0D000000u) | 0x02000000u;
  SetHeaderSize(format, boxSize);
  return 0;
}

}  // namespace mvps
