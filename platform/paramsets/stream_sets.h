// The parameter sets an H.264 / HEVC encoder puts at the head of its first packets, captured once per
// stream, and the decoder configuration box built from them into a format record's configuration area.
//
// The state object belongs to the encoding codec; its Open calls Reset so that a reopened codec captures
// the sets of its new stream.
#pragma once
#include <cstdint>
#include <memory>

#include "mirovane/frame.h"

struct d_List;

namespace mvps {

struct ParameterSetBuffer {
  static constexpr uint32_t kCapacity = 5800;
  uint32_t length = 0;
  uint8_t data[kCapacity] = {};  // one NAL unit without its start code, header included
};

struct HevcVps;
struct HevcSps;
struct HevcPps;

// The caption records an FFmpeg-backed decoder queues for its output frames (a d_List of 296-byte
// records); the last holder frees the records still queued and the list.
std::shared_ptr<d_List> MakeCaptionQueue();

struct StreamParameterSets {
  ParameterSetBuffer vps, sps, pps;
  bool captured = false;
  // Forgets the captured sets (a new stream), and the HEVC records parsed from them.
  void Reset();

  // State of the NAL walkers and the caption extraction of the codec that owns this object.
  uint32_t showNalUnits = 0;       // "ShowNALUnits": describe each access unit in the log
  int32_t debugOutLevel = 0;       // the codec's debug level; negative silences the walkers
  bool isHevc = false;             // the stream is HEVC (else H.264)
  // HEVC parameter sets parsed from the captured sets (or the units met), each made on first need.
  std::shared_ptr<HevcVps> hevcVps;
  std::shared_ptr<HevcSps> hevcSps;
  std::shared_ptr<HevcPps> hevcPps;
  std::shared_ptr<d_List> captionList;  // made by the first caption found (MakeCaptionQueue)
  uint32_t captionCounter = 0;          // running CDP sequence counter
  uint32_t rate = 0, scale = 0;         // frame rate of the stream (rate / scale)
  int32_t lastPictureType = 0;          // of the last decoded frame: 0 none, 1 I, 2 P, 3 B (FFmpeg's)
  uint32_t fileType = 0;                // file type of the stream's format record
  uint32_t firstTimecodeFrame = 0;      // time-code frame number of the stream's first frame
  uint32_t frameCounter = 0;            // frames the codec has converted
};

// Finds the SPS and PPS at the head of an H.264 packet (Annex B). -1 when the packet does not begin with
// 00 00 00 01, 0 when no second start code follows, else the offset at which the PPS ends. `paramStart`
// receives 0; `headerEnd` the end of the header units (a following SEI with header byte 0x06 included).
// The first call that succeeds captures the sets.
int32_t ExtractH264ParameterSets(StreamParameterSets* state, const uint8_t* packet, uint32_t size,
                                 uint32_t* paramStart, uint32_t* headerEnd);
// The same for the VPS, SPS and PPS of an HEVC packet (a prefix SEI 0x4E after them is included in
// `headerEnd`); the result is the offset at which the third set ends.
int32_t ExtractHevcParameterSets(StreamParameterSets* state, const uint8_t* packet, uint32_t size,
                                 uint32_t* paramStart, uint32_t* headerEnd);

// Writes the 'avcC' box of the captured SPS and PPS into the record's configuration area and sets its
// header size to box size + 40. With `highProfileBytes` the record carries the four bytes of the High
// profiles. A box that does not fit the 1024-byte area is not written. Returns 0.
int BuildAvcConfigRecord(const StreamParameterSets& state, QLXVIDEO* format, bool highProfileBytes = false);
// Writes the 'hvcC' box of the captured VPS, SPS and PPS, marks the record as carrying a configuration
// record (flags bits 24-27 = 2) and sets its header size. Returns 0.
int BuildHevcConfigRecord(const StreamParameterSets& state, QLXVIDEO* format);

}  // namespace mvps
