// Makes the table of stored AVC-Intra parameter-set headers from libx264: for every AVC-Intra format
// x264 encodes (class, picture size, scan, rate), the 512 bytes that open each of its frames (access
// unit delimiter, SPS padded to byte 256, PPS padded to byte 512), with a BT.709 colour description so
// that the colour rewrite has codes to change. Classes 300 and 480 pad their PPS much further; their
// headers keep the same layout with the PPS padded only to byte 512, which decoders read the same way.
//
//   avci_header_gen > codecs/intra/avcintra/avci_header_table.inc
//   avci_header_gen --frame <class> <width> <height> <interlaced> <fps_num> <fps_den> <out>
//       writes one whole x264 frame of that format (for tests)
#include <cstdint>
// x264.h needs the fixed-width types first.
#include <x264.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Format {
  int avcClass, width, height, interlaced, fpsNum, fpsDen;
};

// One frame of a smooth picture (x264's AVC-Intra output does not depend on the content for the header).
bool EncodeFrame(const Format& f, std::vector<uint8_t>* out) {
  x264_param_t p;
  if (x264_param_default_preset(&p, "ultrafast", nullptr) < 0) return false;
  p.i_log_level = X264_LOG_NONE;
  p.i_width = f.width;
  p.i_height = f.height;
  p.i_csp = f.avcClass == 50 ? X264_CSP_I420 : X264_CSP_I422;
  p.i_bitdepth = 10;
  p.i_fps_num = uint32_t(f.fpsNum);
  p.i_fps_den = uint32_t(f.fpsDen);
  p.i_timebase_num = uint32_t(f.fpsDen);
  p.i_timebase_den = uint32_t(f.fpsNum);
  p.b_interlaced = f.interlaced;
  p.b_tff = 1;
  p.i_avcintra_class = f.avcClass;
  p.i_avcintra_flavor = f.avcClass >= 300 ? X264_AVCINTRA_FLAVOR_SONY : X264_AVCINTRA_FLAVOR_PANASONIC;
  p.vui.i_colorprim = 1;
  p.vui.i_transfer = 1;
  p.vui.i_colmatrix = 1;
  p.i_threads = 1;
  x264_t* enc = x264_encoder_open(&p);
  if (!enc) return false;
  x264_picture_t pic;
  if (x264_picture_alloc(&pic, p.i_csp | X264_CSP_HIGH_DEPTH, f.width, f.height) < 0) {
    x264_encoder_close(enc);
    return false;
  }
  int chromaH = f.avcClass == 50 ? f.height / 2 : f.height;
  for (int plane = 0; plane < 3; ++plane) {
    int w = plane ? f.width / 2 : f.width, h = plane ? chromaH : f.height;
    for (int y = 0; y < h; ++y) {
      uint16_t* row = reinterpret_cast<uint16_t*>(pic.img.plane[plane] + size_t(y) * size_t(pic.img.i_stride[plane]));
      for (int x = 0; x < w; ++x) row[x] = uint16_t(plane ? 512 + ((x - y) & 63) : 64 + ((x + y) * 3) % 876);
    }
  }
  pic.i_pts = 0;
  x264_nal_t* nals = nullptr;
  int count = 0;
  x264_picture_t outPic;
  int size = x264_encoder_encode(enc, &nals, &count, &pic, &outPic);
  while (size == 0 && x264_encoder_delayed_frames(enc) > 0) size = x264_encoder_encode(enc, &nals, &count, nullptr, &outPic);
  bool ok = size > 0;
  if (ok) out->assign(nals[0].p_payload, nals[0].p_payload + size);
  x264_picture_clean(&pic);
  x264_encoder_close(enc);
  return ok;
}

// The 512-byte header of a frame: AUD and SPS as they are up to byte 256, then the PPS, zero-padded to 512.
bool HeaderOf(const std::vector<uint8_t>& frame, uint8_t header[512]) {
  if (frame.size() < 600) return false;
  // The PPS start code sits at byte 256; the PPS itself ends before its padding.
  if (!(frame[256] == 0 && frame[257] == 0 && frame[258] == 0 && frame[259] == 1 && (frame[260] & 0x1F) == 8))
    return false;
  size_t end = 261;
  while (end + 3 < frame.size() && !(frame[end] == 0 && frame[end + 1] == 0 && frame[end + 2] <= 1)) ++end;
  if (end > 512) return false;
  std::memset(header, 0, 512);
  std::memcpy(header, frame.data(), end);
  return true;
}

const int kRates[5][2] = {{24000, 1001}, {25, 1}, {30000, 1001}, {50, 1}, {60000, 1001}};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 9 && std::strcmp(argv[1], "--frame") == 0) {
    Format f{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
             std::atoi(argv[7])};
    std::vector<uint8_t> frame;
    if (!EncodeFrame(f, &frame)) return 1;
    FILE* o = std::fopen(argv[8], "wb");
    if (!o) return 1;
    bool ok = std::fwrite(frame.data(), 1, frame.size(), o) == frame.size();
    return std::fclose(o) == 0 && ok ? 0 : 1;
  }
  struct Size {
    int avcClass, width, height;
  } sizes[] = {{50, 1440, 1080},  {50, 960, 720},    {100, 1920, 1080}, {100, 1280, 720},
               {100, 2048, 1080}, {200, 1920, 1080}, {200, 1280, 720},  {200, 2048, 1080},
               {300, 3840, 2160}, {300, 4096, 2160}, {480, 3840, 2160}, {480, 4096, 2160}};
  std::printf("// Made by tools/avci_headers/avci_header_gen from libx264 (build %d); do not edit.\n", X264_BUILD);
  std::printf("// class, width, height, interlaced, rate numerator, rate denominator, 512 header bytes\n");
  for (const Size& s : sizes) {
    for (int interlaced = 0; interlaced < 2; ++interlaced) {
      if (interlaced && (s.height != 1080 || s.avcClass >= 300)) continue;
      for (const auto& r : kRates) {
        Format f{s.avcClass, s.width, s.height, interlaced, r[0], r[1]};
        // Interlaced formats are 25 and 29.97 frames (50 and 59.94 fields) a second.
        if (interlaced && r[0] != 25 && r[0] != 30000) continue;
        std::vector<uint8_t> frame;
        uint8_t header[512];
        if (!EncodeFrame(f, &frame) || !HeaderOf(frame, header)) continue;
        std::printf("{%d, %d, %d, %d, %d, %d, {", f.avcClass, f.width, f.height, f.interlaced, f.fpsNum, f.fpsDen);
        for (int i = 0; i < 512; ++i) std::printf("%s0x%02x", i ? (i % 16 ? "," : ",\n  ") : "\n  ", header[i]);
        std::printf("}},\n");
      }
    }
  }
  return 0;
}
