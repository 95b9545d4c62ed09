/*
 * Answers type queries by name: each class compares the name with its own and, on a mismatch, asks
 * its base. A decoder thus also answers to "VideoDecoder" and "BaseCodec", and null matches
 * nothing.
 */
#include "platform/umc/h264_video.h"

#include <cstring>

namespace UMC {

BaseCodec::~BaseCodec() = default;
bool BaseCodec::IsTypeOf(const char* name) const { return name && !std::strcmp(name, "BaseCodec"); }
bool VideoDecoder::IsTypeOf(const char* name) const {
  return (name && !std::strcmp(name, "VideoDecoder")) || BaseCodec::IsTypeOf(name);
}
bool H264VideoDecoder::IsTypeOf(const char* name) const {
  return (name && !std::strcmp(name, "H264VideoDecoder")) || VideoDecoder::IsTypeOf(name);
}
bool H264VideoEncoder::IsTypeOf(const char* name) const {
  return (name && !std::strcmp(name, "H264VideoEncoder")) || BaseCodec::IsTypeOf(name);
}

}  // namespace UMC
