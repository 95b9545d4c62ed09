/*
 * Builds, configures and tears down an encoder record with its coding state, picture planes and
 * code tables. CreateMpgEncoder allocates a zeroed record and state, lets InitMpgEncoder derive
 * the format from the FOURCC and frame rate, and only then allocates the planes, whose sizes
 * depend on that format. A failure at any step goes through DestroyMpgEncoder, which therefore has
 * to cope with a half-built record. Allocation here passes through MpgAlloc, which can be told to
 * fail after a given count.
 */
#include "codecs/mpeg2/engine/mpg_encoder.h"

#include <cstring>
#include <new>

#include "codecs/mpeg2/engine/coefficient_coding.h"
#include "codecs/mpeg2/engine/format_setup.h"
#include "codecs/mpeg2/engine/mpg_fourcc.h"
#include "codecs/mpeg2/engine/slice_threads.h"
#include "platform/memory.h"

namespace mv::mpeg2 {

// DestroyMpgEncoder lowers this only for a record whose countedOpen is set; CreateMpgEncoder does
// not raise it.
std::atomic<int32_t> openEncoderCount{0};

namespace {

// Allocations still allowed before MpgAlloc returns null; -1 means no limit.
std::atomic<int> gAllocationsLeft{-1};

constexpr size_t kScratchBytes = 4096;

int32_t RoundUp16(int32_t v) { return (v + 15) & ~15; }

}  // namespace

void* MpgAlloc(size_t bytes) {
  int left = gAllocationsLeft.load(std::memory_order_relaxed);
  // A failed exchange reloads `left`, so concurrent callers each use up one allocation. After a
  // count of 2, two calls go through and the third returns null; the counter then stays at 0 and
  // later calls fail too until it is set again.
  while (left >= 0) {
    if (left == 0) return nullptr;
    if (gAllocationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) break;
  }
  return KQAlloc(bytes);
}

void MpgFree(void* p) { KQFree(p); }

void MpgFailAllocationsAfter(int count) { gAllocationsLeft.store(count < 0 ? -1 : count); }

// Every matrix entry must be non-zero. The reciprocals are a snapshot (16 becomes 0.0625), so a
// matrix changed later needs them built again.
void BuildReciprocals(const int16_t* matrix, float* reciprocals) {
  for (int k = 0; k < 64; ++k) reciprocals[k] = 1.0f / static_cast<float>(matrix[k]);
}

// Returns 0 on success and 0xFFFFFFFF for an unknown frame rate or a failed format setup. The
// order is fixed: the setup fills in the format, the FOURCC switch then overrides parts of it, and
// the macroblock dimensions come last because they depend on progressive_sequence.
uint32_t InitMpgEncoder(MpgEncoder* e, uint32_t fourcc, uint32_t height, uint32_t width, uint32_t bitRate,
                        uint32_t rateNumerator, uint32_t rateDenominator) {
  MpgFrameRateRow row;
  // Checked before the state is touched, so an unsupported rate leaves it unchanged.
  if (!LookUpFrameRate(rateNumerator, rateDenominator, &row)) return 0xFFFFFFFFu;
  MpgCodingState* s = CurrentState(e);
  s->horizontal_size_value = static_cast<int32_t>(width);
  s->display_horizontal_size = width;
  s->vertical_size_value = static_cast<int32_t>(height);
  s->display_vertical_size = height;
  s->bitRate = static_cast<double>(bitRate);
  s->fourcc = fourcc;

  bool ok = false;
  switch (SetupForFourcc(fourcc)) {
    case MpgSetup::kLongGop422: ok = SetupLongGop422Format(e, 0, rateNumerator, rateDenominator, fourcc); break;
    case MpgSetup::kLongGop420: ok = SetupLongGop420Format(e, 0, rateNumerator, rateDenominator, fourcc); break;
    case MpgSetup::kImx: ok = SetupImxFormat(e, 0, rateNumerator, rateDenominator); break;
    case MpgSetup::kDefault: ok = SetupDefaultFormat(e, 0, rateNumerator, rateDenominator); break;
  }
  if (!ok) return 0xFFFFFFFFu;

  // Interlaced material coded as whole frames, top field first: picture_structure 3 is a frame
  // picture.
  auto interlacedFrames = [s] {
    s->progressive_sequence = 0;
    s->progressive_frame = 0;
    s->top_field_first = 1;
    s->picture_structure = 3;
    s->fieldPictures = 0;
  };
  switch (fourcc) {
    // These two add the interlaced settings and then fall through to the values shared with the
    // rest of their family. The same pattern follows for the 4:2:0 codes.
    case kFccXd5b: case kFccXd5c:
      interlacedFrames();
      [[fallthrough]];
    case kFccXd59: case kFccXd5a: case kFccXd5d: case kFccXd5e: case kFccXd5f:
      // chroma_format 2 is 4:2:2 and 1 is 4:2:0; AllocPictureBuffers sizes the chroma planes by
      // it.
      s->chroma_format = 2;
      s->profile = 8;
      s->level = 2;
      s->vbv_buffer_size = 1088;
      s->rateControlOn = 1;
      break;
    case kFccXdvb: case kFccXdvc:
      interlacedFrames();
      [[fallthrough]];
    case kFccXdv9: case kFccXdva: case kFccXdvd: case kFccXdve: case kFccXdvf:
      s->chroma_format = 1;
      s->profile = 4;
      s->level = 4;
      break;
    case kFccMx3n: case kFccMx3p: case kFccMx4n: case kFccMx4p: case kFccMx5n: case kFccMx5p: case kFccAVmp:
      s->low_delay = 0;
      break;
    default:
      break;
  }
  // A progressive frame allows only frame prediction and frame DCT (frame_pred_frame_dct 1); the long-GOP
  // per-type choices follow the picture structure the FOURCC ended with.
  const MpgSetup setup = SetupForFourcc(fourcc);
  if (setup == MpgSetup::kLongGop422 || setup == MpgSetup::kLongGop420) {
    s->frame_pred_frame_dct = s->progressive_frame ? 1 : 0;
    // The picture workers copy their choice from this table for each picture, so setting
    // frame_pred_frame_dct alone would not last.
    for (uint32_t& v : s->framePredFrameDct) v = s->frame_pred_frame_dct;
  }
  s->mbWidth = (static_cast<int32_t>(width) + 15) / 16;
  // An interlaced sequence codes whole field pairs of macroblock rows (mb_height of ISO/IEC 13818-2 6.3.3).
  s->mbHeight = s->progressive_sequence ? (static_cast<int32_t>(height) + 15) / 16
                                        : 2 * ((static_cast<int32_t>(height) + 31) / 32);
  // The coded size is the picture padded to whole macroblocks. A height of 720 gives 45 rows (720
  // lines) when progressive but 46 rows (736 lines) when interlaced; 1080 gives 68 rows (1088
  // lines) either way.
  s->codedWidth = s->mbWidth * 16;
  s->codedHeight = s->mbHeight * 16;
  return 0;
}

// Needs the dimensions, chroma format and matrices from InitMpgEncoder. On false some buffers may
// already be allocated; they stay in the state for the caller to release.
bool AllocPictureBuffers(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  const size_t mbs = static_cast<size_t>(s->mbWidth) * static_cast<size_t>(s->mbHeight);
  e->mbInfo = static_cast<MpgMacroblockInfo*>(MpgAlloc(mbs * sizeof(MpgMacroblockInfo)));
  ResetBitWriter(&s->writer);
  s->lumaStride = RoundUp16(s->horizontal_size_value);
  // Half the luma stride, again rounded to 16: a stride of 720 gives 368, not 360.
  s->chromaStride = RoundUp16(s->lumaStride / 2);
  s->lumaRows = s->mbHeight * 16;
  s->chromaRows = RoundUp16(s->chroma_format == 1 ? s->lumaRows / 2 : s->lumaRows);
  s->auxSize = 2u * static_cast<uint32_t>(s->lumaRows) * static_cast<uint32_t>(s->lumaStride);
  const size_t lumaBytes = static_cast<size_t>(s->lumaRows) * static_cast<size_t>(s->lumaStride);
  const size_t chromaBytes = static_cast<size_t>(s->chromaRows) * static_cast<size_t>(s->chromaStride);
  bool ok = e->mbInfo != nullptr;
  // The loop goes on after a failure, so each pointer ends up either valid or null. The aux planes
  // are not allocated here.
  for (uint8_t** planes : {s->fwdRef, s->bwdRef, s->current}) {
    planes[0] = static_cast<uint8_t*>(MpgAlloc(lumaBytes));
    planes[1] = static_cast<uint8_t*>(MpgAlloc(chromaBytes));
    planes[2] = static_cast<uint8_t*>(MpgAlloc(chromaBytes));
    ok = ok && planes[0] && planes[1] && planes[2];
  }
  BuildReciprocals(s->intraMatrix, s->intraReciprocals);
  BuildReciprocals(s->nonIntraMatrix, s->nonIntraReciprocals);
  BuildReciprocals(s->chromaIntraMatrix, s->chromaIntraReciprocals);
  BuildReciprocals(s->chromaNonIntraMatrix, s->chromaNonIntraReciprocals);
  return ok;
}

void FreePictureBuffers(MpgEncoder* e) {
  MpgCodingState* s = CurrentState(e);
  if (s->ownsBuffers == 1) {
    // The picture workers swap pointers only among the three references and among the three aux
    // sets, so going through all six frees each plane once, however far they have rotated.
    for (uint8_t** planes : {s->fwdRef, s->bwdRef, s->current, s->auxA, s->auxB, s->auxC}) {
      for (int c = 0; c < 3; ++c) {
        MpgFree(planes[c]);
        planes[c] = nullptr;
      }
    }
    MpgFree(e->mbInfo);
    e->mbInfo = nullptr;
    s->ownsBuffers = 0;
  }
  // The motion table is released whether or not the state owns its planes.
  MpgFree(s->motionTable);
  s->motionTable = nullptr;
  s->motionTableEntries = 0;
}

MpgEncoder* CreateMpgEncoder(uint32_t fourcc, uint32_t height, uint32_t width, uint32_t bitRate,
                             uint32_t rateNumerator, uint32_t rateDenominator) {
  MpgFrameRateRow row;
  // Rejects an unsupported rate before anything is allocated; InitMpgEncoder looks it up again for
  // its own use.
  if (!LookUpFrameRate(rateNumerator, rateDenominator, &row)) return nullptr;
  void* record = MpgAlloc(sizeof(MpgEncoder));
  if (!record) return nullptr;
  std::memset(record, 0, sizeof(MpgEncoder));
  auto* e = new (record) MpgEncoder();
  e->stateIndex = 0;
  e->states = static_cast<MpgCodingState*>(MpgAlloc(sizeof(MpgCodingState)));
  e->scratchA = static_cast<uint8_t*>(MpgAlloc(kScratchBytes));
  e->scratchB = static_cast<uint8_t*>(MpgAlloc(kScratchBytes));
  bool ok = e->states && e->scratchA && e->scratchB;
  if (e->states) {
    // Zeroing makes the plane and table pointers null and ownsBuffers 0, which the clean-up relies
    // on if a later step fails. Only the writer is constructed, in place on the cleared memory.
    std::memset(static_cast<void*>(e->states), 0, sizeof(MpgCodingState));
    new (&e->states->writer) MpgBitWriter();
  }
  if (e->scratchA) std::memset(e->scratchA, 0, kScratchBytes);
  if (e->scratchB) std::memset(e->scratchB, 0, kScratchBytes);
  ok = ok && InitMpgEncoder(e, fourcc, height, width, bitRate, rateNumerator, rateDenominator) == 0;
  if (ok) {
    ok = AllocPictureBuffers(e);
    // The planes belong to this state from here on, so a failure here or a later destruction frees them.
    e->states->ownsBuffers = 1;
  }
  // One exit for every failure after the record exists, whichever allocations succeeded.
  if (!ok) {
    DestroyMpgEncoder(e);
    return nullptr;
  }
  return e;
}

// Tables are built on first use and kept until the encoder is destroyed. One that could not be
// built stays null, so the next call tries again.
bool EnsureRunLevelTables(MpgEncoder* e) {
  if (!e->codeTableA) BuildRunLevelTable(kDctCoefficientsTableZero, &e->codeTableA);
  if (!e->codeTableB) BuildRunLevelTable(kDctCoefficientsTableOne, &e->codeTableB);
  return e->codeTableA && e->codeTableB;
}

void DestroyMpgEncoder(MpgEncoder* e) {
  if (!e) return;
  // The workers go first, before the tables and state they code from are released.
  DestroySliceThreads(e);
  if (e->countedOpen) {
    // Cleared with the decrement so that one encoder is counted down once.
    e->countedOpen = 0;
    openEncoderCount.fetch_sub(1);
  }
  FreeRunLevelTable(e->codeTableA);
  FreeRunLevelTable(e->codeTableB);
  e->codeTableA = e->codeTableB = nullptr;
  if (e->states) {
    // Has to precede freeing the states, where the plane pointers are kept. It also nulls mbInfo
    // when it frees it, so the later call does not free it twice.
    FreePictureBuffers(e);
    MpgFree(e->states);
  }
  MpgFree(e->mbInfo);  // only set here when the state never came to own it
  MpgFree(e->scratchA);
  MpgFree(e->scratchB);
  // The record was constructed in place on memory from MpgAlloc, so it is destroyed explicitly and
  // returned through MpgFree instead of delete.
  e->~MpgEncoder();
  std::memset(static_cast<void*>(e), 0, sizeof(MpgEncoder));
  MpgFree(e);
}

}  // namespace mv::mpeg2
