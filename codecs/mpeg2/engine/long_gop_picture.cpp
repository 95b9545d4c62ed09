#include "codecs/mpeg2/engine/long_gop_picture.h"

#include <atomic>
#include <utility>
#include <vector>

#include "codecs/mpeg2/engine/headers.h"
#include "codecs/mpeg2/engine/long_gop_rate_control.h"
#include "codecs/mpeg2/engine/rate_control.h"
#include "codecs/mpeg2/engine/slice_coders.h"
#include "codecs/mpeg2/engine/slice_threads.h"

namespace mv::mpeg2 {

namespace {

std::atomic<AnchorHook> gAnchorHook{nullptr};
std::atomic<void*> gAnchorContext{nullptr};

// Exchanges pointers only, no samples. With forward A, backward B and current C, the two rotations
// of an anchor leave forward B, backward C and current A, so the oldest planes take the next
// picture.
void SwapPlanes(uint8_t** a, uint8_t** b) {
  for (int c = 0; c < 3; ++c) std::swap(a[c], b[c]);
}

// R1: the last anchor becomes the forward reference.
void RotateBeforeAnchor(MpgCodingState* s) {
  SwapPlanes(s->fwdRef, s->bwdRef);
  SwapPlanes(s->auxA, s->auxB);
}

// R2: the coded anchor becomes the backward reference.
void RotateAfterAnchor(MpgCodingState* s) {
  SwapPlanes(s->current, s->bwdRef);
  SwapPlanes(s->auxC, s->auxB);
}

// Has the signature of a slice coder so that RunSlices can spread the measuring over the workers;
// the target and argument are not needed.
void MeasureActivityRow(MpgEncoder* e, uint32_t row, double, uint32_t) {
  RcMeasureActivityRows(e, static_cast<int32_t>(row), 1);
}

// `type` indexes the per-type tables: 0 for I, 1 for P, 2 for B. With q_scale_type at 1,
// RcMacroblockQuantLongGop takes its non-linear branch.
void SetPictureChoices(MpgCodingState* s, int type) {
  s->frame_pred_frame_dct = s->framePredFrameDct[type];
  s->intra_vlc_format = s->intraVlcFormat[type];
  s->alternate_scan = s->alternateScan[type];
  s->q_scale_type = 1;
}

// Steps common to the three workers from the picture structure on.
bool CodeRows(MpgEncoder* e, SliceCoder coder, uint32_t argument) {
  MpgCodingState* s = CurrentState(e);
  // A precision of 0 gives divisor 8 and rounding 4, 2 gives 2 and 1, and 3 gives 1 and 0.
  s->dcDivisor = 8 >> s->intra_dc_precision;
  s->dcRounding = s->dcDivisor / 2;
  s->picture_structure = 3;
  PutPictureCodingExtension(e);
  PutQuantMatrixExtension(e);
  PutUserData(e, 8);
  AlignBits(e);
  const int32_t rows = s->lumaRows / 16;
  const double sliceTarget = s->pictureTargetBits / rows;
  if (!SetupSliceThreads(e, rows)) return false;
  // Comes after the picture's fields are set, since the workers code from copies of this state and
  // would not see a later change.
  ShareStateWithWorkers(e);
  // The activities first, every row from the picture as loaded (the rows then reconstruct in place).
  if (s->rateControlOn) RunSlices(e, MeasureActivityRow, rows, 0.0, 0);
  RunSlices(e, coder, rows, sliceTarget, argument);
  std::vector<RcSliceResult> results(static_cast<size_t>(rows));
  bool fits = true;
  // Rows are joined by index, not in the order they finished. An overflowed row is still appended
  // and gathered; it only makes the picture report failure at the end.
  for (int32_t r = 0; r < rows; ++r) {
    const SliceBuffer* b = SliceBufferAt(e, r);
    if (b->overflow) fits = false;
    results[static_cast<size_t>(r)] = b->rc;
    AppendSliceBits(e, r);
  }
  // The order matters: the gathered mean quantiser and fullness are what RcUpdatePictureLongGop
  // stores, and both later calls need the bit count of the joined rows.
  RcGatherSlices(e, results.data(), rows);
  RcEndPictureLongGop(e);
  if (s->rateControlOn) RcUpdatePictureLongGop(e);
  return fits && !s->writer.overflow;
}

void CallAnchorHook(MpgEncoder* e, int32_t displayIndex) {
  const AnchorHook hook = gAnchorHook.load();
  if (hook) hook(gAnchorContext.load(), CurrentState(e), displayIndex);
}

}  // namespace

void SetAnchorHook(AnchorHook hook, void* context) {
  // The context is stored before the hook and CallAnchorHook loads them the other way round, so a
  // call that sees the new hook also sees its context.
  gAnchorContext.store(context);
  gAnchorHook.store(hook);
}

bool CodeIPicture(MpgEncoder* e, int32_t displayIndex) {
  MpgCodingState* s = CurrentState(e);
  RotateBeforeAnchor(s);
  s->picture_coding_type = 1;
  for (uint32_t& f : s->f_code) f = 15;
  SetPictureChoices(s, 0);
  // Needs picture_coding_type already set, because the target and the starting fullness are chosen
  // by it.
  if (s->rateControlOn) RcInitPictureLongGop(e);
  PutPictureHeader(e);
  const bool ok = CodeRows(e, CodeISlice, 0);
  // Done on failure as well, so the planes have rotated whatever CodeRows returned; only the hook
  // depends on success.
  RotateAfterAnchor(s);
  if (ok) CallAnchorHook(e, displayIndex);
  return ok;
}

bool CodePPicture(MpgEncoder* e, int32_t displayIndex) {
  MpgCodingState* s = CurrentState(e);
  RotateBeforeAnchor(s);
  s->picture_coding_type = 2;
  // Entry 0 of the motion table serves P pictures; B pictures count from entry 1.
  s->f_code[0] = static_cast<uint32_t>(s->motionTable[0].forwardFCode[0]);
  s->f_code[1] = static_cast<uint32_t>(s->motionTable[0].forwardFCode[1]);
  s->f_code[2] = s->f_code[3] = 15;
  SetPictureChoices(s, 1);
  if (s->rateControlOn) RcInitPictureLongGop(e);
  PutPictureHeader(e);
  s->quantiserScale = s->fixedQuant[1];
  const bool ok = CodeRows(e, CodePSlice, 0);
  RotateAfterAnchor(s);
  if (ok) CallAnchorHook(e, displayIndex);
  return ok;
}

bool CodeBPicture(MpgEncoder* e, int32_t) {
  MpgCodingState* s = CurrentState(e);
  s->bPictureIndex += 1;
  // Cycles through 1 .. anchorDistance - 1: a distance of 3 gives 1, 2, 1, 2. The index also goes
  // to the slice coder as its argument.
  if (s->bPictureIndex >= s->anchorDistance) s->bPictureIndex = 1;
  const int32_t entries = s->motionTableEntries;
  // An index past the table uses its last entry.
  const MotionTableEntry& m = s->motionTable[s->bPictureIndex < entries ? s->bPictureIndex : entries - 1];
  s->picture_coding_type = 3;
  s->f_code[0] = static_cast<uint32_t>(m.forwardFCode[0]);
  s->f_code[1] = static_cast<uint32_t>(m.forwardFCode[1]);
  s->f_code[2] = static_cast<uint32_t>(m.backwardFCode[0]);
  s->f_code[3] = static_cast<uint32_t>(m.backwardFCode[1]);
  SetPictureChoices(s, 2);
  PutPictureHeader(e);
  if (s->rateControlOn) RcInitPictureLongGop(e);
  return CodeRows(e, CodeBSlice, static_cast<uint32_t>(s->bPictureIndex));
}

bool CodeLongGopPicture(MpgEncoder* e, int32_t displayIndex, LongGopType type, int32_t gopStart) {
  // Done before any bits are written, so a failure here leaves the stream untouched.
  if (!EnsureRunLevelTables(e)) return false;
  MpgCodingState* s = CurrentState(e);
  s->displayIndex = displayIndex;
  switch (type) {
    case LongGopType::kP:
      return CodePPicture(e, displayIndex);
    case LongGopType::kB:
      return CodeBPicture(e, displayIndex);
    case LongGopType::kI: {
      const int32_t n = s->gopSize, m = s->anchorDistance;
      const bool first = displayIndex < n;
      if (first) {
        PutSequenceHeader(e);
        PutSequenceExtension(e);
        PutSequenceDisplayExtension(e);
      }
      // Anchors in the GOP, n / m rounded up. For n = 15 and m = 3 that is 5: one I, 4 P and 10 B
      // pictures.
      const int32_t k = (m - 1 + n) / m;
      RcInitGopLongGop(e, k - 1, n - k);
      PutGopHeader(e, static_cast<uint32_t>(gopStart), first ? 1u : 0u);
      s->closedGopAnchor = first ? displayIndex : -1;
      return CodeIPicture(e, displayIndex);
    }
  }
  return false;
}

}  // namespace mv::mpeg2
