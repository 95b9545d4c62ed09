// What the conversion of Ch264ffCodec calls of the NAL / SEI walkers and of the caption extraction. The
// definitions (h264ff_walkers.cpp) run them on the codec's parameter-set state.
#pragma once
#include "mirovane/frame.h"

class Ch264ffCodec;
struct AVPacket;

// Diagnostic lines about the access unit in `source` (mode 1 no picture yet, 2 a refused packet, 3 the
// first frames of a stream).
void LogDecodedAccessUnit(Ch264ffCodec* codec, DFRAME* source, int mode);
// Diagnostic lines about a packet the decoder refused or whose picture was dropped.
void LogEncodedPacket(Ch264ffCodec* codec, const AVPacket* packet);
// Takes the captions of the access unit in `source` into the codec's caption list.
void ExtractCaptions(Ch264ffCodec* codec, DFRAME* source);
