// The H.264 stream parser state the NAL and caption walkers keep between calls. This default holds
// nothing: the walkers that use it bring their own definition.
#include <new>

#include "codecs/h264/h264codecff/h264ff_codec.h"

struct H264StreamParser {
  int unused = 0;
};

H264StreamParser* NewH264StreamParser() { return new (std::nothrow) H264StreamParser(); }
void FreeH264StreamParser(H264StreamParser* parser) { delete parser; }
