/*
 * Builds short encoded video streams with the ffmpeg tool and takes them apart again into packets.
 * MakeStream writes raw pictures into the folder, runs ffmpeg over them and hands the encoded file
 * to DemuxVideo, which gathers the packets of one video stream with its decoder parameters.
 * RecordFor then packs those parameters into a QLXVIDEO. Failures come back as a DemuxedStream
 * without packets, not as an exception or a code.
 */
#include "tests/ffmpeg_codec/ffmpeg_codec_streams.h"

extern "C" {
#include <libavformat/avformat.h>
}
#include <algorithm>
#include <cstring>

#include "tests/support/test_support.h"

namespace mvtest {

DemuxedStream DemuxVideo(const std::string& path) {
  DemuxedStream s;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return s;
  avformat_find_stream_info(fmt, nullptr);
  const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index >= 0) {
    const AVCodecParameters* par = fmt->streams[index]->codecpar;
    if (par->extradata) s.extradata.assign(par->extradata, par->extradata + par->extradata_size);
    s.width = par->width;
    s.height = par->height;
    s.bits_per_coded_sample = par->bits_per_coded_sample;
    s.codec_tag = par->codec_tag;
    s.codec_id = par->codec_id;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == index) {
        // The bytes are copied because av_packet_unref below drops the packet's data. Both lists
        // grow together, so keys[i] belongs to packets[i].
        s.packets.emplace_back(pkt->data, pkt->data + pkt->size);
        s.keys.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
      }
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  avformat_close_input(&fmt);
  return s;
}

DemuxedStream MakeStream(const std::string& dir, const std::string& file, int w, int h, int frames,
                         const std::string& args, bool alpha) {
  const int channels = alpha ? 4 : 3;
  const std::string raw = dir + "/src_" + std::to_string(w) + "x" + std::to_string(h) + "_" +
                          std::to_string(channels) + "_" + std::to_string(frames) + ".raw";
  // The raw name holds all that shapes the pictures, as in src_64x48_3_10.raw, so calls that
  // differ only in args reuse one file.
  if (ReadFile(raw).empty()) {
    std::vector<uint8_t> all;
    for (int f = 0; f < frames; ++f) {
      std::vector<uint8_t> p = To8Bit(NaturalPictureRgb16(w, h, 7, f, alpha));
      all.insert(all.end(), p.begin(), p.end());
    }
    if (!WriteFile(raw, all.data(), all.size())) return {};
  }
  const std::string path = dir + "/" + file;
  const std::string cmd = "-f rawvideo -pix_fmt " + std::string(alpha ? "rgba" : "rgb24") + " -s " +
                          std::to_string(w) + "x" + std::to_string(h) + " -r 25 -i " + raw + " -frames:v " +
                          std::to_string(frames) + " " + args + " " + path;
  if (RunFfmpeg(cmd) != 0) return {};
  return DemuxVideo(path);
}

QLXVIDEO RecordFor(const DemuxedStream& s) {
  QLXVIDEO v{};
  const size_t n = std::min(s.extradata.size(), sizeof(v.config));
  if (n) std::memcpy(v.config, s.extradata.data(), n);
  // Counts the 40-byte bitmap header plus the bytes really copied: 30 bytes of extradata give 70,
  // and longer extradata is cut to config's size.
  v.header_size = static_cast<uint32_t>(40 + n);
  v.width = s.width;
  v.height = s.height;
  v.bit_count = static_cast<uint16_t>(s.bits_per_coded_sample);
  return v;
}

}  // namespace mvtest
