/*
 * Parses H.264 sequence and picture parameter sets into structs and writes them back as NAL units.
 * Reading removes emulation prevention, walks the fields in coded order over one BitReader and
 * ends by requiring the stop bit; writing emits the same fields through a BitWriter, adds the
 * trailing bits and lets FinishNal add the header and escaping. Reader and writer form a pair: a
 * field added, moved or made conditional in one needs the same change in the other, or the fields
 * after it are misread. A PPS needs the chroma format of its SPS, which the caller passes in.
 */
#include "platform/paramsets/h264_sets.h"

#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/vui_common.h"

namespace mvps {

namespace {

bool IsHighProfile(uint32_t p) {
  // These profiles carry the chroma format, bit depth and scaling fields after the SPS id. A
  // profile wrongly in or out of the list would shift all the fields after that point.
  switch (p) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138:
    case 139: case 134: case 135:
      return true;
    default:
      return false;
  }
}

// Reads a value with an upper limit; past it the reader fails.
void ReadScalingList(BitReader& r, ScalingListCode* list, int size) {
  list->count = 0;
  // Both values start at 8. The deltas themselves are stored, not the resulting scales, so
  // WriteScalingList can repeat the code exactly.
  int last = 8, next = 8;
  for (int j = 0; j < size && !r.Failed(); ++j) {
    if (next != 0) {
      int32_t delta = r.SeRange(-128, 127);
      if (r.Failed()) break;  // a failed read's value is no delta
      list->delta[list->count++] = int8_t(delta);
      // Adding 256 keeps the sum positive before the modulo. A first delta of -8 gives (8 - 8 +
      // 256) % 256 = 0, which ends the reading with count 1; the remaining rounds take no bits.
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
}

void WriteScalingList(BitWriter& w, const ScalingListCode& list) {
  for (int i = 0; i < list.count; ++i) w.Se(list.delta[i]);
}

bool ValidScalingCode(const ScalingListCode& list, int size) {
  // The coded deltas must be exactly those a reader takes: it stops after a delta that makes nextScale 0.
  if (list.count == 0 || list.count > size) return false;
  int last = 8;
  for (int i = 0; i < list.count; ++i) {
    int next = (last + list.delta[i] + 256) % 256;
    // Deltas after this one would be taken by a reader as the next syntax fields. A list that
    // never reaches 0 must fill all its entries.
    if (next == 0) return i == list.count - 1;
    last = next;
  }
  return list.count == size;
}

void ReadHrd(BitReader& r, H264Hrd* h) {
  h->cpbCountMinus1 = r.UeMax(31);
  // Leaves before the loop, since a count above 31 would run past the 32 entries. The caller
  // learns of it from the reader's flag.
  if (r.Failed()) return;
  h->bitRateScale = uint8_t(r.Bits(4));
  h->cpbSizeScale = uint8_t(r.Bits(4));
  for (uint32_t i = 0; i <= h->cpbCountMinus1; ++i) {
    h->bitRateValueMinus1[i] = r.UeMax(0xFFFFFFFEu);
    h->cpbSizeValueMinus1[i] = r.UeMax(0xFFFFFFFEu);
    h->cbrFlag[i] = uint8_t(r.Bit());
  }
  h->initialCpbRemovalDelayLengthMinus1 = uint8_t(r.Bits(5));
  h->cpbRemovalDelayLengthMinus1 = uint8_t(r.Bits(5));
  h->dpbOutputDelayLengthMinus1 = uint8_t(r.Bits(5));
  h->timeOffsetLength = uint8_t(r.Bits(5));
}

void WriteHrd(BitWriter& w, const H264Hrd& h) {
  w.Ue(h.cpbCountMinus1);
  w.Bits(h.bitRateScale, 4);
  w.Bits(h.cpbSizeScale, 4);
  for (uint32_t i = 0; i <= h.cpbCountMinus1 && i < 32; ++i) {
    w.Ue(h.bitRateValueMinus1[i]);
    w.Ue(h.cpbSizeValueMinus1[i]);
    w.Bit(h.cbrFlag[i]);
  }
  w.Bits(h.initialCpbRemovalDelayLengthMinus1, 5);
  w.Bits(h.cpbRemovalDelayLengthMinus1, 5);
  w.Bits(h.dpbOutputDelayLengthMinus1, 5);
  w.Bits(h.timeOffsetLength, 5);
}

size_t FinishNal(uint8_t header, BitWriter& w, const std::vector<uint8_t>& rbsp, uint8_t* out, size_t capacity) {
  if (w.Failed() || capacity < 1) return 0;
  out[0] = header;
  // Only the bytes the writer used are escaped, not the whole scratch buffer. The header byte
  // stays outside, and a 0 from RbspToNal, meaning no room, is passed on instead of counted as a
  // one-byte unit.
  size_t n = RbspToNal(rbsp.data(), w.Bytes(), out + 1, capacity - 1);
  return n ? n + 1 : 0;
}

}  // namespace

bool H264Sps::HighProfile() const { return IsHighProfile(profileIdc); }

uint32_t H264Sps::Width() const {
  uint32_t w = (picWidthInMbsMinus1 + 1) * 16;
  uint32_t cropUnitX = 1;
  // Crop offsets count chroma samples: with 4:2:0 and 4:2:2 one step is two luma columns; with
  // 4:4:4, monochrome or separate planes it is one.
  if (!separateColourPlane && chromaFormatIdc != 0) cropUnitX = (chromaFormatIdc == 3) ? 1 : 2;
  uint64_t crop = uint64_t(cropLeft + cropRight) * cropUnitX;
  return crop < w ? uint32_t(w - crop) : 0;
}

uint32_t H264Sps::Height() const {
  // A map unit covers two macroblock rows when fields are allowed. With 68 units, frames only and
  // 4:2:0, the height is 68 x 16 = 1088; a cropBottom of 4 counts 2 lines each, which leaves 1080.
  uint32_t h = (picHeightInMapUnitsMinus1 + 1) * 16 * (frameMbsOnly ? 1 : 2);
  uint32_t cropUnitY = frameMbsOnly ? 1 : 2;
  if (!separateColourPlane && chromaFormatIdc != 0) cropUnitY *= (chromaFormatIdc == 1) ? 2 : 1;
  uint64_t crop = uint64_t(cropTop + cropBottom) * cropUnitY;
  return crop < h ? uint32_t(h - crop) : 0;
}

bool ParseH264Vui(BitReader& r, H264Vui* v) {
  ReadVuiLeadingFields(r, v);
  v->timingInfoPresent = r.Flag();
  if (v->timingInfoPresent) {
    v->numUnitsInTick = r.Bits(32);
    v->timeScale = r.Bits(32);
    v->fixedFrameRate = r.Flag();
  }
  v->nalHrdPresent = r.Flag();
  if (v->nalHrdPresent) ReadHrd(r, &v->nalHrd);
  v->vclHrdPresent = r.Flag();
  if (v->vclHrdPresent) ReadHrd(r, &v->vclHrd);
  // This flag is coded once for both HRD blocks, and only if at least one is present.
  if (v->nalHrdPresent || v->vclHrdPresent) v->lowDelayHrd = r.Flag();
  v->picStructPresent = r.Flag();
  v->bitstreamRestriction = r.Flag();
  if (v->bitstreamRestriction) {
    v->motionVectorsOverPicBoundaries = r.Flag();
    v->maxBytesPerPicDenom = r.UeMax(16);
    v->maxBitsPerMbDenom = r.UeMax(16);
    v->log2MaxMvLengthHorizontal = r.UeMax(16);
    v->log2MaxMvLengthVertical = r.UeMax(16);
    v->maxNumReorderFrames = r.UeMax(16);
    v->maxDecFrameBuffering = r.UeMax(16);
  }
  return !r.Failed();
}

void WriteH264Vui(BitWriter& w, const H264Vui& v) {
  WriteVuiLeadingFields(w, v);
  w.Bit(v.timingInfoPresent);
  if (v.timingInfoPresent) {
    w.Bits(v.numUnitsInTick, 32);
    w.Bits(v.timeScale, 32);
    w.Bit(v.fixedFrameRate);
  }
  w.Bit(v.nalHrdPresent);
  if (v.nalHrdPresent) WriteHrd(w, v.nalHrd);
  w.Bit(v.vclHrdPresent);
  if (v.vclHrdPresent) WriteHrd(w, v.vclHrd);
  if (v.nalHrdPresent || v.vclHrdPresent) w.Bit(v.lowDelayHrd);
  w.Bit(v.picStructPresent);
  w.Bit(v.bitstreamRestriction);
  if (v.bitstreamRestriction) {
    w.Bit(v.motionVectorsOverPicBoundaries);
    w.Ue(v.maxBytesPerPicDenom);
    w.Ue(v.maxBitsPerMbDenom);
    w.Ue(v.log2MaxMvLengthHorizontal);
    w.Ue(v.log2MaxMvLengthVertical);
    w.Ue(v.maxNumReorderFrames);
    w.Ue(v.maxDecFrameBuffering);
  }
}

bool ParseH264Sps(BitReader& r, H264Sps* s) {
  // The reader must stand just after the NAL header byte; ReadH264Sps and H264ColourDescriptionBit
  // both start it there.
  s->profileIdc = uint8_t(r.Bits(8));
  s->constraintFlags = uint8_t(r.Bits(8));
  s->levelIdc = uint8_t(r.Bits(8));
  s->spsId = r.UeMax(31);
  if (s->HighProfile()) {
    s->chromaFormatIdc = r.UeMax(3);
    if (s->chromaFormatIdc == 3) s->separateColourPlane = r.Flag();
    s->bitDepthLumaMinus8 = r.UeMax(6);
    s->bitDepthChromaMinus8 = r.UeMax(6);
    s->qpprimeYZeroTransformBypass = r.Flag();
    s->scalingMatrixPresent = r.Flag();
    if (s->scalingMatrixPresent) {
      // Six 4x4 lists of 16 entries come first, then 8x8 lists of 64: two normally, six for 4:4:4.
      int lists = s->chromaFormatIdc != 3 ? 8 : 12;
      for (int i = 0; i < lists && !r.Failed(); ++i) {
        s->scalingList[i].present = r.Flag();
        if (s->scalingList[i].present) ReadScalingList(r, &s->scalingList[i], i < 6 ? 16 : 64);
      }
    }
  }
  s->log2MaxFrameNumMinus4 = r.UeMax(12);
  s->picOrderCntType = r.UeMax(2);
  // An over-limit value is stored even though it fails the reader, so the branch below must not
  // act on it.
  if (r.Failed()) return false;
  if (s->picOrderCntType == 0) {
    s->log2MaxPocLsbMinus4 = r.UeMax(12);
  } else if (s->picOrderCntType == 1) {
    s->deltaPicOrderAlwaysZero = r.Flag();
    s->offsetForNonRefPic = r.Se();
    s->offsetForTopToBottomField = r.Se();
    s->numRefFramesInPocCycle = r.UeMax(255);
    // Tested before the resize, so the table never exceeds 255 entries.
    if (r.Failed()) return false;
    s->offsetForRefFrame.resize(s->numRefFramesInPocCycle);
    for (uint32_t i = 0; i < s->numRefFramesInPocCycle; ++i) s->offsetForRefFrame[i] = r.Se();
  }
  s->maxNumRefFrames = r.UeMax(16);
  s->gapsInFrameNumAllowed = r.Flag();
  // Level 6.2 allows 139264 macroblocks a picture: at most sqrt(8 x 139264) = 1055 either way.
  s->picWidthInMbsMinus1 = r.UeMax(1054);
  s->picHeightInMapUnitsMinus1 = r.UeMax(1054);
  s->frameMbsOnly = r.Flag();
  if (!s->frameMbsOnly) s->mbAdaptiveFrameField = r.Flag();
  s->direct8x8Inference = r.Flag();
  s->frameCropping = r.Flag();
  if (s->frameCropping) {
    s->cropLeft = r.UeMax(8192);
    s->cropRight = r.UeMax(8192);
    s->cropTop = r.UeMax(8192);
    s->cropBottom = r.UeMax(8192);
  }
  s->vuiPresent = r.Flag();
  if (r.Failed()) return false;
  if (s->vuiPresent && !ParseH264Vui(r, &s->vui)) return false;
  // The stop bit must follow.
  return !r.Failed() && r.Bits(1) == 1;
}

bool ReadH264Sps(const uint8_t* nal, size_t length, H264Sps* sps) {
  // Four bytes are the header, profile, constraint flags and level. On a false return after this
  // point the struct may be partly filled.
  if (!nal || length < 4 || H264NalType(nal[0]) != 7) return false;
  *sps = H264Sps();
  sps->nalHeader = nal[0];
  std::vector<uint8_t> rbsp = NalToRbsp(nal + 1, length - 1);
  BitReader r(rbsp.data(), rbsp.size());
  return ParseH264Sps(r, sps);
}

size_t WriteH264Sps(const H264Sps& s, uint8_t* out, size_t capacity) {
  if (!out || s.spsId > 31 || s.picOrderCntType > 2 || s.chromaFormatIdc > 3) return 0;
  // The count is written from one field and the entries from the vector, so the two have to agree.
  if (s.offsetForRefFrame.size() != s.numRefFramesInPocCycle && s.picOrderCntType == 1) return 0;
  // Scratch space for the RBSP. If it should run out, the writer's flag is set and FinishNal
  // returns 0.
  std::vector<uint8_t> rbsp(2048 + s.offsetForRefFrame.size() * 5);
  BitWriter w(rbsp.data(), rbsp.size());
  w.Bits(s.profileIdc, 8);
  w.Bits(s.constraintFlags, 8);
  w.Bits(s.levelIdc, 8);
  w.Ue(s.spsId);
  if (s.HighProfile()) {
    w.Ue(s.chromaFormatIdc);
    if (s.chromaFormatIdc == 3) w.Bit(s.separateColourPlane);
    w.Ue(s.bitDepthLumaMinus8);
    w.Ue(s.bitDepthChromaMinus8);
    w.Bit(s.qpprimeYZeroTransformBypass);
    w.Bit(s.scalingMatrixPresent);
    if (s.scalingMatrixPresent) {
      int lists = s.chromaFormatIdc != 3 ? 8 : 12;
      for (int i = 0; i < lists; ++i) {
        w.Bit(s.scalingList[i].present);
        if (!s.scalingList[i].present) continue;
        if (!ValidScalingCode(s.scalingList[i], i < 6 ? 16 : 64)) return 0;
        WriteScalingList(w, s.scalingList[i]);
      }
    }
  }
  w.Ue(s.log2MaxFrameNumMinus4);
  w.Ue(s.picOrderCntType);
  if (s.picOrderCntType == 0) {
    w.Ue(s.log2MaxPocLsbMinus4);
  } else if (s.picOrderCntType == 1) {
    w.Bit(s.deltaPicOrderAlwaysZero);
    w.Se(s.offsetForNonRefPic);
    w.Se(s.offsetForTopToBottomField);
    w.Ue(s.numRefFramesInPocCycle);
    for (int32_t o : s.offsetForRefFrame) w.Se(o);
  }
  w.Ue(s.maxNumRefFrames);
  w.Bit(s.gapsInFrameNumAllowed);
  w.Ue(s.picWidthInMbsMinus1);
  w.Ue(s.picHeightInMapUnitsMinus1);
  w.Bit(s.frameMbsOnly);
  if (!s.frameMbsOnly) w.Bit(s.mbAdaptiveFrameField);
  w.Bit(s.direct8x8Inference);
  w.Bit(s.frameCropping);
  if (s.frameCropping) {
    w.Ue(s.cropLeft);
    w.Ue(s.cropRight);
    w.Ue(s.cropTop);
    w.Ue(s.cropBottom);
  }
  w.Bit(s.vuiPresent);
  if (s.vuiPresent) {
    // WriteHrd codes the count as it is but stops after 32 entries, so a larger count would leave
    // the two out of step.
    if (s.vui.nalHrd.cpbCountMinus1 > 31 || s.vui.vclHrd.cpbCountMinus1 > 31) return 0;
    WriteH264Vui(w, s.vui);
  }
  w.TrailingBits();
  return FinishNal(s.nalHeader, w, rbsp, out, capacity);
}

std::vector<uint8_t> WriteH264Sps(const H264Sps& sps) {
  std::vector<uint8_t> out(4096 + sps.offsetForRefFrame.size() * 8);
  out.resize(WriteH264Sps(sps, out.data(), out.size()));
  return out;
}

bool ReadH264Pps(const uint8_t* nal, size_t length, H264Pps* p, uint32_t chromaFormatIdc) {
  if (!nal || length < 2 || H264NalType(nal[0]) != 8) return false;
  *p = H264Pps();
  p->nalHeader = nal[0];
  std::vector<uint8_t> rbsp = NalToRbsp(nal + 1, length - 1);
  BitReader r(rbsp.data(), rbsp.size());
  p->ppsId = r.UeMax(255);
  p->spsId = r.UeMax(31);
  p->entropyCodingMode = r.Flag();
  p->bottomFieldPicOrderInFramePresent = r.Flag();
  p->numSliceGroupsMinus1 = r.UeMax(7);
  // The group count limits the loops and arrays below, so it has to be valid first.
  if (r.Failed()) return false;
  if (p->numSliceGroupsMinus1 > 0) {
    p->sliceGroupMapType = r.UeMax(6);
    if (r.Failed()) return false;
    if (p->sliceGroupMapType == 0) {
      for (uint32_t i = 0; i <= p->numSliceGroupsMinus1; ++i) p->runLengthMinus1[i] = r.UeMax(139263);
    } else if (p->sliceGroupMapType == 2) {
      // One rectangle fewer than there are groups: the last group takes whatever the rectangles
      // leave.
      for (uint32_t i = 0; i < p->numSliceGroupsMinus1; ++i) {
        p->topLeft[i] = r.UeMax(139263);
        p->bottomRight[i] = r.UeMax(139263);
      }
    } else if (p->sliceGroupMapType >= 3 && p->sliceGroupMapType <= 5) {
      p->sliceGroupChangeDirection = r.Flag();
      p->sliceGroupChangeRateMinus1 = r.UeMax(139263);
    } else if (p->sliceGroupMapType == 6) {
      p->picSizeInMapUnitsMinus1 = r.UeMax(139263);
      if (r.Failed()) return false;
      // Finds the smallest width that can hold every group number: 5 groups need 3 bits, 2 groups
      // need 1.
      int bits = 0;
      while ((1u << bits) < p->numSliceGroupsMinus1 + 1) ++bits;
      // Checked before the resize, so a short unit cannot ask for a table larger than its
      // remaining bits could fill.
      if (uint64_t(p->picSizeInMapUnitsMinus1 + 1) * uint64_t(bits) > r.Left()) return false;
      p->sliceGroupId.resize(p->picSizeInMapUnitsMinus1 + 1);
      for (uint8_t& id : p->sliceGroupId) {
        id = uint8_t(r.Bits(bits));
        if (id > p->numSliceGroupsMinus1) r.Fail();
      }
    }
  }
  p->numRefIdxL0DefaultActiveMinus1 = r.UeMax(31);
  p->numRefIdxL1DefaultActiveMinus1 = r.UeMax(31);
  p->weightedPred = r.Flag();
  p->weightedBipredIdc = uint8_t(r.Bits(2));
  if (p->weightedBipredIdc > 2) r.Fail();
  // The lower limit is -74 and the value is relative to 26, so the initial QP runs from -48 to 51.
  p->picInitQpMinus26 = r.SeRange(-(26 + 6 * 8), 25);
  p->picInitQsMinus26 = r.SeRange(-26, 25);
  p->chromaQpIndexOffset = r.SeRange(-12, 12);
  p->deblockingFilterControlPresent = r.Flag();
  p->constrainedIntraPred = r.Flag();
  p->redundantPicCntPresent = r.Flag();
  if (r.Failed()) return false;
  // The fields below are optional, and no flag announces them; they are there only if data remains
  // before the stop bit. hasTail records it so that the writer keeps the same form.
  if (r.MoreRbspData()) {
    p->hasTail = true;
    p->transform8x8Mode = r.Flag();
    p->scalingMatrixPresent = r.Flag();
    if (p->scalingMatrixPresent) {
      // The 8x8 lists are coded only with the 8x8 transform: 6 lists without it, 8 with it, 12 for
      // 4:4:4. A wrong chromaFormatIdc therefore misplaces the fields after them.
      int lists = 6 + ((chromaFormatIdc != 3) ? 2 : 6) * (p->transform8x8Mode ? 1 : 0);
      for (int i = 0; i < lists && !r.Failed(); ++i) {
        p->scalingList[i].present = r.Flag();
        if (p->scalingList[i].present) ReadScalingList(r, &p->scalingList[i], i < 6 ? 16 : 64);
      }
    }
    p->secondChromaQpIndexOffset = r.SeRange(-12, 12);
  }
  return !r.Failed() && r.Bits(1) == 1;
}

size_t WriteH264Pps(const H264Pps& p, uint8_t* out, size_t capacity, uint32_t chromaFormatIdc) {
  if (!out || p.numSliceGroupsMinus1 > 7 || p.sliceGroupMapType > 6) return 0;
  std::vector<uint8_t> rbsp(1024 + p.sliceGroupId.size());
  BitWriter w(rbsp.data(), rbsp.size());
  w.Ue(p.ppsId);
  w.Ue(p.spsId);
  w.Bit(p.entropyCodingMode);
  w.Bit(p.bottomFieldPicOrderInFramePresent);
  w.Ue(p.numSliceGroupsMinus1);
  if (p.numSliceGroupsMinus1 > 0) {
    w.Ue(p.sliceGroupMapType);
    if (p.sliceGroupMapType == 0) {
      for (uint32_t i = 0; i <= p.numSliceGroupsMinus1; ++i) w.Ue(p.runLengthMinus1[i]);
    } else if (p.sliceGroupMapType == 2) {
      for (uint32_t i = 0; i < p.numSliceGroupsMinus1; ++i) {
        w.Ue(p.topLeft[i]);
        w.Ue(p.bottomRight[i]);
      }
    } else if (p.sliceGroupMapType >= 3 && p.sliceGroupMapType <= 5) {
      w.Bit(p.sliceGroupChangeDirection);
      w.Ue(p.sliceGroupChangeRateMinus1);
    } else if (p.sliceGroupMapType == 6) {
      if (p.sliceGroupId.size() != size_t(p.picSizeInMapUnitsMinus1) + 1) return 0;
      w.Ue(p.picSizeInMapUnitsMinus1);
      int bits = 0;
      while ((1u << bits) < p.numSliceGroupsMinus1 + 1) ++bits;
      for (uint8_t id : p.sliceGroupId) w.Bits(id, bits);
    }
  }
  w.Ue(p.numRefIdxL0DefaultActiveMinus1);
  w.Ue(p.numRefIdxL1DefaultActiveMinus1);
  w.Bit(p.weightedPred);
  w.Bits(p.weightedBipredIdc, 2);
  w.Se(p.picInitQpMinus26);
  w.Se(p.picInitQsMinus26);
  w.Se(p.chromaQpIndexOffset);
  w.Bit(p.deblockingFilterControlPresent);
  w.Bit(p.constrainedIntraPred);
  w.Bit(p.redundantPicCntPresent);
  // Without hasTail the transform, scaling and second chroma offset fields are dropped, whatever
  // they hold.
  if (p.hasTail) {
    w.Bit(p.transform8x8Mode);
    w.Bit(p.scalingMatrixPresent);
    if (p.scalingMatrixPresent) {
      int lists = 6 + ((chromaFormatIdc != 3) ? 2 : 6) * (p.transform8x8Mode ? 1 : 0);
      for (int i = 0; i < lists; ++i) {
        w.Bit(p.scalingList[i].present);
        if (!p.scalingList[i].present) continue;
        if (!ValidScalingCode(p.scalingList[i], i < 6 ? 16 : 64)) return 0;
        WriteScalingList(w, p.scalingList[i]);
      }
    }
    w.Se(p.secondChromaQpIndexOffset);
  }
  w.TrailingBits();
  return FinishNal(p.nalHeader, w, rbsp, out, capacity);
}

std::vector<uint8_t> WriteH264Pps(const H264Pps& pps, uint32_t chromaFormatIdc) {
  // Doubling leaves room for emulation prevention, which adds at most half again.
  std::vector<uint8_t> out(2048 + pps.sliceGroupId.size() * 2);
  out.resize(WriteH264Pps(pps, out.data(), out.size(), chromaFormatIdc));
  return out;
}

int64_t H264ColourDescriptionBit(const uint8_t* rbsp, size_t length) {
  if (!rbsp || length < 4) return -1;
  // Takes an RBSP that still has its NAL header byte. Parsing starts after it, so colourBit counts
  // from there and 8 is added: 100 becomes 108 from the start of rbsp.
  BitReader r(rbsp + 1, length - 1);
  H264Sps s;
  if (!ParseH264Sps(r, &s) || !s.vuiPresent || s.vui.colourBit < 0) return -1;
  return s.vui.colourBit + 8;
}

}  // namespace mvps
