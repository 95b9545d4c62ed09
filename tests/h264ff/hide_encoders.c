/* A libavcodec of the system's with the HEVC and AV1 encoders hidden: avcodec_find_encoder answers null for
 * those two ids and asks the real library for every other; all other entries are the real library's (a
 * lookup through this library's handle finds them in its dependency). */
#include <dlfcn.h>
#include <stddef.h>

#include <libavcodec/avcodec.h>

__attribute__((visibility("default"))) const AVCodec* avcodec_find_encoder(enum AVCodecID id) {
  static const AVCodec* (*real)(enum AVCodecID) = NULL;
  if (id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_AV1) return NULL;
  if (!real) {
    void* system = dlopen("libavcodec.so.59", RTLD_NOW | RTLD_NOLOAD);
    if (!system) return NULL;
    real = (const AVCodec* (*)(enum AVCodecID))dlsym(system, "avcodec_find_encoder");
    dlclose(system);
  }
  return real ? real(id) : NULL;
}
