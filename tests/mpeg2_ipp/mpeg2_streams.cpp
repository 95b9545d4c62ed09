/*
 * Makes MPEG-2 test input by drawing RGB pictures into a scratch directory, encoding them with
 * FFmpeg and cutting the resulting elementary stream at its start codes. MakeMpeg2Stream passes
 * the encoded file straight to SplitMpeg2Pictures, so the units come out in coded order, which
 * differs from display order once B pictures are used. The splice function edits one such unit in
 * place with bytes from the two payload builders. A failed ffmpeg run yields an empty vector, so
 * callers check the number of units.
 */
#include "tests/mpeg2_ipp/mpeg2_streams.h"

#include <sstream>

#include "tests/support/test_support.h"

namespace mvtest {

std::vector<Mpeg2Unit> MakeMpeg2Stream(const Mpeg2StreamSpec& s) {
  ScratchDir dir;
  // HD pictures are drawn at half size and scaled up by FFmpeg (drawing is the slow part).
  const bool half = s.width * s.height > 720 * 608;
  // 1920x1080 exceeds the 720x608 limit and is drawn at 960x540; 720x608 itself is drawn at full
  // size.
  const int gw = half ? s.width / 2 : s.width, gh = half ? s.height / 2 : s.height;
  std::vector<uint8_t> raw;
  for (int i = 0; i < s.frames; ++i) {
    const std::vector<uint8_t> rgb = To8Bit(NaturalPictureRgb16(gw, gh, 7, i * 3));
    raw.insert(raw.end(), rgb.begin(), rgb.end());
  }
  WriteFile(dir.file("in.rgb"), raw.data(), raw.size());
  std::ostringstream a;
  a << "-f rawvideo -pix_fmt rgb24 -s " << gw << "x" << gh << " -r " << s.rateNum << "/" << s.rateDen << " -i "
    << dir.file("in.rgb");
  if (half) a << " -vf scale=" << s.width << ":" << s.height << ":flags=bicubic";
  a << " -c:v mpeg2video -pix_fmt " << (s.four22 ? "yuv422p" : "yuv420p")
    << " -g " << s.gop << " -bf " << s.bframes << " -b:v " << s.kbps << "k -maxrate " << s.kbps
    << "k -minrate " << s.kbps << "k -bufsize " << s.kbps / 2 << "k";
  if (s.scan) a << " -flags +ildct+ilme -top " << (s.scan == 1 ? 1 : 0);
  a << " -f mpeg2video " << dir.file("out.m2v");
  if (RunFfmpeg(a.str()) != 0) return {};
  return SplitMpeg2Pictures(ReadFile(dir.file("out.m2v")));
}

std::vector<Mpeg2Unit> SplitMpeg2Pictures(const std::vector<uint8_t>& b) {
  // A unit starts at a sequence header, a GOP header or a picture start code not preceded (since the last
  // picture's data) by either.
  std::vector<size_t> starts;
  std::vector<char> types;
  bool pending = false;  // a header that opens the next unit has been seen
  for (size_t i = 0; i + 6 <= b.size(); ++i) {
    if (!(b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1)) continue;
    const uint8_t code = b[i + 3];
    if (code == 0xB3 || code == 0xB8) {
      // A sequence header followed by a GOP header and a picture gives one start, at the sequence
      // header.
      if (!pending) starts.push_back(i);
      pending = true;
    } else if (code == 0x00) {
      if (!pending) starts.push_back(i);
      pending = false;
      // The type follows the 10-bit temporal reference, so it sits in bits 5 to 3 of the second
      // byte after the start code: 0x10 gives 2, a P picture.
      const int t = (b[i + 5] >> 3) & 7;
      types.push_back(t == 1 ? 'I' : t == 2 ? 'P' : t == 3 ? 'B' : '?');
    }
  }
  std::vector<Mpeg2Unit> units;
  // A trailing header without a picture has a start but no type, and is dropped here.
  for (size_t k = 0; k < starts.size() && k < types.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : b.size();
    Mpeg2Unit u;
    u.bytes.assign(b.begin() + starts[k], b.begin() + end);
    u.type = types[k];
    units.push_back(std::move(u));
  }
  return units;
}

void SpliceUserData(Mpeg2Unit& u, const std::vector<uint8_t>& payload) {
  auto& b = u.bytes;
  size_t pic = 0;
  for (; pic + 4 <= b.size(); ++pic)
    if (b[pic] == 0 && b[pic + 1] == 0 && b[pic + 2] == 1 && b[pic + 3] == 0) break;
  size_t at = pic + 4;
  for (; at + 4 <= b.size(); ++at)
    if (b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 && b[at + 3] >= 0x01 && b[at + 3] <= 0xAF) break;
  std::vector<uint8_t> block = {0, 0, 1, 0xB2};
  block.insert(block.end(), payload.begin(), payload.end());
  b.insert(b.begin() + at, block.begin(), block.end());
}

std::vector<uint8_t> Ga94Payload(const std::vector<uint8_t>& triplets) {
  std::vector<uint8_t> p = {'G', 'A', '9', '4', 0x03, uint8_t(0xC0 | (triplets.size() / 3)), 0xFF};
  p.insert(p.end(), triplets.begin(), triplets.end());
  p.push_back(0xFF);
  return p;
}

std::vector<uint8_t> Dtg1Payload(uint8_t afd) { return {'D', 'T', 'G', '1', 0x41, uint8_t(0xF0 | afd)}; }

}  // namespace mvtest
