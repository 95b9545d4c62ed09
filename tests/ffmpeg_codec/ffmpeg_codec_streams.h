// Streams for the generic FFmpeg codec's tests and benchmark: made by ffmpeg from natural-looking pictures
// and cut into packets by libavformat's demuxers, with the decoder parameters the container gave.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mirovane/frame.h"

namespace mvtest {

struct DemuxedStream {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<bool> keys;
  std::vector<uint8_t> extradata;
  int width = 0, height = 0;
  int bits_per_coded_sample = 0;
  uint32_t codec_tag = 0;
  int codec_id = 0;
};

DemuxedStream DemuxVideo(const std::string& path);

// `frames` natural pictures of w x h (RGB24, or RGBA with alpha) encoded by ffmpeg with `args` into
// dir/file; empty when ffmpeg fails.
DemuxedStream MakeStream(const std::string& dir, const std::string& file, int w, int h, int frames,
                         const std::string& args, bool alpha = false);

// The private record that carries the stream's bit count and its decoder configuration (the bare bytes
// after the bitmap header).
QLXVIDEO RecordFor(const DemuxedStream& s);

}  // namespace mvtest
