// The media classes' MPEG-2 video decoder, backed by libavcodec's mpeg2video decoder on slice threads.
//
// One compressed picture (or a sequence of whole pictures) goes in per GetFrame; at most one picture comes
// out, held back only by the B-picture reorder delay. A null input drains the held picture; after the
// drain the decoder takes input again.
//
// Output formats: planar 4:2:0 (YUV420, 4:2:0 streams only) and 4:2:2 (YUV422), packed 4:2:2 with Y first
// (YUY2) or chroma first (UYVY), 10-bit v210 (V210), and 24- or 32-bit B, G, R (RGB24, RGB32, with the matrix
// GetMatrixBySize gives for the picture's size); packed pictures are written straight from the decoder's
// planes in bands of rows on its slice threads. A 4:2:0
// picture reaches 4:2:2 by taking, for each row, the nearest chroma row of the same field in interlaced
// pictures and of the frame in progressive ones (each chroma row serves two rows of its field or frame).
//
// libavcodec gives no raw user data, so the decoder scans each input for user_data blocks (00 00 01 B2 up
// to the next start-code prefix) and hands them out in order through GetUserData, each with the time of
// the input that carried it.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/umc/umc_structures.h"

namespace UMC {

struct Mpeg2AvState;  // libavcodec's context, picture and packet

class MPEG2VideoDecoder {
 public:
  MPEG2VideoDecoder();
  ~MPEG2VideoDecoder();
  MPEG2VideoDecoder(const MPEG2VideoDecoder&) = delete;
  MPEG2VideoDecoder& operator=(const MPEG2VideoDecoder&) = delete;

  // Opens the decoder with params.num_threads slice threads (an open one of that count is reset instead).
  // `decoding_flags` is recorded.
  Status Init(const VideoDecoderParams& params, uint32_t decoding_flags = 0);
  // in: the compressed data (consumed whole: data_size becomes 0), or null to drain. out: a placed picture
  // (VideoData::Place) of the stream's size. UMC_OK when a picture was written into out,
  // UMC_ERR_NOT_ENOUGH_DATA when none is ready, UMC_ERR_INVALID_STREAM for data the decoder refused or a
  // picture of another size than out's, UMC_ERR_UNSUPPORTED for an output format it does not write.
  Status GetFrame(MediaData* in, VideoData* out);
  // Forgets every picture, held data and user data; the next input starts a new stream.
  Status Reset();
  Status Close();
  // The next user-data block (payload after the start code) in out->buffer / data_size, valid until the
  // next call of the decoder; its time in out->time. UMC_OK while one was given, UMC_ERR_NOT_ENOUGH_DATA
  // when there is none.
  Status GetUserData(MediaData* out);

  uint32_t decoding_flags() const { return decoding_flags_; }
  // The decoder's error flags of the last picture written (non-zero: parts of it were concealed).
  int32_t last_picture_errors() const { return last_errors_; }
  // The picture type of the last input (1 I, 2 P, 3 B; recorded) and the picture structure.
  int32_t input_picture_type = 1;

  // The horizontal and vertical size of the first sequence header in data; false when it has none.
  static bool PeekSequenceSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);

 private:
  Status ReceiveInto(VideoData* out);
  void ScanUserData(const uint8_t* data, size_t size, double time);

  std::unique_ptr<Mpeg2AvState> av_;
  VideoDecoderParams params_;
  uint32_t decoding_flags_ = 0;
  int opened_threads_ = 0;
  bool draining_ = false;
  int32_t last_errors_ = 0;
  struct UserBlock {
    std::vector<uint8_t> bytes;
    double time;
  };
  std::deque<UserBlock> user_data_;
  UserBlock current_user_;
};

}  // namespace UMC
