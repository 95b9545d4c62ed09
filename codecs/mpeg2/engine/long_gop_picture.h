// The picture workers of the long-GOP paths and their driver: picture headers, the rows on the slice
// workers, the rows joined in order, the rate-control bookkeeping and the reference rotation.
//
// An anchor (I or P) first turns the last anchor into the forward reference, is coded (and reconstructed)
// into `current`, and then becomes the backward reference; B pictures use both references and change
// neither.
#pragma once
#include <cstdint>

#include "codecs/mpeg2/engine/mpg_encoder.h"

namespace mv::mpeg2 {

enum class LongGopType : int32_t { kI = 0, kP = 1, kB = 2 };

// Each false when a row or the picture did not fit its area, or the slice pool cannot be had.
bool CodeIPicture(MpgEncoder* e, int32_t displayIndex);
bool CodePPicture(MpgEncoder* e, int32_t displayIndex);
bool CodeBPicture(MpgEncoder* e, int32_t displayIndex);

// One picture of display index d. An I picture starts a GOP whose first shown picture is `gopStart`:
// the stream's first GOP (d below N) carries the sequence headers and is closed, and its leading B
// pictures then predict backward only. The picture's temporal_reference is the state's.
bool CodeLongGopPicture(MpgEncoder* e, int32_t displayIndex, LongGopType type, int32_t gopStart);

// Process-wide test hook: called after each anchor picture with its reconstruction (the backward
// reference planes) and display index. Null (the default) turns it off.
using AnchorHook = void (*)(void* context, const MpgCodingState* state, int32_t displayIndex);
void SetAnchorHook(AnchorHook hook, void* context);

}  // namespace mv::mpeg2
