// The factory's ordered table: every codec family's registration function, in the order the factory
// asks them. Adding a codec is one entry here.
#include <vector>

#include "codecs/intra/dv/dv100_codec.h"
#include "codecs/intra/dv/dv100_mc_codec.h"
#include "codecs/intra/dv/dv_sd_codec.h"
#include "codecs/intra/dnxhr/dnxhr_codec.h"
#include "codecs/intra/jpeg/jpeg_codec.h"
#include "codecs/intra/png/png_codec.h"
#include "codecs/intra/uncompressed/rgb_codec.h"
#include "codecs/intra/uncompressed/unc3d_codec.h"
#include "codecs/intra/uncompressed/ycbcr_codec.h"
#include "colour/bayer/bayer_codec.h"
#include "colour/log_codec/log_codec.h"
#include "framework/factory.h"
#include "prores/codec/intra10_codec.h"

CodecTable mvCodecTable() {
  static const std::vector<CodecRegistration> kRegistrations = {
      RegisterRgbCodec,
      RegisterYCbCrCodec,
      RegisterStereoCodec,
      RegisterPngCodec,
      RegisterDV100MCCodec,
      RegisterDV100Codec,
      RegisterDV50Codec,
      RegisterDV25Codec,
      RegisterDnxCodec,
      RegisterJpegCodecInFactory,
      RegisterProResCodec,
      RegisterLogCodec,
      BayerRegister,
  };
  return CodecTable{kRegistrations.data(), kRegistrations.size()};
}
