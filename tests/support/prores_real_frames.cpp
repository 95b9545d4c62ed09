/*
 * Makes frames by running ffmpeg on files in a scratch folder: raw RGB is written, encoded to a
 * .mov, and its packets are copied out and cut apart by their size fields. The reference path
 * decodes that same .mov, so MakeRealFrame has to succeed first and the ScratchDir has to outlive
 * both calls. Failures come back as empty vectors rather than exceptions or messages.
 */
#include "tests/support/prores_real_frames.h"

#include <cstdio>

namespace mvtest {
namespace {

const char* MatrixName(int code) { return code == 1 ? "bt709" : code == 9 ? "bt2020" : "bt601"; }

}  // namespace

RealFrame MakeRealFrame(const ScratchDir& dir, const RealFrameSpec& spec, int count) {
  // Each early return hands back f with frames still empty; source, and later mov, may already be
  // set, so callers test frames.
  RealFrame f;
  f.spec = spec;
  const bool alpha = spec.alphaBits > 0;
  const std::string base = dir.file(spec.name);
  const std::string raw = base + ".rgb";
  {
    std::vector<uint16_t> all;
    for (int i = 0; i < count; ++i) {
      std::vector<uint16_t> picture = NaturalPictureRgb16(spec.width, spec.height, spec.seed, i, alpha);
      if (i == 0) f.source = picture;
      all.insert(all.end(), picture.begin(), picture.end());
    }
    if (!WriteFile(raw, all.data(), all.size() * 2)) return f;
  }
  std::string tags;
  // setparams only labels the frames, since the scale filter before it has already converted the
  // samples. Other codes, such as 2, get no labels.
  if (spec.matrixCode == 1) tags = ",setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv";
  if (spec.matrixCode == 9) {
    tags = ",setparams=colorspace=bt2020nc:color_primaries=bt2020:color_trc=bt2020-10:range=tv";
  }
  char args[1024];
  // The temporary string behind the alpha_bits c_str() lives until this whole statement ends, so
  // its pointer is valid during the call.
  std::snprintf(args, sizeof(args),
                "-f rawvideo -pix_fmt %s -s %dx%d -i %s -vf scale=out_color_matrix=%s:out_range=tv%s -c:v prores_ks "
                "-profile:v %s -pix_fmt %s %s -vendor apl0 %s.mov",
                alpha ? "rgba64le" : "rgb48le", spec.width, spec.height, raw.c_str(), MatrixName(spec.matrixCode),
                tags.c_str(), spec.profile ? spec.profile : spec.chroma444 ? "4444" : "hq",
                spec.chroma444 ? (alpha ? "yuva444p10le" : "yuv444p10le") : "yuv422p10le",
                alpha ? ("-alpha_bits " + std::to_string(spec.alphaBits)).c_str() : "", base.c_str());
  if (RunFfmpeg(args) != 0) return f;
  f.mov = base + ".mov";
  // The packets back to back; each "icpf" frame starts with its size (32-bit big-endian).
  const std::string packets = base + ".icpf";
  if (RunFfmpeg("-i " + f.mov + " -map 0:v -c copy -f rawvideo " + packets) != 0) return f;
  const std::vector<uint8_t> all = ReadFile(packets);
  for (size_t at = 0; at + 8 <= all.size();) {
    const size_t size = size_t{all[at]} << 24 | size_t{all[at + 1]} << 16 | size_t{all[at + 2]} << 8 | all[at + 3];
    // A size under 8 cannot cover the header, and a size of 0 would keep the loop on the same spot
    // forever.
    if (size < 8 || at + size > all.size()) break;
    f.frames.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + size));
    at += size;
  }
  // A partial split is dropped, so callers get exactly count frames or none.
  if (static_cast<int>(f.frames.size()) != count) f.frames.clear();
  return f;
}

std::vector<uint8_t> FfmpegReference(const ScratchDir& dir, const RealFrame& frame, const std::string& outputOptions,
                                     ChromaUpsampling chroma) {
  const std::string out = dir.file(std::string(frame.spec.name) + ".reference");
  // Chroma position 0 is the even pixel; with nearest-neighbour sampling a small offset keeps the odd
  // pixel on its left neighbour.
  const char* scale = chroma == ChromaUpsampling::kInterpolate
                          ? "scale=in_h_chr_pos=0:flags=bilinear+accurate_rnd+full_chroma_int"
                          : "scale=in_h_chr_pos=64:flags=neighbor+accurate_rnd+full_chroma_int";
  const std::string args =
      "-i " + frame.mov + " -frames:v 1 -vf " + scale + " " + outputOptions + " -f rawvideo " + out;
  if (RunFfmpeg(args) != 0) return {};
  return ReadFile(out);
}

}  // namespace mvtest
