// MPEG-2 elementary streams made at test time with FFmpeg's mpeg2video encoder from natural-looking
// pictures, cut into one unit per picture (with the headers before it), and the user-data splicing the
// caption and active-format tests use.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mvtest {

struct Mpeg2StreamSpec {
  int width = 720, height = 480;
  bool four22 = true;
  int gop = 1;            // 1: I pictures only
  int bframes = 0;
  int scan = 0;           // 0 progressive, 1 top field first, 2 bottom field first
  int kbps = 50000;
  int frames = 3;
  int rateNum = 30000, rateDen = 1001;
};

struct Mpeg2Unit {
  std::vector<uint8_t> bytes;
  char type = '?';  // 'I', 'P' or 'B'
};

// Encodes the spec's pictures; empty when ffmpeg fails.
std::vector<Mpeg2Unit> MakeMpeg2Stream(const Mpeg2StreamSpec& spec);
// Cuts an elementary stream into pictures, each with the sequence, GOP and extension headers before it.
std::vector<Mpeg2Unit> SplitMpeg2Pictures(const std::vector<uint8_t>& stream);
// Inserts a user-data block (00 00 01 B2 + payload) after the picture's headers, before its first slice.
void SpliceUserData(Mpeg2Unit& unit, const std::vector<uint8_t>& payload);
// An ATSC "GA94" cc_data payload with the given triplets (cc_count = triplets.size() / 3).
std::vector<uint8_t> Ga94Payload(const std::vector<uint8_t>& triplets);
// A "DTG1" active format description payload.
std::vector<uint8_t> Dtg1Payload(uint8_t afd);

}  // namespace mvtest
