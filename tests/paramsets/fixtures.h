// Streams made at test time by FFmpeg's libx264 and libx265 from natural-looking pictures, and what
// ffprobe and the trace_headers filter say about them.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/avcodec_decode.h"

namespace pstest {

struct Stream {
  std::string name;
  bool hevc = false;
  std::string path;           // the elementary stream (Annex B)
  std::vector<uint8_t> data;  // its bytes
};

// The fixture of this name (made once per process): "h264_8bit", "h264_422i_hdr", "h264_avci100",
// "hevc_main", "hevc_main10_hdr10", "hevc_422_10", "hevc_hrd", "hevc_scaling", "hevc_fields".
const Stream& Fixture(const std::string& name);
std::vector<std::string> H264Fixtures();
std::vector<std::string> HevcFixtures();

// Runs a command and returns its standard output (standard error too with `withStderr`).
std::string Capture(const std::string& command, bool withStderr = false);
// ffprobe's stream entries of the first video stream, as key -> value.
std::map<std::string, std::string> ProbeStream(const std::string& path);
// The first frame's side data and fields as ffprobe prints them (key=value lines).
std::string ProbeFirstFrame(const std::string& path);
// The trace_headers filter's log of a stream.
std::string TraceHeaders(const std::string& path);
// The value trace_headers prints for the first syntax element of this name, or -1.
long long TraceValue(const std::string& trace, const std::string& element);

// The access units of an Annex B stream, each in Annex B form as it was.
std::vector<std::vector<uint8_t>> AccessUnits(const std::vector<uint8_t>& stream, bool hevc);
// The bytes of the first box of this type in a file (box header included), or empty.
std::vector<uint8_t> FindBox(const std::vector<uint8_t>& file, const char type[5]);

// Decodes the packets with libavcodec's decoder of this name (with the extradata when given); a refused
// packet or a message fails the test.
std::vector<mvtest::AvDecodedFrame> Decode(const std::string& decoder, const std::vector<std::vector<uint8_t>>& packets,
                                           const std::vector<uint8_t>& extradata = {});
// The same pictures (at least one), sample for sample.
void ExpectSamePictures(const std::vector<mvtest::AvDecodedFrame>& a, const std::vector<mvtest::AvDecodedFrame>& b);

// A scratch folder of the process (removed at exit).
std::string ScratchFile(const std::string& name);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& data);

}  // namespace pstest
