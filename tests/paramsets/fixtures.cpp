/*
 * Builds small H.264 and HEVC streams with ffmpeg on first request and offers the helpers that
 * inspect, split, decode and compare them. Fixture looks a name up in the recipe table, writes raw
 * pictures, runs the encoder and caches the outcome under a mutex, so later callers share one
 * Stream. Probing and tracing go through Capture, which runs a shell command and hands back its
 * text for picking apart by key or element name. AccessUnits and FindBox work on bytes in memory,
 * while Decode and ExpectSamePictures report problems as test failures.
 */
#include "tests/paramsets/fixtures.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/paramsets/nal_scan.h"
#include "tests/support/test_support.h"

namespace pstest {

namespace {

// The function-local static creates the folder on first use and keeps it until the process exits,
// so paths handed out earlier stay usable across tests.
mvtest::ScratchDir& Scratch() {
  static mvtest::ScratchDir dir;
  return dir;
}

// Raw 16-bit RGB frames of a natural-looking picture.
std::string RawInput(int width, int height, int frames) {
  std::string path = ScratchFile("input_" + std::to_string(width) + "x" + std::to_string(height) + "_" +
                                 std::to_string(frames) + ".rgb48");
  std::vector<uint8_t> bytes;
  for (int f = 0; f < frames; ++f) {
    std::vector<uint16_t> px = mvtest::NaturalPictureRgb16(width, height, 7, f);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(px.data());
    // The vector holds 16-bit samples, hence the factor 2 for bytes. They are copied in host byte
    // order, which has to be little-endian to match the rgb48le that Fixture declares; a 320x240
    // frame in that format takes 320 * 240 * 6 = 460800 bytes.
    bytes.insert(bytes.end(), p, p + px.size() * 2);
  }
  WriteBytes(path, bytes);
  return path;
}

// The args are placed after the input on the ffmpeg command line, so they act as output options.
// The hevc flag picks both the file extension and the raw muxer.
struct Recipe {
  const char* name;
  bool hevc;
  int width, height, frames;
  const char* args;
};

const Recipe kRecipes[] = {
    {"h264_8bit", false, 320, 240, 4, "-c:v libx264 -preset fast -pix_fmt yuv420p -g 2"},
    {"h264_422i_hdr", false, 320, 240, 4,
     "-c:v libx264 -preset fast -pix_fmt yuv422p10le -flags +ildct+ilme -x264-params "
     "'interlaced=1:tff=1:nal-hrd=vbr:vbv-maxrate=3000:vbv-bufsize=3000:colorprim=bt2020:"
     "transfer=smpte2084:colormatrix=bt2020nc:range=tv:"
     "mastering-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):cll=1000,400' -vf setsar=4/3"},
    {"h264_avci100", false, 1920, 1080, 1,
     "-c:v libx264 -pix_fmt yuv422p10le -r 25 -x264-params avcintra-class=100:colorprim=bt709:transfer=bt709:"
     "colormatrix=bt709"},
    {"hevc_main", true, 320, 240, 4, "-c:v libx265 -preset fast -pix_fmt yuv420p -x265-params log-level=error"},
    {"hevc_main10_hdr10", true, 320, 240, 4,
     "-c:v libx265 -preset fast -pix_fmt yuv420p10le -x265-params 'log-level=error:hdr10=1:hdr10-opt=0:"
     "colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:range=limited:"
     "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):max-cll=1000,400'"},
    {"hevc_422_10", true, 320, 240, 4, "-c:v libx265 -preset fast -pix_fmt yuv422p10le -x265-params log-level=error"},
    {"hevc_hrd", true, 320, 240, 4,
     "-c:v libx265 -preset fast -pix_fmt yuv420p -x265-params log-level=error:hrd=1:vbv-maxrate=3000:"
     "vbv-bufsize=3000 -vf setsar=16/11"},
    {"hevc_scaling", true, 320, 240, 4,
     "-c:v libx265 -preset fast -pix_fmt yuv420p -x265-params log-level=error:scaling-list=default"},
    {"hevc_fields", true, 320, 240, 4,
     "-c:v libx265 -preset fast -pix_fmt yuv420p -x265-params log-level=error:interlace=tff"},
};

}  // namespace

std::string ScratchFile(const std::string& name) { return Scratch().file(name); }

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& data) {
  return mvtest::WriteFile(path, data.data(), data.size());
}

const Stream& Fixture(const std::string& name) {
  static std::mutex lock;
  // The map owns each Stream through a pointer, so the references returned to callers stay valid
  // when later fixtures are inserted.
  static std::map<std::string, std::unique_ptr<Stream>> made;
  // The lock is held through the encode too, so two threads asking for the same name cannot both
  // run ffmpeg on the same output file.
  std::lock_guard<std::mutex> hold(lock);
  auto it = made.find(name);
  if (it != made.end()) return *it->second;
  auto s = std::make_unique<Stream>();
  s->name = name;
  for (const Recipe& r : kRecipes) {
    if (name != r.name) continue;
    s->hevc = r.hevc;
    s->path = ScratchFile(name + (r.hevc ? ".265" : ".264"));
    std::string in = RawInput(r.width, r.height, r.frames);
    std::ostringstream cmd;
    cmd << "-f rawvideo -pix_fmt rgb48le -s " << r.width << "x" << r.height << " -r 25 -i " << in << " " << r.args
        << " -f " << (r.hevc ? "hevc " : "h264 ") << s->path;
    // When ffmpeg fails, data stays empty and the Stream is cached all the same, so there is no
    // second attempt. An unknown name also yields a cached Stream without data; tests notice
    // through their checks for empty access units.
    if (mvtest::RunFfmpeg(cmd.str()) == 0) s->data = mvtest::ReadFile(s->path);
  }
  made[name] = std::move(s);
  return *made[name];
}

std::vector<std::string> H264Fixtures() { return {"h264_8bit", "h264_422i_hdr", "h264_avci100"}; }
std::vector<std::string> HevcFixtures() {
  return {"hevc_main", "hevc_main10_hdr10", "hevc_422_10", "hevc_hrd", "hevc_scaling", "hevc_fields"};
}

// A command that cannot be started gives an empty string, and the exit status is dropped, so
// callers judge success by the text alone.
std::string Capture(const std::string& command, bool withStderr) {
  std::string cmd = command + (withStderr ? " 2>&1" : " 2>/dev/null");
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::map<std::string, std::string> ProbeStream(const std::string& path) {
  std::map<std::string, std::string> m;
  std::istringstream in(Capture("ffprobe -v error -select_streams v:0 -show_streams -of default=nw=1 " + path));
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    // Splitting at the first '=' keeps any further '=' inside the value, and the count check lets
    // the first of several equal keys win.
    if (eq != std::string::npos && !m.count(line.substr(0, eq))) m[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return m;
}

std::string ProbeFirstFrame(const std::string& path) {
  return Capture("ffprobe -v error -select_streams v:0 -read_intervals %+#1 -show_frames -of default=nw=1 " + path);
}

std::string TraceHeaders(const std::string& path) {
  // ffmpeg logs to standard error, so the redirection inside the command is what brings the log
  // into the pipe for grep.
  return Capture("ffmpeg -nostdin -hide_banner -loglevel debug -i " + path +
                     " -c:v copy -bsf:v trace_headers -f null - 2>&1 | grep -i trace_headers",
                 true);
}

long long TraceValue(const std::string& trace, const std::string& element) {
  // Lines look like "[trace_headers @ 0x...] 118   colour_primaries   00001001 = 9"; array elements carry
  // their index ("display_primaries_x[0]"), which a name without one matches too.
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    std::string t;
    while (words >> t) w.push_back(t);
    // The expected order is name, bits, "=", value. In the sample line the name is word 4, so "="
    // is word 6 and the value 9 is word 7; the bound i + 3 keeps that last access inside the line.
    for (size_t i = 0; i + 3 < w.size(); ++i) {
      bool named = w[i] == element ||
                   (element.find('[') == std::string::npos && w[i].rfind(element + "[", 0) == 0);
      if (named && w[i + 2] == "=") return std::stoll(w[i + 3]);
    }
  }
  return -1;
}

std::vector<mvtest::AvDecodedFrame> Decode(const std::string& decoder, const std::vector<std::vector<uint8_t>>& packets,
                                           const std::vector<uint8_t>& extradata) {
  mvtest::AvDecodeOptions options;
  options.extradata = extradata;
  mvtest::AvDecodeResult r = mvtest::DecodeWithLibavcodec(decoder, packets, options);
  // These checks do not stop the function: the frames decoded so far are still returned, and the
  // test is marked as failed.
  EXPECT_TRUE(r.opened) << r.error;
  EXPECT_EQ(r.failedPackets, 0);
  for (const std::string& line : r.log) ADD_FAILURE() << line;
  return r.frames;
}

void ExpectSamePictures(const std::vector<mvtest::AvDecodedFrame>& a, const std::vector<mvtest::AvDecodedFrame>& b) {
  ASSERT_EQ(a.size(), b.size());
  // Two decodes that both produced nothing would otherwise count as equal.
  ASSERT_FALSE(a.empty());
  for (size_t i = 0; i < a.size(); ++i)
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(a[i].plane[c] == b[i].plane[c]) << "frame " << i << " plane " << c;
}

std::vector<std::vector<uint8_t>> AccessUnits(const std::vector<uint8_t>& stream, bool hevc) {
  std::vector<std::vector<uint8_t>> aus;
  bool haveVcl = false;
  size_t begin = 0;
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(stream.data(), stream.size())) {
    // The HEVC branch reads p[2], the first byte after the two-byte unit header, so shorter units
    // are passed over. Their bytes are not lost, because the cuts are made by position.
    if (u.length < 3) continue;
    const uint8_t* p = stream.data() + u.offset;
    bool vcl, first;
    if (hevc) {
      int t = mvps::HevcNalType(p[0]);
      vcl = t < 32;
      first = vcl && (p[2] & 0x80);
    } else {
      int t = mvps::H264NalType(p[0]);
      vcl = t >= 1 && t <= 5;
      // The top bit after the header marks the first slice of a picture: in H.264
      // first_mb_in_slice is Exp-Golomb coded, and 0 is the single bit 1. Further slices of the
      // same picture have it clear and stay in the current access unit.
      first = vcl && (p[1] & 0x80);
    }
    // A new access unit starts with the first unit after a picture that is not part of it.
    if (haveVcl && (!vcl || first)) {
      // The cut falls on the start code, not the payload, so each access unit keeps its own start
      // codes and the pieces joined together give the stream again.
      aus.emplace_back(stream.begin() + long(begin), stream.begin() + u.startCode);
      begin = u.startCode;
      haveVcl = false;
    }
    if (vcl) haveVcl = true;
  }
  if (begin < stream.size()) aus.emplace_back(stream.begin() + long(begin), stream.end());
  return aus;
}

std::vector<uint8_t> FindBox(const std::vector<uint8_t>& file, const char type[5]) {
  // This is a byte-by-byte search, not a walk through the box tree, so nested boxes are found
  // without knowing their parents. It starts at 4 because the size field precedes the type; a
  // chance match is skipped if its size is below 8 or runs past the end.
  for (size_t i = 4; i + 4 <= file.size(); ++i) {
    if (std::memcmp(file.data() + i, type, 4) != 0) continue;
    size_t size = (size_t(file[i - 4]) << 24) | (size_t(file[i - 3]) << 16) | (size_t(file[i - 2]) << 8) | file[i - 1];
    if (size >= 8 && i - 4 + size <= file.size()) return std::vector<uint8_t>(file.begin() + long(i - 4), file.begin() + long(i - 4 + size));
  }
  return {};
}

}  // namespace pstest
