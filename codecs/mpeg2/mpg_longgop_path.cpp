// The XDCAM long-GOP encode paths of CMPGCodec: host frames in display order, I, P and B pictures out in
// coded order, one picture per call.
//
// Display order is counted by arrival (frame numbers are not trusted: a gap or a repeat must not leave a
// picture waiting for a frame that never comes). With M = 3 the coded order is display 2, 0, 1, 5, 3, 4,
// ...; the two B pictures before each anchor are held until it has been coded, so output runs two calls
// behind the input. A call without data drains one held frame: the last one is coded as the anchor that
// closes the sequence (a P picture, or an I picture when it starts a GOP of its own), then the others as B
// pictures before it, so every frame is shown in its place. A restart (or a frame after a drain) starts a
// new sequence with its own count and sequence headers; frames still held from the old one are drained
// first, one per call, in the calls that the new sequence's first two frames leave empty.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "codecs/mpeg2/engine/bit_writer.h"
#include "codecs/mpeg2/engine/intra_picture.h"
#include "codecs/mpeg2/engine/long_gop_picture.h"
#include "codecs/mpeg2/engine/long_gop_rate_control.h"
#include "codecs/mpeg2/engine/mpg_encoder.h"
#include "codecs/mpeg2/engine/picture_loader.h"
#include "codecs/mpeg2/engine/slice_threads.h"
#include "codecs/mpeg2/mpg_codec.h"
#include "platform/log.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"

using namespace mv::mpeg2;

namespace {

constexpr uint32_t kYuv2 = 0x32767579;
constexpr int32_t kMaxDimension = 4096;

uint32_t SourceBytes(const DFRAME* f) {
  if (!f->data_length) return f->buffer_size;
  return std::min(f->data_length, f->buffer_size);
}

uint32_t PictureFlag(int32_t type) {
  return type == 0 ? MV_FRAME_PICTURE_I : type == 1 ? MV_FRAME_PICTURE_P : MV_FRAME_PICTURE_B;
}

// GOP position of display index d: I at 2, P at 5, 8, 11 and 14, B elsewhere.
int32_t TypeAt(int32_t p) {
  if (p == 2) return 0;
  if (p == 5 || p == 8 || p == 11 || p == 14) return 1;
  return 2;
}

}  // namespace

namespace {

// One load of a host picture into the coding planes, cut into bands of 16 lines (an even count, so the
// 4:2:0 line pairs stay whole) that the slice workers convert side by side.
struct PictureLoad {
  const uint8_t* bytes;
  size_t rowBytes;
  bool packed, chroma420;
  int32_t width, height;
  uint8_t* planes[3];
  int32_t lumaStride, chromaStride;
  std::atomic<bool> failed{false};
};

constexpr int32_t kLoadBandLines = 16;

void LoadBand(void* context, int32_t band) {
  auto* l = static_cast<PictureLoad*>(context);
  const int32_t first = band * kLoadBandLines;
  const int32_t lines = std::min(kLoadBandLines, l->height - first);
  if (lines <= 0) return;
  const uint8_t* src = l->bytes + static_cast<size_t>(first) * l->rowBytes;
  const int32_t chromaFirst = l->chroma420 ? first / 2 : first;
  uint8_t* const y = l->planes[0] + static_cast<ptrdiff_t>(first) * l->lumaStride;
  uint8_t* const cb = l->planes[1] + static_cast<ptrdiff_t>(chromaFirst) * l->chromaStride;
  uint8_t* const cr = l->planes[2] + static_cast<ptrdiff_t>(chromaFirst) * l->chromaStride;
  const auto rowBytes = static_cast<int32_t>(l->rowBytes);
  if (l->packed && !l->chroma420) {
    UyvyToPlanar422(src, rowBytes, y, cb, cr, l->width, lines, l->lumaStride, l->chromaStride);
  } else if (l->packed) {
    uint8_t* const band3[3] = {y, cb, cr};
    UyvyToPlanar420(src, rowBytes, band3, l->width, lines, l->lumaStride, l->chromaStride);
  } else {
    const PixconvPlanes to{{y, cb, cr}, {l->lumaStride, l->chromaStride, l->chromaStride}};
    if (cycbcr_RGB32_to_planar(to, l->chroma420 ? PixconvChroma::k420 : PixconvChroma::k422, src, l->width, lines,
                               rowBytes, GetMatrixBySize(l->width, l->height, 0)) != 0)
      l->failed.store(true, std::memory_order_relaxed);
  }
}

}  // namespace

bool CMPGCodec::LoadLongGopPicture(const uint8_t* bytes, size_t size, bool chroma420) {
  MpgCodingState* s = CurrentState(encoder_);
  const int32_t w = width_, h = height_;
  const bool packed = colour_space_ == kYuv2;
  const size_t rowBytes = static_cast<size_t>(w) * (packed ? 2 : 4);
  if (!bytes || size < rowBytes * static_cast<size_t>(h)) return false;
  PictureLoad load;
  load.bytes = bytes;
  load.rowBytes = rowBytes;
  load.packed = packed;
  load.chroma420 = chroma420;
  load.width = w;
  load.height = h;
  for (int c = 0; c < 3; ++c) load.planes[c] = s->current[c];
  load.lumaStride = s->lumaStride;
  load.chromaStride = s->chromaStride;
  const int32_t bands = (h + kLoadBandLines - 1) / kLoadBandLines;
  // The workers the picture's slices will run on load it too (a pool that cannot be had loads in turn).
  if (SetupSliceThreads(encoder_, s->lumaRows / 16)) {
    RunRowJobs(encoder_, LoadBand, &load, bands);
  } else {
    for (int32_t b = 0; b < bands; ++b) LoadBand(&load, b);
  }
  if (load.failed.load()) return false;
  if (chroma420) {
    PadPlanesToGrid420(s, s->current, w, h);
  } else {
    PadPlanesToGrid422(s, s->current, w, h);
  }
  return true;
}

void CMPGCodec::StartNewSequence() {
  for (HeldFrame& f : held_) {
    if (f.sequence == sequence_) f.lastAnchorGop = last_anchor_gop_;
  }
  ++sequence_;
  arrivals_ = 0;
  coded_count_ = 0;
  gop_start_index_ = 0;
  last_anchor_gop_ = -1;
  reinit_pending_ = true;
  drained_ = false;
}

int32_t CMPGCodec::NextToDrain(int32_t* type) {
  if (held_.empty()) return -1;
  uint32_t oldest = held_[0].sequence;
  for (const HeldFrame& f : held_) oldest = std::min(oldest, f.sequence);
  int32_t firstAnchored = -1, last = -1;
  for (size_t i = 0; i < held_.size(); ++i) {
    const HeldFrame& f = held_[i];
    if (f.sequence != oldest) continue;
    if (f.anchored && (firstAnchored < 0 || f.display < held_[static_cast<size_t>(firstAnchored)].display))
      firstAnchored = static_cast<int32_t>(i);
    if (last < 0 || f.display > held_[static_cast<size_t>(last)].display) last = static_cast<int32_t>(i);
  }
  // B pictures whose following anchor is coded go first, in display order.
  if (firstAnchored >= 0) {
    *type = 2;
    return firstAnchored;
  }
  const HeldFrame& a = held_[static_cast<size_t>(last)];
  const int32_t anchorGop = a.sequence == sequence_ ? last_anchor_gop_ : a.lastAnchorGop;
  *type = anchorGop == a.gopStart ? 1 : 0;
  return last;
}

uint32_t CMPGCodec::CodeLongGop(const PictureToCode& p, bool chroma420, DFRAME* destination) {
  MpgCodingState* s = CurrentState(encoder_);
  if (!LoadLongGopPicture(p.bytes, p.size, chroma420)) return kCodecFail;
  s->temporal_reference = static_cast<uint32_t>(p.temporalReference) & 1023u;
  if (!CodeLongGopPicture(encoder_, p.display, static_cast<LongGopType>(p.type), p.gopStart)) return kCodecFail;
  FinishPicture(encoder_);
  if (s->writer.overflow) return kCodecFail;
  destination->data_length = s->writer.bytesOut;
  s->writer.bytesOut = 0;
  destination->flags = (destination->flags & ~MV_FRAME_PICTURE_MASK) | PictureFlag(p.type);
  return 0;
}

uint32_t CMPGCodec::EncodeLongGop(DFRAME* source, DFRAME* destination, bool chroma420) {
  const int32_t w = width_, h = height_;
  if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) return kCodecFail;
  if (!destination->buffer || destination->buffer_size < 64) return kCodecFail;
  const uint32_t f = stream_fourcc_;
  const auto den = static_cast<uint32_t>(rate_denominator_);
  if (encoder_) {
    const MpgCodingState* s = CurrentState(encoder_);
    if (s->horizontal_size_value != w || s->vertical_size_value != h) {
      if (!held_.empty())
        ErrFmtOut(kKQLevelWarning, 0, 0, "WARNING(codecMpg): %s\n", "picture size changed: held frames dropped");
      DestroyEncoder();
    }
  }
  if (!encoder_ready_) {
    encoder_ = CreateMpgEncoder(f, static_cast<uint32_t>(h), static_cast<uint32_t>(w), bit_rate_, rate_numerator_, den);
    if (!encoder_) return kCodecFail;
    encoder_ready_ = 1;
    CurrentState(encoder_)->ownsBuffers = 1;
    RcInitSequenceLongGop(encoder_);
    held_.clear();
    arrivals_ = 0;
    coded_count_ = 0;
    gop_start_index_ = 0;
    last_anchor_gop_ = -1;
    reinit_pending_ = drained_ = false;
  }
  MpgCodingState* s = CurrentState(encoder_);
  SetBitArea(&s->writer, destination->buffer, destination->buffer_size);
  destination->data_length = 0;
  const bool hasData = source->data_length != 0;
  const int32_t n = std::max(s->gopSize, 1), m = std::max(s->anchorDistance, 1);

  auto reinitialise = [&]() -> bool {
    if (!reinit_pending_) return true;
    if (InitMpgEncoder(encoder_, f, static_cast<uint32_t>(h), static_cast<uint32_t>(w), bit_rate_, rate_numerator_,
                       den) != 0)
      return false;
    MpgCodingState* st = CurrentState(encoder_);
    BuildReciprocals(st->intraMatrix, st->intraReciprocals);
    BuildReciprocals(st->nonIntraMatrix, st->nonIntraReciprocals);
    BuildReciprocals(st->chromaIntraMatrix, st->chromaIntraReciprocals);
    BuildReciprocals(st->chromaNonIntraMatrix, st->chromaNonIntraReciprocals);
    st->ownsBuffers = 1;
    st->bPictureIndex = 0;
    RcInitSequenceLongGop(encoder_);
    reinit_pending_ = false;
    return true;
  };
  // The held frames shown before a coded anchor are its B pictures.
  auto markAnchored = [&](uint32_t sequence, int32_t display) {
    for (HeldFrame& other : held_) {
      if (other.sequence == sequence && other.display < display) other.anchored = true;
    }
  };
  // Codes held frame i (removing it) as `type`.
  auto codeHeld = [&](int32_t i, int32_t type) -> uint32_t {
    HeldFrame frame = std::move(held_[static_cast<size_t>(i)]);
    held_.erase(held_.begin() + i);
    if (frame.sequence == sequence_ && !reinitialise()) return kCodecFail;
    const PictureToCode p{frame.bytes.data(), frame.bytes.size(), frame.display, frame.temporalReference,
                          frame.gopStart, type};
    const uint32_t r = CodeLongGop(p, chroma420, destination);
    if (spare_bytes_.size() < 3) spare_bytes_.push_back(std::move(frame.bytes));
    if (type != 2) {
      if (frame.sequence == sequence_) last_anchor_gop_ = frame.gopStart;
      markAnchored(frame.sequence, frame.display);
    }
    return r;
  };

  if (!hasData) {
    int32_t type = 2;
    const int32_t i = NextToDrain(&type);
    uint32_t r = 0;
    if (i >= 0) {
      if (held_[static_cast<size_t>(i)].sequence == sequence_) drained_ = true;
      r = codeHeld(i, type);
    }
    if (held_.empty() && (source->flags2 & MV_FRAME2_END_OF_STREAM)) destination->flags2 |= MV_FRAME2_END_OF_STREAM;
    return r;
  }

  // A frame with data: it must hold a whole picture before anything is held or coded.
  const uint32_t bytes = SourceBytes(source);
  const size_t need = static_cast<size_t>(w) * static_cast<size_t>(h) * (colour_space_ == kYuv2 ? 2 : 4);
  if (!source->buffer || bytes < need) return kCodecFail;
  if ((source->flags2 & MV_FRAME2_RESTART) || drained_) {
    if (arrivals_ > 0 || drained_) StartNewSequence();
  }
  const int32_t d = arrivals_++;
  const int32_t p = d % n;
  if (p == 0) gop_start_index_ = d;
  const int32_t type = TypeAt(p);
  const int32_t tr = d - gop_start_index_;

  // Frames of an older sequence go first, one per call.
  bool older = false;
  for (const HeldFrame& frame : held_) older = older || frame.sequence != sequence_;
  const int32_t c = static_cast<int32_t>(coded_count_);
  const int32_t due = c - 1 + (c % m == 0 ? m : 0);
  uint32_t result = 0;
  bool holdSource = true;
  if (older) {
    int32_t t = 2;
    const int32_t i = NextToDrain(&t);
    result = codeHeld(i, t);
  } else if (d == due) {
    if (!reinitialise()) return kCodecFail;
    const PictureToCode pc{source->buffer, bytes, d, tr, gop_start_index_, type};
    result = CodeLongGop(pc, chroma420, destination);
    if (type != 2) {
      last_anchor_gop_ = gop_start_index_;
      markAnchored(sequence_, d);
    }
    ++coded_count_;
    holdSource = false;
  } else {
    for (size_t i = 0; i < held_.size(); ++i) {
      if (held_[i].display == due) {
        result = codeHeld(static_cast<int32_t>(i), held_[i].type);
        ++coded_count_;
        break;
      }
    }
  }
  if (holdSource) {
    HeldFrame frame;
    if (!spare_bytes_.empty()) {
      frame.bytes = std::move(spare_bytes_.back());
      spare_bytes_.pop_back();
    }
    frame.bytes.assign(source->buffer, source->buffer + bytes);
    frame.display = d;
    frame.temporalReference = tr;
    frame.gopStart = gop_start_index_;
    frame.type = type;
    frame.sequence = sequence_;
    held_.push_back(std::move(frame));
  }
  return result;
}
