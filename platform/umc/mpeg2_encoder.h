// The media classes' MPEG-2 video encoder and its parameter record.
//
// Two ways of feeding it, chosen by the control value of the parameters:
//   - control 4: pictures in display order with no requested type. Backed by libavcodec's mpeg2video
//     encoder: constant bit rate with a buffer of the VBV size code x 16384 bits, GOP length N and
//     IP distance - 1 B pictures, the queued time code as the first GOP's time code.
//   - control 0: pictures in coded order, each with its requested coding type (1 I, 2 P, 3 B) and its
//     display index in `VideoData::time`. Backed by the library's own MPEG-2 engine, which codes each
//     picture with the type it is given.
// Both code frame pictures; a field-picture request is recorded and logged once. The frame rates 23.98,
// 29.97 and 59.94 stand for 24000/1001, 30000/1001 and 60000/1001.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/umc/umc_structures.h"

namespace UMC {

struct MPEG2EncoderParams : VideoEncoderParams {
  uint32_t profile = 0, level = 0;  // the kit's codes; the stream's follow its chroma and size
  int32_t display_width = 0, display_height = 0;
  uint32_t control = 0;             // 4: display order (CBR), 0: coded order with types
  uint32_t ip_distance = 0, gop_length = 0;
  uint32_t field_pictures = 0;
  uint32_t vbv_size_code = 0;
  uint32_t colour_primaries = 0, transfer_characteristics = 0, matrix_coefficients = 0;  // 0: not given
};

// A time code queued for the coming pictures.
struct Mpeg2TimeCode {
  uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
  bool drop_frame = false;
};

class Mpeg2EncoderBacking;

class MPEG2VideoEncoder {
 public:
  MPEG2VideoEncoder();
  ~MPEG2VideoEncoder();
  MPEG2VideoEncoder(const MPEG2VideoEncoder&) = delete;
  MPEG2VideoEncoder& operator=(const MPEG2VideoEncoder&) = delete;

  // Opens the backing the control value names. UMC_OK, UMC_ERR_INVALID_PARAMS for a size, rate or
  // chroma it cannot code, UMC_ERR_FAILED when the backing cannot be opened.
  Status Init(const MPEG2EncoderParams& params);
  // in: a planar picture (YUV420 or YUV422 of the stream's size; coded order: with picture_type and its
  // display index in time), or null to flush one held picture. out: the buffer the picture is written
  // to (data_size set). UMC_OK with a picture, UMC_ERR_NOT_ENOUGH_DATA when none is ready yet,
  // UMC_ERR_NOT_ENOUGH_BUFFER when it does not fit out, UMC_ERR_FAILED otherwise.
  Status GetFrame(VideoData* in, MediaData* out);
  // Lays an input picture of the stream's format over planes the encoder owns (the long-GOP backing's
  // own coding planes, which it then takes without a copy); valid until Init or Close. False when the
  // encoder is not initialised.
  bool AllocPicture(VideoData* picture);
  // Runs job(context, band) for bands 0..count-1 and returns when all are done: on the long-GOP
  // backing's slice workers (the host picture's conversion into AllocPicture's planes, band by band),
  // in turn otherwise. The bands must not depend on each other's order.
  using BandJob = void (*)(void* context, int32_t band);
  void RunBands(BandJob job, void* context, int32_t count);
  // The time code of the stream's first GOP (display-order backing; before the first picture).
  Status SetTimeCode(const Mpeg2TimeCode& tc);
  // Requests the host makes around buffered and drained pictures; recorded, they change nothing.
  void RequestNoArgument() { requests_.push_back(-1); }
  void RequestValue(int32_t v) { requests_.push_back(v); }
  const std::vector<int32_t>& requests() const { return requests_; }
  Status Close();

  // Picture type of the last picture out (1 I, 2 P, 3 B).
  int32_t picture_type() const { return picture_type_; }
  const MPEG2EncoderParams& params() const { return params_; }
  const Mpeg2TimeCode& time_code() const { return time_code_; }
  bool field_pictures_refused() const { return field_refused_; }

  // The stream's profile_and_level_indication for the chroma, size, rate and bit rate: the 4:2:2 profile
  // for 4:2:2, main profile otherwise, at the lowest level that admits the rest; 0 when none does.
  static uint8_t ProfileAndLevel(bool four22, int32_t width, int32_t height, double rate, uint32_t bit_rate);
  // The kit's rate double as a fraction.
  static void RateFraction(double rate, uint32_t* num, uint32_t* den);

 private:
  std::unique_ptr<Mpeg2EncoderBacking> backing_;
  MPEG2EncoderParams params_;
  Mpeg2TimeCode time_code_;
  std::vector<int32_t> requests_;
  int32_t picture_type_ = 0;
  bool field_refused_ = false;
  bool have_time_code_ = false;
  bool pictures_in_ = false;
};

}  // namespace UMC
