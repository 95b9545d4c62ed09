// The encoder's entry points: handles, properties, the frame-size rule and the checks made before a frame
// is coded.
#include "prores/engine/prores_encoder.h"

#include <cstdlib>
#include <cstring>

#include "prores/engine/encoder_internal.h"

namespace mv::prores {

// The colour codes stay here and are copied into each frame's budget, while aspect ratio and frame
// rate are stored in the encoder itself. The handle owns the encoder, so deleting one destroys the
// other.
struct ProResEncoderHandle {
  std::unique_ptr<ProResEncoder> encoder;
  uint32_t primaries = 2, transfer = 2, matrix = 2;
};

bool IsProRes422Type(uint32_t t) {
  return t == codec_type::kApch || t == codec_type::kApcn || t == codec_type::kApcs || t == codec_type::kApco;
}
bool IsProRes4444Type(uint32_t t) { return t == codec_type::kAp4h || t == codec_type::kAp4x; }
bool IsProResType(uint32_t t) { return IsProRes422Type(t) || IsProRes4444Type(t); }

// At 1920x1080 the 2073600 pixels still fall in the 0xFC000 step, 1032192 bytes: "apch" keeps
// that, "apcn" takes two thirds, 688128, and "ap4h" from a 4:4:4 source three halves, 1548288. The
// steps include their upper bound.
int64_t MaxFrameSizeForType(uint32_t type, int64_t n, uint32_t sourceFourcc) {
  int64_t base;
  if (n <= 349920) {
    base = 0x48000;
  } else if (n <= 414720) {
    base = 0x54000;
  } else if (n <= 691200) {
    base = 0x6C000;
  } else if (n <= 921600) {
    base = 0x7E000;
  } else if (n <= 1555200) {
    base = 0xD8000;
  } else if (n <= 2073600) {
    base = 0xFC000;
  } else if (n <= 2359296) {
    base = 0x120000;
  } else {
    // Continues the last step without a jump, since 2359296 / 2 is 0x120000. For 3840x2160 it
    // gives 4147200, which the final mask lowers to 4145152.
    base = n / 2;
  }
  const bool source444 = IsProRes4444Type(type) && sourceFourcc != fourcc::k2vuy && sourceFourcc != fourcc::kV210 &&
                         sourceFourcc != fourcc::kV216 && sourceFourcc != fourcc::kYuvs;
  int64_t size = base;
  switch (type) {
    case codec_type::kApcn: size = 2 * base / 3; break;
    case codec_type::kApcs: size = 13 * base / 28; break;
    case codec_type::kApco: size = 13 * base / 63; break;
    case codec_type::kAp4h: size = source444 ? 3 * base / 2 : base; break;
    case codec_type::kAp4x: size = source444 ? 9 * base / 4 : 3 * base / 2; break;
    // "apch" and unknown types keep the base as it is.
    default: break;
  }
  return size & ~int64_t{4095};
}

CodingDefaults TypeCodingDefaults(uint32_t type) {
  switch (type) {
    case codec_type::kApco: return {8, 4};
    case codec_type::kApcs: return {3, 3};
    case codec_type::kApcn: return {2, 2};
    case codec_type::kApch:
    case codec_type::kAp4h: return {1, 1};
    // "ap4x" ends here together with unknown types.
    default: return {1, 0};
  }
}

namespace {

// The capacity a frame needs: the largest frame of the type plus, for 4:4:4 types with alpha, room for
// the alpha planes.
int64_t RequiredCapacity(uint32_t type, bool alpha, int64_t width, int64_t height) {
  const int64_t pixels = width * height;
  // Source code 0 counts as 4:4:4, so the capacity does not depend on the source format and is
  // never below the maximum the frame is budgeted with. "ap4h" with alpha at 1920x1080 needs
  // 1548288 + 6220800 = 7769088 bytes.
  return MaxFrameSizeForType(type, pixels, 0) + (IsProRes4444Type(type) && alpha ? 3 * pixels : 0);
}

}  // namespace

void ProResMaxFrameSize(uint32_t type, uint8_t alphaFlag, int32_t width, int32_t height, int64_t* maximum,
                        int64_t* target) {
  // Negative sizes count as zero, and zero pixels still give the smallest base: 294912 bytes for
  // "apch".
  const int64_t w = std::max(width, 0), h = std::max(height, 0);
  if (maximum) *maximum = RequiredCapacity(type, alphaFlag != 0, w, h);
  // Multiplies before dividing to lose less to truncation: 1032192 becomes 917504.
  if (target) *target = MaxFrameSizeForType(type, w * h, 0) * 8 / 9;
}

ProResEncoderHandle* ProResEncoderCreate(int32_t threads, const ThreadStartHook* hook) {
  // Held by a unique_ptr so that each early return frees what was built; it is released to the
  // caller only once the pool exists.
  std::unique_ptr<ProResEncoderHandle> handle(new (std::nothrow) ProResEncoderHandle());
  if (!handle) return nullptr;
  handle->encoder.reset(new (std::nothrow) ProResEncoder());
  if (!handle->encoder) return nullptr;
  ProResEncoder& enc = *handle->encoder;
  enc.hook = hook;
  enc.pool = WorkerPool::Create(threads, hook, EncoderThreadStateOps());
  if (!enc.pool) return nullptr;
  return handle.release();
}

void ProResEncoderDestroy(ProResEncoderHandle** handle) {
  // A second call with the same variable ends here, because the first one set it to null.
  if (!handle || !*handle) return;
  delete *handle;
  *handle = nullptr;
}

int32_t ProResEncoderSetProperty(ProResEncoderHandle* handle, uint32_t property, uint32_t valueSize,
                                 const void* value) {
  if (!handle || !value) return kProResEncodeBadArgument;
  // The code is checked before the size, so an unknown property of the wrong size reports
  // kProResUnknownProperty.
  switch (property) {
    case encoder_property::kAspectRatio:
    case encoder_property::kColourPrimaries:
    case encoder_property::kFrameRate:
    case encoder_property::kMatrix:
    case encoder_property::kTransfer: break;
    default: return kProResUnknownProperty;
  }
  if (valueSize != 4) return kProResWrongPropertySize;
  int32_t v;
  // Copied bytewise because `value` need not be aligned for an int32_t.
  std::memcpy(&v, value, 4);
  ProResEncoder& enc = *handle->encoder;
  switch (property) {
    case encoder_property::kAspectRatio:
      // The unsigned cast lets one comparison cover both ends: -1 becomes 4294967295 and is
      // refused. The old value stays in place on failure.
      if (static_cast<uint32_t>(v) > 3) return kProResEncodeBadArgument;
      enc.aspectRatio = static_cast<uint32_t>(v);
      break;
    case encoder_property::kFrameRate:
      if (static_cast<uint32_t>(v) > 8) return kProResEncodeBadArgument;
      enc.frameRate = static_cast<uint32_t>(v);
      break;
    case encoder_property::kColourPrimaries:
      if (v < 0) return kProResEncodeBadArgument;
      handle->primaries = static_cast<uint32_t>(v);
      break;
    case encoder_property::kMatrix:
      if (v < 0) return kProResEncodeBadArgument;
      handle->matrix = static_cast<uint32_t>(v);
      break;
    case encoder_property::kTransfer:
      if (v < 0) return kProResEncodeBadArgument;
      handle->transfer = static_cast<uint32_t>(v);
      break;
  }
  return kProResEncodeOk;
}

int32_t ProResEncodeFrame(ProResEncoderHandle* handle, const EncodeParams* params, const PixelBufferDesc* source,
                          uint8_t* destination, int32_t capacity, int32_t* frameSize, uint8_t* allOpaque) {
  if (!handle || !params || !source || !destination || !source->base) return kProResEncodeBadArgument;
  // Dimensions first, so that no size below is computed from a picture the format cannot hold.
  if (source->width > 65535 || source->height > 65535) return kProResPictureTooLarge;
  if (source->width == 0 || source->height == 0) return kProResEncodeBadArgument;
  if (params->interlaceMode < 0 || params->interlaceMode > 2) return kProResEncodeBadArgument;
  // Each field needs at least one line; a height of 1 would leave the bottom field with none.
  if (params->interlaceMode != 0 && source->height < 2) return kProResEncodeBadArgument;
  const uint32_t type = params->codecType;
  const int64_t width = source->width, height = source->height;
  // Runs before anything is written to the destination, and refuses a negative capacity too.
  if (capacity < RequiredCapacity(type, params->alphaFlag != 0, width, height)) return kProResEncodeBadArgument;

  FrameBudget budget;
  const uint32_t code = source->fourcc;
  const bool always422 = code == fourcc::k2vuy || code == fourcc::kYuvs || code == fourcc::kV210 || code == fourcc::kV216;
  // A 4:2:2 source overrides a 4:4:4 type: "v210" into "ap4h" is coded as 4:2:2, which also turns
  // alpha off below.
  budget.chromaFormat = IsProRes422Type(type) || always422 ? 2 : 3;
  // Refuse what no loader reads before any stripe runs, and "v210" rows too short to hold the picture.
  if (!SelectMacroblockTask(LoaderFourcc(code, budget.chromaFormat), budget.chromaFormat).kernel) {
    return kProResEncodeBadArgument;
  }
  // The row distance may be negative, so its magnitude counts; widening first keeps the magnitude
  // of the lowest 32-bit value representable.
  if (code == fourcc::kV210 && std::abs(static_cast<int64_t>(source->rowBytes)) < V210RowBytes(width)) {
    return kProResEncodeBadArgument;
  }
  // Rows must hold their pixels (the packed-pair formats whole pairs).
  const int64_t pixelBytes = EncoderSourceBytesPerPixel(code);
  const bool pairs = code == fourcc::k2vuy || code == fourcc::kYuvs || code == fourcc::kV216;
  // Two pixels share one chroma pair in these formats, so a row of 5 pixels must hold 6.
  const int64_t rowNeeded = pairs ? (width + 1) / 2 * 2 * pixelBytes : pixelBytes * width;
  if (std::abs(static_cast<int64_t>(source->rowBytes)) < rowNeeded) return kProResEncodeBadArgument;

  // Uses the real source format, unlike the capacity check: "v210" into "ap4h" at 1920x1080 is
  // budgeted 1032192 bytes, although the destination had to hold 1548288.
  budget.maximumBytes = MaxFrameSizeForType(type, width * height, code);
  budget.targetBytes = budget.maximumBytes * 8 / 9;
  const CodingDefaults defaults = TypeCodingDefaults(type);
  budget.startQuantIndex = defaults.startQuantIndex;
  budget.matrixSet = defaults.matrixSet;
  budget.alpha = budget.chromaFormat == 3 && params->alphaFlag != 0;
  budget.primaries = handle->primaries;
  budget.transfer = handle->transfer;
  budget.matrix = handle->matrix;
  budget.interlaceMode = params->interlaceMode;
  return EncodeFrame(*handle->encoder, *source, budget, destination, capacity, frameSize, allOpaque);
}

}  // namespace mv::prores
