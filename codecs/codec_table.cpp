// The factory's ordered table: every codec family's registration function, in the order the factory
// asks them. Adding a codec is one entry here.
#include <vector>

#include "codecs/h264/h264codecff/ffmpeg_codec.h"
#include "codecs/h264/h264codecff/h264ff_codec.h"
#include "codecs/h264/hevc/hevc_codec.h"
#include "codecs/h264/intel/h264_codec.h"
#include "codecs/h264/intel/xavc_codec.h"
#include "codecs/h264/nvdec/nvdec_codec.h"
#include "codecs/h264/nvenc/nvenc_codec.h"
#include "codecs/h264/x264/x264_codec.h"
#include "codecs/h264/x264/x264_codec10.h"
#include "codecs/intra/avcintra/avci4k_codec.h"
#include "codecs/intra/dnxhr/dnxhr_codec.h"
#include "codecs/intra/dv/dv100_codec.h"
#include "codecs/intra/dv/dv100_mc_codec.h"
#include "codecs/intra/dv/dv_sd_codec.h"
#include "codecs/intra/jpeg/jpeg_codec.h"
#include "codecs/intra/jpegxs/jpegxs_codec.h"
#include "codecs/intra/png/png_codec.h"
#include "codecs/intra/uncompressed/rgb_codec.h"
#include "codecs/intra/uncompressed/unc3d_codec.h"
#include "codecs/intra/uncompressed/ycbcr_codec.h"
#include "codecs/intra/winicm/winicm_codec.h"
#include "codecs/mpeg2/ipp/mpg_codec_ipp.h"
#include "codecs/mpeg2/mpg_codec.h"
#include "colour/bayer/bayer_codec.h"
#include "colour/canonraw/canon_raw_codec.h"
#include "colour/log_codec/log_codec.h"
#include "colour/sonyraw/sony_raw_codec.h"
#include "framework/factory.h"
#include "prores/codec/intra10_codec.h"

// Hands out a pointer and a count, not a copy. The vector behind them is static and const, so the
// view stays valid for later calls and its entries must not be changed through it.
CodecTable mvCodecTable() {
  // Built on the first call, and C++ guarantees that this happens once even when several threads
  // arrive together. The position of an entry is its priority, so a new codec goes before
  // RegisterUncompressedCodec, which would otherwise take its FOURCC first. Where two families
  // accept the same FOURCC, swapping their entries changes which of them is asked first.
  static const std::vector<CodecRegistration> kRegistrations = {
      RegisterMpgIppCodec,
      RegisterIntelH264Codec,
      RegisterXavcCodec,
      RegisterNvencCodec,
      CreateNvdecCodec,  // after NVENC: "UseNVDec" 0 (the default) refuses everything
      RegisterRgbCodec,
      RegisterYCbCrCodec,
      RegisterStereoCodec,
      RegisterPngCodec,
      RegisterDV100MCCodec,
      RegisterDV100Codec,
      RegisterDV50Codec,
      RegisterDV25Codec,
      RegisterDnxCodec,
      RegisterAvciCodec,
      RegisterJpegCodecInFactory,
      RegisterJpegXsCodec,
      RegisterProResCodec,
      RegisterMpgCodec,
      RegisterX264Codec,
      RegisterAvcIntraCodec,
      RegisterHevcCodec,
      RegisterFfmpegH264Codec,
      RegisterLogCodec,
      BayerRegister,
      RegisterSonyRawCodec,
      RegisterCanonRawCodec,
      RegisterFfmpegCodec,
      RegisterUncompressedCodec,  // last of all: it takes any FOURCC nothing before took
  };
  // The count is taken from the vector, so a new entry needs no second number kept in step with
  // it.
  return CodecTable{kRegistrations.data(), kRegistrations.size()};
}
