// Default definitions of the walker and caption calls of the conversion (h264ff_walkers.h): they do
// nothing until the NAL / SEI walkers and the caption extraction are joined, which bring their own.
#include "codecs/h264/h264codecff/h264ff_walkers.h"

void LogDecodedAccessUnit(Ch264ffCodec*, DFRAME*, int) {}
void LogEncodedPacket(Ch264ffCodec*, const AVPacket*) {}
void ExtractCaptions(Ch264ffCodec*, DFRAME*) {}
