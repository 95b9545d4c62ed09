// libFuzzer harness for the NAL and SEI walkers, the caption extraction, the caption layer and the units
// added to access units: arbitrary bytes (after a first byte: bit 0 HEVC, bit 1 a two-field source whose
// second field starts at the fraction of the data the other bits give) as an access unit described by
// both walkers, walked for captions with a rewrite copy, read as A/53 user data and as a caption block,
// packed and renumbered; and as an access unit that gets a caption SEI, the side units (with the first SPS
// of the data, or the data itself, as its SPS) and the two-field marking (with the data's first HEVC SPS).
// Buffers are exact-size copies, so a read past them is seen by the sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/h264/h264codecff/captions_extract.h"
#include "codecs/h264/h264codecff/nal_walker.h"
#include "platform/captions/captions.h"
#include "platform/frame_heap.h"
#include "platform/log.h"
#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/side_units.h"

namespace {

void Quiet(void*, uint32_t, const char*) {}

DFRAME* HeapCopy(const std::vector<uint8_t>& data) {
  DFRAME* f = nullptr;
  if (DFrameMemTrace(10, data.size() ? data.size() : 1, 0, &f, "fuzz", __LINE__) != 0 || !f) return nullptr;
  if (!data.empty()) std::memcpy(f->buffer, data.data(), data.size());
  f->data_length = uint32_t(data.size());
  return f;
}

void Check(DFRAME* f) {
  if (f->data_length > f->buffer_size) __builtin_trap();
  DFrameMemTrace(11, 0, 0, &f, "fuzz", __LINE__);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1) return 0;
  mvLogSetCapture(&Quiet, nullptr);
  const uint8_t mode = input[0];
  std::vector<uint8_t> data(input + 1, input + size);
  const bool hevc = mode & 1;

  mvps::StreamParameterSets state;
  state.showNalUnits = 1;
  state.isHevc = hevc;
  state.rate = 30000;
  state.scale = 1001;
  state.lastPictureType = (mode >> 2) & 3;

  DFRAME source = {};
  source.buffer = data.data();
  source.buffer_size = source.data_length = uint32_t(data.size());
  if (mode & 2) {
    source.field_flags = 0x60000;
    source.field2_offset = uint32_t(data.size() * (mode >> 2) / 64);
  }
  mvh264::LogDecodedAccessUnit(&state, &source, 1 + (mode >> 6));
  mvh264::EncodedPacketInfo packet{data.data(), uint32_t(data.size()), 1, 1, 25, 1};
  mvh264::LogEncodedPacket(&state, packet);

  std::vector<uint8_t> rewrite = data;
  mvh264::ExtractCaptions(&state, data.data(), uint32_t(data.size()), rewrite.data());
  if (rewrite.size() != data.size()) __builtin_trap();
  while (mvh264::CaptionRecord* r = mvh264::TakeCaptionRecord(&state)) {
    if (r->length > sizeof r->data) __builtin_trap();
    std::vector<uint8_t> t;
    if (!mvcc::CaptionBlockTriplets(r->data, r->length, &t)) __builtin_trap();
    std::free(r);
  }

  // The caption layer on the bytes themselves.
  std::vector<uint8_t> block(256);
  uint32_t length = 0, flags = 0;
  kqS436CCDecodeCC(data.data(), uint32_t(data.size()), 25, 1, block.data(), &length, &flags);
  if (length > 256) __builtin_trap();
  std::vector<uint8_t> copy = data;
  const uint32_t counter = 7;
  kqccRestripe708(copy.data(), uint32_t(copy.size()), &counter, &length);
  std::vector<uint8_t> triplets;
  mvcc::CaptionBlockTriplets(data.data(), data.size(), &triplets);
  mvh264::CaptionRecord record = {};
  mvh264::PackCaptionCdp(&state, data.data(), data.size(), &record);

  // Units added to the bytes as an access unit: in a frame with exactly its bytes (which cannot grow),
  // then in a frame of the frame heap (which can).
  {
    std::vector<uint8_t> exact = data;
    DFRAME f = {};
    f.buffer = exact.data();
    f.buffer_size = f.data_length = uint32_t(exact.size());
    mvps::AddAvcCaptions(&f, record.data, record.length ? record.length : 29, mode & 1);
    mvps::AddNalUnits(&f, data.data(), uint32_t(data.size()), 1, 1, mode & 4, mode & 8, 1, 2, 3, 4, 1);
    if (f.data_length > exact.size() || f.buffer != exact.data()) __builtin_trap();
  }
  if (DFRAME* f = HeapCopy(data)) {
    mvps::AddAvcCaptions(f, record.data, record.length ? record.length : 29, mode & 1);
    Check(f);
  }
  std::vector<uint8_t> sps = data;
  bool hevcSps = false;
  mvps::HevcSps hsps;
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(data.data(), data.size())) {
    if (u.length == 0) continue;
    const uint8_t* nal = data.data() + u.offset;
    if (mvps::H264NalType(nal[0]) == 7 && sps.size() == data.size()) sps.assign(nal, nal + u.length);
    if (!hevcSps && mvps::HevcNalType(nal[0]) == 33) hevcSps = mvps::ReadHevcSps(nal, u.length, &hsps);
  }
  if (DFRAME* f = HeapCopy(data)) {
    mvps::AddNalUnits(f, sps.data(), uint32_t(sps.size()), 1, 1, mode & 4, mode & 8, 1, 2, 3, 4, 1);
    Check(f);
  }
  if (hevcSps) {
    if (DFRAME* f = HeapCopy({})) {
      mvps::SetFrameInterlaced(f, data.data(), uint32_t(data.size()), hsps);
      Check(f);
    }
  }
  mvLogSetCapture(nullptr, nullptr);
  return 0;
}
