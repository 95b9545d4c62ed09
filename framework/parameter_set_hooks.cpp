/*
 * Keeps the installed builder in an atomic pointer; each call loads it once, so the null test and
 * the call use the same builder.
 */
#include "framework/parameter_set_hooks.h"

#include <atomic>

namespace {
std::atomic<DecoderConfigurationBuilder> g_builder{nullptr};
}

void mvSetDecoderConfigurationBuilder(DecoderConfigurationBuilder builder) { g_builder.store(builder); }

uint32_t mvBuildDecoderConfiguration(CCodec* codec, QLXVIDEO* source, QLXVIDEO* destination) {
  DecoderConfigurationBuilder builder = g_builder.load();
  return builder ? builder(codec, source, destination) : 0xFFFFFFFFu;
}
