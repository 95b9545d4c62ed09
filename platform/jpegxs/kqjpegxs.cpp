/*
 * Checks the arguments of each JPEG XS call and forwards the coding work to the one installed
 * engine, while image planes are allocated and released here without it. Both kinds of call share
 * two process-wide atomics, the engine pointer and the live image count. With no engine, creation
 * returns null, set-up, probe and preparation return false, and frame coding returns kJxsError. A
 * handle belongs to the engine that made it, so it has to be destroyed while that engine is still
 * installed.
 */
#include "platform/jpegxs/kqjpegxs.h"

#include <atomic>
#include <cstring>

#include "platform/jpegxs/jpegxs_engine.h"
#include "platform/memory.h"

namespace {

std::atomic<KqJxsEngine*> g_engine{nullptr};
// Counts images, not planes: one up per successful allocation, one down per release.
std::atomic<int64_t> g_live_images{0};

// The acquire load pairs with the exchange in kqJpegXsSetEngine, so a caller sees the engine fully
// built. Callers load once into a local, so the pointer they test is the one they call.
KqJxsEngine* Engine() { return g_engine.load(std::memory_order_acquire); }

}  // namespace

KqJxsEngine* kqJpegXsSetEngine(KqJxsEngine* engine) { return g_engine.exchange(engine); }

KqJxsHandle kqJpegXs_CreateEncoder(KqJxsConfig* config, KqJxsImage* image, int threads, int mode) {
  KqJxsEngine* e = Engine();
  return e && config && image ? e->CreateEncoder(config, image, threads, mode) : nullptr;
}

void kqJpegXs_DestoryEncoder(KqJxsHandle encoder) {
  if (KqJxsEngine* e = Engine(); e && encoder) e->DestroyEncoder(encoder);
}

KqJxsHandle kqJpegXs_CreateDecoder(KqJxsConfig* config, KqJxsImage* image, int threads, int mode) {
  KqJxsEngine* e = Engine();
  return e && config && image ? e->CreateDecoder(config, image, threads, mode) : nullptr;
}

void kqJpegXs_DestoryDecoder(KqJxsHandle decoder) {
  if (KqJxsEngine* e = Engine(); e && decoder) e->DestroyDecoder(decoder);
}

bool kqJpegXs_SetupConfig(KqJxsConfig* config, uint32_t levels, KqJxsImage* image) {
  KqJxsEngine* e = Engine();
  return e && config && image && e->SetupConfig(config, levels, image);
}

bool kqJpegXs_ProbeCompressedData(const uint8_t* data, size_t length, KqJxsConfig* config, KqJxsImage* image) {
  KqJxsEngine* e = Engine();
  return e && data && config && image && e->Probe(data, length, config, image);
}

bool kqJpegXs_AllocateImage(KqJxsImage* image, uint32_t flags) {
  if (!image || flags != 0) return false;
  const int32_t n = image->components, w = image->width, h = image->height;
  // The 65535 limit keeps the stride at or below 262140, which fits the int32_t plane_stride.
  if ((n != 3 && n != 4) || w <= 0 || h <= 0 || w > 65535 || h > 65535) return false;
  for (int c = 0; c < n; ++c)
    if (image->sx[c] < 1 || image->sx[c] > 2 || image->sy[c] < 1 || image->sy[c] > 2) return false;
  // Every plane has the luma plane's width and lines (a sub-sampled component uses the first part), so
  // one stride serves all of them and a packer of any layout stays inside each plane.
  const size_t stride = size_t(w) * 4;
  // Planes collect here first, so a failed allocation frees the earlier ones and leaves the record
  // untouched. For 1920 x 1080 each plane takes 7680 x 1080 = 8294400 bytes.
  int32_t* planes[4] = {};
  for (int c = 0; c < n; ++c) {
    const size_t lines = size_t(h);
    planes[c] = static_cast<int32_t*>(KQAlloc(stride * lines));
    if (!planes[c]) {
      for (int k = 0; k < c; ++k) KQFree(planes[k]);
      return false;
    }
    std::memset(planes[c], 0, stride * lines);
  }
  std::memcpy(image->planes, planes, sizeof planes);
  image->plane_stride = int32_t(stride);
  g_live_images.fetch_add(1);
  return true;
}

bool kqJpegXs_PrepareImage(KqJxsConfig* config, KqJxsImage* image) {
  KqJxsEngine* e = Engine();
  return e && config && image && e->PrepareImage(config, image);
}

void kqJpegXs_FreeImage(KqJxsImage* image) {
  // A null first plane marks a record without an image, so a second release neither frees again
  // nor lowers the count.
  if (!image || !image->planes[0]) return;
  // Covers all four entries; with three components the last one is null.
  for (int32_t*& p : image->planes) {
    KQFree(p);
    p = nullptr;
  }
  g_live_images.fetch_sub(1);
}

uint32_t kqJpegXs_EncodeFrame(KqJxsHandle encoder, KqJxsImage* image, uint8_t** output, size_t capacity,
                              size_t* length) {
  KqJxsEngine* e = Engine();
  if (!e || !encoder || !image || !output || !*output || !length) return kJxsError;
  return e->Encode(encoder, image, output, capacity, length);
}

uint32_t kqJpegXs_DecodeFrame(KqJxsHandle decoder, const uint8_t* data, size_t length, KqJxsImage** image) {
  KqJxsEngine* e = Engine();
  // Null data passes, since a drain call brings no bytes.
  if (!e || !decoder || !image) return kJxsError;
  return e->Decode(decoder, data, length, image);
}

KqJxsHandle kq_convert_open(int kind) {
  KqJxsEngine* e = Engine();
  return e ? e->OpenConverter(kind) : nullptr;
}

uint32_t kq_convert_process(KqJxsHandle converter, int, uint32_t colour_space, KqJxsImage* image, int,
                            uint8_t* destination, int, int, int, int, int depth) {
  KqJxsEngine* e = Engine();
  // 0 means failure here, whereas the frame calls use 0 for success.
  if (!e || !converter || !image || !destination) return 0;
  return e->ConvertImage(converter, colour_space, image, destination, depth);
}

void kq_convert_close(KqJxsHandle converter) {
  if (KqJxsEngine* e = Engine(); e && converter) e->CloseConverter(converter);
}

int64_t kqJpegXsLiveImages() { return g_live_images.load(); }
