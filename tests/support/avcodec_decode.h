// libavcodec's decoders, by codec name, as an independent implementation for tests and benchmarks:
// a sequence of compressed frames in, every decoded picture out as 16-bit samples per component, with
// what the decoder said at warning level and above and the error flags it set.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mvtest {

struct AvDecodedFrame {
  int width = 0, height = 0;
  std::string pixelFormat;   // libavutil's name, e.g. "yuv422p10le"
  int depth = 0;             // bits of the first component
  int log2ChromaW = 0, log2ChromaH = 0;
  int components = 0;        // 1 (grey), 3, or 4 with alpha
  bool rgb = false;          // components are R, G, B(, A) instead of Y, Cb, Cr(, A)
  // Component c as width x height samples (chroma components at their own size), values as decoded.
  std::vector<uint16_t> plane[4];
  int planeWidth[4] = {0, 0, 0, 0};
  int planeHeight[4] = {0, 0, 0, 0};
  int errorFlags = 0;        // AVFrame.decode_error_flags
  bool keyFrame = false;
  char pictureType = '?';    // 'I', 'P', 'B' or '?'
  bool interlaced = false, topFieldFirst = false;
  int64_t pts = 0;
  std::vector<uint8_t> a53Captions;  // the frame's A/53 caption side data, when it has any
  int afd = -1;                      // the frame's active format description code, -1 without one
};

struct AvDecodeOptions {
  int threads = 1;
  std::vector<uint8_t> extradata;  // decoder configuration (avcC, hvcC, ...)
  uint32_t codecTag = 0;           // FOURCC as libavcodec's MKTAG gives it (first character lowest)
  int width = 0, height = 0;       // for decoders that need them up front
  bool flush = true;               // drain the decoder after the last frame
  int errDetect = 0;               // AVCodecContext.err_recognition (AV_EF_* bits), 0 for the default
};

struct AvDecodeResult {
  bool opened = false;                 // the decoder was found and opened
  std::vector<AvDecodedFrame> frames;  // in output order
  std::vector<std::string> log;        // lines at warning level and above
  int failedPackets = 0;               // packets the decoder refused
  std::string error;                   // what went wrong, when anything did
  // Opened, no refused packet, no message, no error flags on any frame.
  bool clean() const;
};

// Decodes the frames with the libavcodec decoder of this name ("dvvideo", "mpeg2video", "h264", ...).
// Safe to call from several tests at once (the log capture is serialised).
AvDecodeResult DecodeWithLibavcodec(const std::string& decoderName, const std::vector<std::vector<uint8_t>>& frames,
                                    const AvDecodeOptions& options = {});

// One frame in, the first picture out (or an empty frame with the reason in `error` of the result).
AvDecodeResult DecodeOneWithLibavcodec(const std::string& decoderName, const uint8_t* data, size_t size,
                                       const AvDecodeOptions& options = {});

}  // namespace mvtest
