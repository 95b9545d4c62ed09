// The factory's ordered table: every codec family's registration function, in the order the factory
// asks them. Adding a codec is one entry here.
#include <vector>

#include "codecs/intra/jpeg/jpeg_codec.h"
#include "codecs/intra/png/png_codec.h"
#include "codecs/intra/uncompressed/rgb_codec.h"
#include "codecs/intra/uncompressed/unc3d_codec.h"
#include "codecs/intra/uncompressed/ycbcr_codec.h"
#include "colour/log_codec/log_codec.h"
#include "framework/factory.h"
#include "prores/codec/intra10_codec.h"

CodecTable mvCodecTable() {
  static const std::vector<CodecRegistration> kRegistrations = {
      RegisterRgbCodec,
      RegisterYCbCrCodec,
      RegisterStereoCodec,
      RegisterPngCodec,
      RegisterJpegCodecInFactory,
      RegisterProResCodec,
      RegisterLogCodec,
  };
  return CodecTable{kRegistrations.data(), kRegistrations.size()};
}
