// The exported codec interface: opening and closing through the factory, and one forwarder per codec
// operation. Each forwarder refuses a null codec with its own result and never calls through it.
#define MIROVANE_BUILDING_LIBRARY
#include <exception>

#include "framework/codec.h"
#include "framework/factory.h"
#include "framework/parameter_set_hooks.h"
#include "mirovane/mirovane.h"
#include "platform/log.h"

namespace {

constexpr uint32_t kFourccMMES = 0x53454D4D;  // "MMES" from the lowest byte
constexpr uint32_t kFourccMpeg = 0x6765706D;  // "mpeg" from the lowest byte

// Creates and opens one codec object; destroys it again when Open refuses. `made` tells whether the
// factory made an object at all.
CCodec* CreateAndOpen(uint8_t direction, uint32_t fourcc, uint32_t flags, uint32_t selector, bool* made) {
  CCodec* codec = nullptr;
  *made = mvInstCodec(selector, fourcc, nullptr, nullptr, nullptr, nullptr, &codec, fourcc, flags) == 0 && codec;
  if (!*made) return nullptr;
  if (codec->Open(direction) == 0) return codec;
  delete codec;
  return nullptr;
}

}  // namespace

extern "C" {

MV_EXPORT MvCodec* kqcodecOpen(uint8_t direction, uint32_t fourcc, uint32_t flags, uint32_t selector) {
  if (direction)
    flags |= MV_CODEC_COMPRESS;
  else
    flags &= ~MV_CODEC_COMPRESS;
  if (!direction && fourcc == kFourccMMES && selector == MV_SELECT_ALTERNATE) fourcc = kFourccMpeg;
  bool made = false;
  if (CCodec* codec = CreateAndOpen(direction, fourcc, flags, selector, &made)) return codec;
  // A format no codec serves is not asked for again; one whose Open refused gets one more try with the
  // other selector, never a third.
  if (!made) return nullptr;
  uint32_t other = selector == MV_SELECT_ANY ? MV_SELECT_ALTERNATE : MV_SELECT_ANY;
  return CreateAndOpen(direction, fourcc, flags, other, &made);
}

MV_EXPORT uint32_t kqcodecClose(MvCodec* codec) {
  if (!codec) return MV_FAIL;
  uint32_t result = codec->Close();
  delete codec;
  return result;
}

MV_EXPORT uint32_t codecSetFlags(MvCodec* codec, uint32_t flags) { return codec ? codec->SetFlags(flags) : MV_FAIL; }

MV_EXPORT uint32_t codecGetFlags(MvCodec* codec) { return codec ? codec->GetFlags() : MV_FAIL; }

MV_EXPORT uint32_t codecSetItem(MvCodec* codec, uint32_t item, int64_t value) {
  return codec ? codec->SetItem(item, value) : MV_FAIL;
}

MV_EXPORT uint64_t codecGetItem(MvCodec* codec, uint32_t item, int64_t value) {
  return codec ? codec->GetItem(item, value) : ~uint64_t(0);
}

MV_EXPORT uint32_t codecSetColorSpace(MvCodec* codec, uint32_t fourcc) {
  return codec ? codec->SetColorSpace(fourcc) : 0;
}

MV_EXPORT uint32_t codecGetColorSpace(MvCodec* codec) { return codec ? codec->GetColorSpace() : 0; }

MV_EXPORT int32_t codecCanCompressColorSpace(MvCodec* codec, uint32_t fourcc) {
  return codec ? codec->CanCompressColorSpace(fourcc) : 0;
}

MV_EXPORT int32_t codecCanDecompressColorSpace(MvCodec* codec, uint32_t fourcc) {
  return codec ? codec->CanDecompressColorSpace(fourcc) : 0;
}

MV_EXPORT uint32_t codecDoModalSettings(MvCodec* codec) { return codec ? codec->DoModalSettings() : MV_FAIL; }

MV_EXPORT uint32_t codecGetPrivateData(MvCodec* codec, void* data, uint32_t* size) {
  return codec ? codec->GetPrivateData(data, size) : MV_FAIL;
}

MV_EXPORT uint32_t codecSetPrivateData(MvCodec* codec, void* data, uint32_t* size) {
  return codec ? codec->SetPrivateData(data, size) : MV_FAIL;
}

MV_EXPORT uint32_t codecGetMetaData(MvCodec* codec, void* data, uint32_t key, uint32_t size) {
  return codec ? codec->GetMetaData(data, key, size) : MV_FAIL;
}

MV_EXPORT uint32_t codecSetMetaData(MvCodec* codec, uint32_t key, const void* data, uint32_t size) {
  return codec ? codec->SetMetaData(key, data, size) : MV_FAIL;
}

MV_EXPORT uint32_t codecConvert(MvCodec* codec, DFRAME* source, DFRAME* destination) {
  if (!codec) return MV_FAIL;
  try {
    return codec->ConvertFrame(source, destination);
  } catch (...) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUIF): %s\n", "exception-codecConvert() ");
    return MV_FAIL;
  }
}

MV_EXPORT uint32_t setHevcAvcc(MvCodec* codec, QLXVIDEO* source, QLXVIDEO* destination) {
  if (!codec) return MV_FAIL;
  return mvBuildDecoderConfiguration(codec, source, destination);
}

MV_EXPORT uint32_t codecsetHevcAvcc(MvCodec* codec, QLXVIDEO* source, QLXVIDEO* destination) {
  if (!codec) return MV_FAIL;
  return setHevcAvcc(codec, source, destination);
}

}  // extern "C"
