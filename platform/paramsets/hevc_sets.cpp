/*
 * Reads HEVC video, sequence and picture parameter sets from NAL units into records and writes
 * them back. Each reader unpacks the payload to an RBSP, keeps those bytes in the record, and
 * decodes or merely range-checks the syntax. For the VPS and SPS it also notes the bit positions
 * where a writer must stop encoding from fields and start copying stored bits. Those two writers
 * therefore need a record filled by a successful read, and edits reach the output only in the
 * re-encoded stretches. The PPS writer repeats its stored RBSP whole.
 */
#include "platform/paramsets/hevc_sets.h"

#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/vui_common.h"

namespace mvps {

namespace {

// Takes 88 bits: 2 + 1 + 5 + 32 and then 48 constraint bits, which end up in the low 48 bits of
// `constraint` with the first coded one at bit 47. SetSourceFlags relies on that layout.
void ReadProfile(BitReader& r, HevcProfile* p) {
  p->profileSpace = uint8_t(r.Bits(2));
  p->tier = uint8_t(r.Bits(1));
  p->profileIdc = uint8_t(r.Bits(5));
  p->compatibility = r.Bits(32);
  // Two statements, because the operands of | may be evaluated in either order and the 16 high
  // bits must be read first. With hi = 0x9000 and lo = 0 the result is 0x900000000000.
  uint64_t hi = r.Bits(16);
  uint64_t lo = r.Bits(32);
  p->constraint = (hi << 32) | lo;
}

void WriteProfile(BitWriter& w, const HevcProfile& p) {
  w.Bits(p.profileSpace, 2);
  w.Bits(p.tier, 1);
  w.Bits(p.profileIdc, 5);
  w.Bits(p.compatibility, 32);
  w.Bits(uint32_t(p.constraint >> 32) & 0xFFFF, 16);
  w.Bits(uint32_t(p.constraint), 32);
}

// The present flags of every sub-layer come before the data of the first one, hence two loops.
// Callers refuse maxSubLayersMinus1 above 6 beforehand, since it bounds the array indexes here.
void ReadPtl(BitReader& r, HevcPtl* p, uint32_t maxSubLayersMinus1) {
  ReadProfile(r, &p->general);
  p->levelIdc = uint8_t(r.Bits(8));
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    p->subProfilePresent[i] = uint8_t(r.Bit());
    p->subLevelPresent[i] = uint8_t(r.Bit());
  }
  // Once there is any sub-layer, the flag pairs are padded to eight. With maxSubLayersMinus1 = 2,
  // two pairs are read and six skipped, 16 bits in all; with 0 there is no padding.
  if (maxSubLayersMinus1 > 0)
    for (uint32_t i = maxSubLayersMinus1; i < 8; ++i) r.Skip(2);
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    if (p->subProfilePresent[i]) ReadProfile(r, &p->sub[i]);
    if (p->subLevelPresent[i]) p->subLevelIdc[i] = uint8_t(r.Bits(8));
  }
}

// Must mirror ReadPtl bit for bit in order and width. The present flags select what is written, so
// setting one on a record means filling the matching sub-layer entry too.
void WritePtl(BitWriter& w, const HevcPtl& p, uint32_t maxSubLayersMinus1) {
  WriteProfile(w, p.general);
  w.Bits(p.levelIdc, 8);
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    w.Bit(p.subProfilePresent[i]);
    w.Bit(p.subLevelPresent[i]);
  }
  if (maxSubLayersMinus1 > 0)
    for (uint32_t i = maxSubLayersMinus1; i < 8; ++i) w.Bits(0, 2);
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    if (p.subProfilePresent[i]) WriteProfile(w, p.sub[i]);
    if (p.subLevelPresent[i]) w.Bits(p.subLevelIdc[i], 8);
  }
}

// Moves the reader past one sub-layer's buffer entries; the calls matter for their range checks
// and the advance, not for their values. Sub-picture parameters double the two Exp-Golomb values
// per entry to four, and a one-bit CBR flag closes each.
void ReadSubLayerHrd(BitReader& r, uint32_t cpbCount, bool subPic) {
  for (uint32_t i = 0; i < cpbCount && !r.Failed(); ++i) {
    r.UeMax(0xFFFFFFFEu);
    r.UeMax(0xFFFFFFFEu);
    if (subPic) {
      r.UeMax(0xFFFFFFFEu);
      r.UeMax(0xFFFFFFFEu);
    }
    r.Skip(1);
  }
}

// E.2.2; only checked and skipped (nothing here rewrites HRD parameters).
void ReadHevcHrd(BitReader& r, bool commonInfPresent, uint32_t maxSubLayersMinus1) {
  bool nal = false, vcl = false, subPic = false;
  if (commonInfPresent) {
    nal = r.Flag();
    vcl = r.Flag();
    if (nal || vcl) {
      subPic = r.Flag();
      // Tick divisor, removal delay increment length, SEI flag and output delay length, 19 bits.
      // The scales follow, then the sub-picture size scale, then three 5-bit delay lengths, so the
      // sub-picture parts cannot be merged into one skip.
      if (subPic) r.Skip(8 + 5 + 1 + 5);
      r.Skip(4 + 4);
      if (subPic) r.Skip(4);
      r.Skip(5 + 5 + 5);
    }
  }
  for (uint32_t i = 0; i <= maxSubLayersMinus1 && !r.Failed(); ++i) {
    bool general = r.Flag();
    // A fixed general picture rate implies a fixed rate within the sequence, so the second flag is
    // coded only when the first is 0.
    bool withinCvs = true;
    if (!general) withinCvs = r.Flag();
    bool lowDelay = false;
    if (withinCvs) r.UeMax(2047);
    else lowDelay = r.Flag();
    // The buffer count is not coded for low delay and stays 1. Otherwise it is the coded value
    // plus one, 1 to 32.
    uint32_t cpbCount = 1;
    if (!lowDelay) cpbCount = r.UeMax(31) + 1;
    // The count is meaningless after a failed read, so it must not drive the loops below.
    if (r.Failed()) return;
    if (nal) ReadSubLayerHrd(r, cpbCount, subPic);
    if (vcl) ReadSubLayerHrd(r, cpbCount, subPic);
  }
}

// Checks scaling lists and moves past them without keeping any value. A list either refers to an
// earlier one of its size, or carries its own coefficients.
void ReadScalingListData(BitReader& r) {
  for (int sizeId = 0; sizeId < 4 && !r.Failed(); ++sizeId) {
    // The largest size codes only matrices 0 and 3, so its reference delta is limited to matrixId
    // / 3, that is 0 or 1. For matrix 0 the delta can only be 0.
    for (int matrixId = 0; matrixId < 6; matrixId += (sizeId == 3) ? 3 : 1) {
      bool predMode = r.Flag();
      if (!predMode) {
        r.UeMax(uint32_t(sizeId == 3 ? matrixId / 3 : matrixId));
      } else {
        // Sizes 0 to 3 give 16, 64, 256 and 1024, capped to 64 because larger matrices are coded
        // as an upsampled 8x8 list. Those larger two have a separate DC value ahead of the list.
        int coefNum = 1 << (4 + (sizeId << 1));
        if (coefNum > 64) coefNum = 64;
        if (sizeId > 1) r.SeRange(-7, 247);
        for (int i = 0; i < coefNum && !r.Failed(); ++i) r.SeRange(-128, 127);
      }
    }
  }
}

// 7.3.7; returns NumDeltaPocs of the set, or -1 on an error. `numDeltaPocs` holds those of the sets
// before it.
int ReadShortTermRps(BitReader& r, uint32_t idx, const std::vector<int>& numDeltaPocs) {
  // Set 0 has nothing before it to predict from, so its flag is not coded. This also keeps idx - 1
  // below from wrapping.
  bool interPred = false;
  if (idx != 0) interPred = r.Flag();
  if (interPred) {
    // In the SPS the reference is always the previous set (delta_idx_minus1 is a slice-header field).
    r.Skip(1);
    r.UeMax(32767);
    int ref = numDeltaPocs[idx - 1];
    int count = 0;
    // Runs ref + 1 times, because the reference set's own picture is a candidate besides its
    // deltas. The second flag is coded only for an unused entry, and the entry is dropped only if
    // both are 0. With ref = 2 and flags 1, 01, 00 the count is 2.
    for (int j = 0; j <= ref && !r.Failed(); ++j) {
      bool used = r.Flag();
      bool useDelta = true;
      if (!used) useDelta = r.Flag();
      if (used || useDelta) ++count;
    }
    // The count becomes the loop bound for the next predicted set, so the cap keeps that loop to
    // 17 rounds.
    if (count > 16) return -1;
    return r.Failed() ? -1 : count;
  }
  uint32_t neg = r.UeMax(16);
  uint32_t pos = r.UeMax(16);
  // Each count may be 16 alone, but the set holds 16 in total: 10 and 7 pass their own checks and
  // are refused here.
  if (r.Failed() || neg + pos > 16) return -1;
  for (uint32_t i = 0; i < neg + pos && !r.Failed(); ++i) {
    r.UeMax(32767);
    r.Skip(1);
  }
  return r.Failed() ? -1 : int(neg + pos);
}

// Decodes the VUI into fields except for the HRD part, for which only the bit range in the RBSP is
// recorded. WriteVui later copies that range. Without an HRD, `hrdStart` and `hrdEnd` are left
// untouched.
void ReadVui(BitReader& r, HevcVui* v, uint32_t maxSubLayersMinus1, uint64_t* hrdStart, uint64_t* hrdEnd) {
  ReadVuiLeadingFields(r, v);
  v->neutralChromaIndication = r.Flag();
  v->fieldSeq = r.Flag();
  v->frameFieldInfoPresent = r.Flag();
  v->defaultDisplayWindow = r.Flag();
  if (v->defaultDisplayWindow) {
    v->defDispLeft = r.UeMax(16888);
    v->defDispRight = r.UeMax(16888);
    v->defDispTop = r.UeMax(16888);
    v->defDispBottom = r.UeMax(16888);
  }
  v->timingInfoPresent = r.Flag();
  if (v->timingInfoPresent) {
    v->numUnitsInTick = r.Bits(32);
    v->timeScale = r.Bits(32);
    v->pocProportionalToTiming = r.Flag();
    if (v->pocProportionalToTiming) v->numTicksPocDiffOneMinus1 = r.UeMax(0xFFFFFFFEu);
    v->hrdPresent = r.Flag();
    if (v->hrdPresent) {
      *hrdStart = r.Position();
      ReadHevcHrd(r, true, maxSubLayersMinus1);
      *hrdEnd = r.Position();
    }
  }
  v->bitstreamRestriction = r.Flag();
  if (v->bitstreamRestriction) {
    v->tilesFixedStructure = r.Flag();
    v->motionVectorsOverPicBoundaries = r.Flag();
    v->restrictedRefPicLists = r.Flag();
    v->minSpatialSegmentationIdc = r.UeMax(4095);
    v->maxBytesPerPicDenom = r.UeMax(16);
    v->maxBitsPerMinCuDenom = r.UeMax(16);
    v->log2MaxMvLengthHorizontal = r.UeMax(15);
    v->log2MaxMvLengthVertical = r.UeMax(15);
  }
}

// Mirrors ReadVui field by field. `sps` supplies the stored RBSP and the HRD range. On false, part
// of the VUI is already in `w`, so the caller must drop the output.
bool WriteVui(BitWriter& w, const HevcVui& v, const HevcSps& sps) {
  WriteVuiLeadingFields(w, v);
  w.Bit(v.neutralChromaIndication);
  w.Bit(v.fieldSeq);
  w.Bit(v.frameFieldInfoPresent);
  w.Bit(v.defaultDisplayWindow);
  if (v.defaultDisplayWindow) {
    w.Ue(v.defDispLeft);
    w.Ue(v.defDispRight);
    w.Ue(v.defDispTop);
    w.Ue(v.defDispBottom);
  }
  w.Bit(v.timingInfoPresent);
  if (v.timingInfoPresent) {
    w.Bits(v.numUnitsInTick, 32);
    w.Bits(v.timeScale, 32);
    w.Bit(v.pocProportionalToTiming);
    if (v.pocProportionalToTiming) w.Ue(v.numTicksPocDiffOneMinus1);
    w.Bit(v.hrdPresent);
    if (v.hrdPresent) {
      // HRD parameters have no decoded form, so hrdPresent can be honoured only with a non-empty
      // range that lies within the stored bytes.
      if (sps.hrdEnd <= sps.hrdStart || sps.hrdEnd > uint64_t(sps.rbsp.size()) * 8) return false;
      w.CopyBits(sps.rbsp.data(), sps.hrdStart, sps.hrdEnd - sps.hrdStart);
    }
  }
  w.Bit(v.bitstreamRestriction);
  if (v.bitstreamRestriction) {
    w.Bit(v.tilesFixedStructure);
    w.Bit(v.motionVectorsOverPicBoundaries);
    w.Bit(v.restrictedRefPicLists);
    w.Ue(v.minSpatialSegmentationIdc);
    w.Ue(v.maxBytesPerPicDenom);
    w.Ue(v.maxBitsPerMinCuDenom);
    w.Ue(v.log2MaxMvLengthHorizontal);
    w.Ue(v.log2MaxMvLengthVertical);
  }
  return true;
}

// The bit position of the RBSP's stop bit (its last 1 bit), or -1 when there is none.
int64_t StopBit(const std::vector<uint8_t>& rbsp) {
  // Zero bytes at the end are passed over first, then the lowest 1 bit of the last non-zero byte
  // is found. For 0x12 0x28 0x00, n is 2 and trailing is 3, giving 8 + 4 = 12.
  size_t n = rbsp.size();
  while (n > 0 && rbsp[n - 1] == 0) --n;
  if (n == 0) return -1;
  uint8_t b = rbsp[n - 1];
  int trailing = 0;
  while (!((b >> trailing) & 1)) ++trailing;
  return int64_t(n - 1) * 8 + (7 - trailing);
}

// Common entry of the three readers: needs a two-byte header with the forbidden bit clear, the
// wanted type, and at least one payload byte. The header is kept apart from the RBSP, so all
// stored bit positions count from the first payload bit.
bool PrepareRbsp(const uint8_t* nal, size_t length, int type, uint8_t header[2], std::vector<uint8_t>* rbsp,
                 uint64_t* stopBit) {
  if (!nal || length < 3 || HevcNalType(nal[0]) != type || (nal[0] & 0x80)) return false;
  header[0] = nal[0];
  header[1] = nal[1];
  *rbsp = NalToRbsp(nal + 2, length - 2);
  int64_t stop = StopBit(*rbsp);
  if (stop < 0) return false;
  *stopBit = uint64_t(stop);
  return true;
}

// `rbsp` must be the buffer that `w` wrote to; only its first w.Bytes() bytes are used, the rest
// being slack. Capacity is tested before 2 is subtracted, which would wrap otherwise.
size_t Finish(const uint8_t header[2], BitWriter& w, const std::vector<uint8_t>& rbsp, uint8_t* out,
              size_t capacity) {
  if (w.Failed() || !out || capacity < 2) return 0;
  out[0] = header[0];
  out[1] = header[1];
  size_t n = RbspToNal(rbsp.data(), w.Bytes(), out + 2, capacity - 2);
  return n ? n + 2 : 0;
}

// `write` must cast `set` back to its real type, as the captureless lambdas below do. Emulation
// prevention adds at most one byte for two, so twice the RBSP size plus 256 covers it along with
// the writers' slack. A writer that returns 0 yields an empty vector.
std::vector<uint8_t> Sized(size_t (*write)(const void*, uint8_t*, size_t), const void* set, size_t hint) {
  std::vector<uint8_t> out(hint * 2 + 256);
  out.resize(write(set, out.data(), out.size()));
  return out;
}

}  // namespace

// Replaces the four highest of the 48 constraint bits, 47 down to 44, and keeps the 44 below.
// Interlaced alone gives top = 4, which sets bit 46.
void HevcProfile::SetSourceFlags(bool progressive, bool interlaced, bool nonPacked, bool frameOnly) {
  uint64_t top = (uint64_t(progressive) << 3) | (uint64_t(interlaced) << 2) | (uint64_t(nonPacked) << 1) |
                 uint64_t(frameOnly);
  constraint = (constraint & ((uint64_t(1) << 44) - 1)) | (top << 44);
}

bool ReadHevcVps(const uint8_t* nal, size_t length, HevcVps* v) {
  *v = HevcVps();
  if (!PrepareRbsp(nal, length, 32, v->nalHeader, &v->rbsp, &v->stopBit)) return false;
  BitReader r(v->rbsp.data(), v->rbsp.size());
  v->vpsId = uint8_t(r.Bits(4));
  v->baseLayerInternal = r.Flag();
  v->baseLayerAvailable = r.Flag();
  v->maxLayersMinus1 = uint8_t(r.Bits(6));
  v->maxSubLayersMinus1 = uint8_t(r.Bits(3));
  v->temporalIdNesting = r.Flag();
  v->reserved = uint16_t(r.Bits(16));
  // The 3-bit field can hold 7, which has to be refused before ReadPtl uses it as a loop and index
  // bound.
  if (v->maxSubLayersMinus1 > 6) return false;
  ReadPtl(r, &v->ptl, v->maxSubLayersMinus1);
  // The split point for WriteHevcVps: fields before it are re-encoded, bits after it are copied.
  // Values changed in the record for syntax after this point, such as the timing, are not written.
  v->afterPtl = r.Position();
  bool orderingPresent = r.Flag();
  // Without the flag only the highest sub-layer has an entry, so the loop starts at its last index
  // and runs once.
  for (uint32_t i = orderingPresent ? 0 : v->maxSubLayersMinus1; i <= v->maxSubLayersMinus1; ++i) {
    r.UeMax(15);
    r.UeMax(15);
    r.UeMax(0xFFFFFFFEu);
  }
  uint32_t maxLayerId = r.Bits(6);
  uint32_t numLayerSetsMinus1 = r.UeMax(1023);
  if (r.Failed()) return false;
  // One flag for each layer id in each set after the first: 3 further sets with maxLayerId 7 take
  // 24 bits. The product is formed in 64 bits and compared with what is left before skipping.
  if (uint64_t(numLayerSetsMinus1) * (maxLayerId + 1) > r.Left()) return false;
  r.Skip(uint64_t(numLayerSetsMinus1) * (maxLayerId + 1));
  v->timingInfoPresent = r.Flag();
  if (v->timingInfoPresent) {
    v->numUnitsInTick = r.Bits(32);
    v->timeScale = r.Bits(32);
    if (r.Flag()) r.UeMax(0xFFFFFFFEu);
    uint32_t numHrd = r.UeMax(numLayerSetsMinus1 + 1);
    for (uint32_t i = 0; i < numHrd && !r.Failed(); ++i) {
      r.UeMax(numLayerSetsMinus1);
      bool common = true;
      if (i > 0) common = r.Flag();
      ReadHevcHrd(r, common, v->maxSubLayersMinus1);
    }
  }
  r.Flag();  // vps_extension_flag; the extension stays as coded
  return !r.Failed() && r.Position() <= v->stopBit + 1;
}

bool ReadHevcSps(const uint8_t* nal, size_t length, HevcSps* s) {
  *s = HevcSps();
  if (!PrepareRbsp(nal, length, 33, s->nalHeader, &s->rbsp, &s->stopBit)) return false;
  BitReader r(s->rbsp.data(), s->rbsp.size());
  s->vpsId = uint8_t(r.Bits(4));
  s->maxSubLayersMinus1 = uint8_t(r.Bits(3));
  s->temporalIdNesting = r.Flag();
  if (s->maxSubLayersMinus1 > 6) return false;
  ReadPtl(r, &s->ptl, s->maxSubLayersMinus1);
  // First split point for WriteHevcSps. From here to the VUI flag the fields inform the caller
  // only; the writer copies the original bits.
  s->afterPtl = r.Position();
  s->spsId = r.UeMax(15);
  s->chromaFormatIdc = r.UeMax(3);
  if (s->chromaFormatIdc == 3) s->separateColourPlane = r.Flag();
  s->picWidth = r.UeMax(16888);
  s->picHeight = r.UeMax(16888);
  s->conformanceWindow = r.Flag();
  if (s->conformanceWindow) {
    s->confLeft = r.UeMax(16888);
    s->confRight = r.UeMax(16888);
    s->confTop = r.UeMax(16888);
    s->confBottom = r.UeMax(16888);
  }
  s->bitDepthLumaMinus8 = r.UeMax(8);
  s->bitDepthChromaMinus8 = r.UeMax(8);
  s->log2MaxPocLsbMinus4 = r.UeMax(12);
  bool orderingPresent = r.Flag();
  for (uint32_t i = orderingPresent ? 0 : s->maxSubLayersMinus1; i <= s->maxSubLayersMinus1; ++i) {
    // When only the highest sub-layer is coded, lower entries keep their defaults and are not
    // filled in from it. The reorder depth may not exceed the buffering just read for the same
    // sub-layer.
    s->maxDecPicBufferingMinus1[i] = r.UeMax(15);
    s->maxNumReorderPics[i] = r.UeMax(s->maxDecPicBufferingMinus1[i]);
    s->maxLatencyIncreasePlus1[i] = r.UeMax(0xFFFFFFFEu);
  }
  s->log2MinCbMinus3 = r.UeMax(3);
  s->log2DiffMaxMinCb = r.UeMax(3);
  r.UeMax(3);  // log2_min_luma_transform_block_size_minus2
  r.UeMax(3);  // log2_diff_max_min_luma_transform_block_size
  r.UeMax(4);  // max_transform_hierarchy_depth_inter
  r.UeMax(4);  // max_transform_hierarchy_depth_intra
  s->scalingListEnabled = r.Flag();
  // The second flag is read only if lists are enabled, which && ensures. Enabled lists without
  // data here are valid and leave nothing to parse.
  if (s->scalingListEnabled && r.Flag()) ReadScalingListData(r);
  s->ampEnabled = r.Flag();
  s->saoEnabled = r.Flag();
  s->pcmEnabled = r.Flag();
  if (s->pcmEnabled) {
    r.Skip(8);
    r.UeMax(2);
    r.UeMax(2);
    r.Skip(1);
  }
  s->numShortTermRefPicSets = r.UeMax(64);
  // A bad count must not size the vector or start the loop.
  if (r.Failed()) return false;
  // Keeps the picture count of each set, because a predicted set has as many flags as its
  // predecessor had pictures, plus one.
  std::vector<int> numDeltaPocs(s->numShortTermRefPicSets);
  for (uint32_t i = 0; i < s->numShortTermRefPicSets; ++i) {
    numDeltaPocs[i] = ReadShortTermRps(r, i, numDeltaPocs);
    if (numDeltaPocs[i] < 0) return false;
  }
  s->longTermRefPicsPresent = r.Flag();
  if (s->longTermRefPicsPresent) {
    s->numLongTermRefPicsSps = r.UeMax(32);
    // Each entry is a POC LSB of log2MaxPocLsbMinus4 + 4 bits and a used flag: 9 bits when the
    // field is 4.
    for (uint32_t i = 0; i < s->numLongTermRefPicsSps && !r.Failed(); ++i) r.Skip(s->log2MaxPocLsbMinus4 + 4 + 1);
  }
  s->temporalMvpEnabled = r.Flag();
  s->strongIntraSmoothing = r.Flag();
  // Position of the flag itself, taken before reading it, so the writer can encode a new flag and
  // add or remove a VUI.
  s->vuiFlag = r.Position();
  s->vuiPresent = r.Flag();
  if (r.Failed()) return false;
  if (s->vuiPresent) ReadVui(r, &s->vui, s->maxSubLayersMinus1, &s->hrdStart, &s->hrdEnd);
  s->afterVui = r.Position();
  r.Flag();  // sps_extension_present_flag; extensions stay as coded
  return !r.Failed() && s->afterVui <= s->stopBit;
}

// Parses the whole set up to the extension flag, mainly to validate it. Changing a decoded field
// afterwards has no effect on WriteHevcPps.
bool ReadHevcPps(const uint8_t* nal, size_t length, HevcPps* p) {
  *p = HevcPps();
  uint64_t stop = 0;
  if (!PrepareRbsp(nal, length, 34, p->nalHeader, &p->rbsp, &stop)) return false;
  BitReader r(p->rbsp.data(), p->rbsp.size());
  p->ppsId = r.UeMax(63);
  p->spsId = r.UeMax(15);
  p->dependentSliceSegments = r.Flag();
  p->outputFlagPresent = r.Flag();
  p->numExtraSliceHeaderBits = uint8_t(r.Bits(3));
  p->signDataHiding = r.Flag();
  p->cabacInitPresent = r.Flag();
  p->numRefIdxL0DefaultMinus1 = r.UeMax(14);
  p->numRefIdxL1DefaultMinus1 = r.UeMax(14);
  // The lower bound widens by 6 for each luma bit above 8. The PPS does not carry the bit depth,
  // so the range for 16 bits, -74 to 25, is accepted.
  p->initQpMinus26 = r.SeRange(-(26 + 6 * 8), 25);
  r.Skip(2);  // constrained_intra_pred_flag, transform_skip_enabled_flag
  if (r.Flag()) r.UeMax(3);
  r.SeRange(-12, 12);
  r.SeRange(-12, 12);
  r.Skip(4);  // slice chroma QP offsets, weighted pred / bipred, transquant bypass
  p->tilesEnabled = r.Flag();
  p->entropyCodingSync = r.Flag();
  if (p->tilesEnabled) {
    // The limits of the highest level (Table A.8: 20 tile columns, 22 tile rows).
    p->numTileColumnsMinus1 = r.UeMax(19);
    p->numTileRowsMinus1 = r.UeMax(21);
    // The tile counts bound the loops below, so a failed read has to end here.
    if (r.Failed()) return false;
    // Sizes are coded only for non-uniform spacing, and the last column and row take the
    // remainder: four columns have three coded widths.
    if (!r.Flag()) {
      for (uint32_t i = 0; i < p->numTileColumnsMinus1; ++i) r.UeMax(16888);
      for (uint32_t i = 0; i < p->numTileRowsMinus1; ++i) r.UeMax(16888);
    }
    r.Skip(1);
  }
  r.Skip(1);  // pps_loop_filter_across_slices_enabled_flag
  if (r.Flag()) {
    r.Skip(1);
    if (!r.Flag()) {
      r.SeRange(-6, 6);
      r.SeRange(-6, 6);
    }
  }
  p->scalingListPresent = r.Flag();
  if (p->scalingListPresent) ReadScalingListData(r);
  r.Skip(1);
  r.UeMax(4);
  r.Skip(1);
  r.Flag();  // pps_extension_present_flag
  // The extension flag must lie before the stop bit, so the position after it may equal `stop` but
  // not pass it.
  return !r.Failed() && r.Position() <= stop;
}

size_t WriteHevcVps(const HevcVps& v, uint8_t* out, size_t capacity) {
  // The profile block is never empty, so afterPtl = 0 marks a record that no read has filled. The
  // other tests keep the copied range ordered and inside the stored bytes.
  if (v.maxSubLayersMinus1 > 6 || v.afterPtl == 0 || v.stopBit < v.afterPtl || v.stopBit >= v.rbsp.size() * 8)
    return 0;
  std::vector<uint8_t> rbsp(v.rbsp.size() + 64);
  BitWriter w(rbsp.data(), rbsp.size());
  w.Bits(v.vpsId, 4);
  w.Bit(v.baseLayerInternal);
  w.Bit(v.baseLayerAvailable);
  w.Bits(v.maxLayersMinus1, 6);
  w.Bits(v.maxSubLayersMinus1, 3);
  w.Bit(v.temporalIdNesting);
  w.Bits(v.reserved, 16);
  WritePtl(w, v.ptl, v.maxSubLayersMinus1);
  // Copies up to the old stop bit but not the bit itself. TrailingBits adds a new one, since a
  // changed sub-layer part may shift the alignment. With no sub-layers the copy starts at bit 32 +
  // 96 = 128.
  w.CopyBits(v.rbsp.data(), v.afterPtl, v.stopBit - v.afterPtl);
  w.TrailingBits();
  return Finish(v.nalHeader, w, rbsp, out, capacity);
}

// Builds the set from four stretches: re-encoded head, copied middle, re-encoded VUI, copied
// extensions. The positions must satisfy afterPtl <= vuiFlag <= afterVui <= stopBit, or the
// unsigned lengths below would wrap.
size_t WriteHevcSps(const HevcSps& s, uint8_t* out, size_t capacity) {
  uint64_t bits = uint64_t(s.rbsp.size()) * 8;
  if (s.maxSubLayersMinus1 > 6 || s.afterPtl == 0 || s.vuiFlag < s.afterPtl || s.afterVui < s.vuiFlag ||
      s.stopBit < s.afterVui || s.stopBit >= bits)
    return 0;
  std::vector<uint8_t> rbsp(s.rbsp.size() + 128);
  BitWriter w(rbsp.data(), rbsp.size());
  w.Bits(s.vpsId, 4);
  w.Bits(s.maxSubLayersMinus1, 3);
  w.Bit(s.temporalIdNesting);
  WritePtl(w, s.ptl, s.maxSubLayersMinus1);
  w.CopyBits(s.rbsp.data(), s.afterPtl, s.vuiFlag - s.afterPtl);
  w.Bit(s.vuiPresent);
  if (s.vuiPresent && !WriteVui(w, s.vui, s)) return 0;
  // After the VUI: sps_extension_present_flag and the extensions as coded. A set read without a VUI has
  // afterVui just past its VUI flag.
  uint64_t rest = s.afterVui;
  // The old flag was already replaced by the new one, so copying starts past it. With both
  // positions at 300, the rest starts at 301.
  if (rest == s.vuiFlag) rest = s.vuiFlag + 1;
  if (rest > s.stopBit) return 0;
  w.CopyBits(s.rbsp.data(), rest, s.stopBit - rest);
  w.TrailingBits();
  return Finish(s.nalHeader, w, rbsp, out, capacity);
}

// The stored RBSP still holds its own stop bit, so no trailing bits are added. Only the two header
// bytes come from fields.
size_t WriteHevcPps(const HevcPps& p, uint8_t* out, size_t capacity) {
  if (!out || capacity < 2 || p.rbsp.empty()) return 0;
  out[0] = p.nalHeader[0];
  out[1] = p.nalHeader[1];
  size_t n = RbspToNal(p.rbsp.data(), p.rbsp.size(), out + 2, capacity - 2);
  return n ? n + 2 : 0;
}

std::vector<uint8_t> WriteHevcVps(const HevcVps& v) {
  return Sized([](const void* s, uint8_t* o, size_t c) { return WriteHevcVps(*static_cast<const HevcVps*>(s), o, c); },
               &v, v.rbsp.size());
}
std::vector<uint8_t> WriteHevcSps(const HevcSps& v) {
  return Sized([](const void* s, uint8_t* o, size_t c) { return WriteHevcSps(*static_cast<const HevcSps*>(s), o, c); },
               &v, v.rbsp.size());
}
std::vector<uint8_t> WriteHevcPps(const HevcPps& v) {
  return Sized([](const void* s, uint8_t* o, size_t c) { return WriteHevcPps(*static_cast<const HevcPps*>(s), o, c); },
               &v, v.rbsp.size());
}

// Window offsets count chroma units, which span two luma columns in 4:2:0 and 4:2:2 unless the
// planes are coded separately. A window that leaves nothing gives 0.
uint32_t HevcSps::Width() const {
  uint32_t sub = (chromaFormatIdc == 1 || chromaFormatIdc == 2) && !separateColourPlane ? 2 : 1;
  uint64_t crop = uint64_t(confLeft + confRight) * sub;
  return crop < picWidth ? uint32_t(picWidth - crop) : 0;
}

// Only 4:2:0 halves chroma vertically. A picHeight of 1088 with confBottom = 4 gives 1088 - 8 =
// 1080.
uint32_t HevcSps::Height() const {
  uint32_t sub = chromaFormatIdc == 1 && !separateColourPlane ? 2 : 1;
  uint64_t crop = uint64_t(confTop + confBottom) * sub;
  return crop < picHeight ? uint32_t(picHeight - crop) : 0;
}

// Marks the records as interlaced field pictures; either pointer may be null. The non-packed flag
// is carried over, while progressive and frame-only are cleared because they contradict field
// coding. The sets change only once the records are written again.
void MarkHevcFieldCoded(HevcVps* vps, HevcSps* sps) {
  if (vps) {
    HevcProfile& p = vps->ptl.general;
    p.SetSourceFlags(false, true, p.NonPacked(), false);
  }
  if (sps) {
    HevcProfile& p = sps->ptl.general;
    p.SetSourceFlags(false, true, p.NonPacked(), false);
    // An existing VUI keeps its colour, timing and other fields. A new one starts from defaults,
    // and WriteHevcSps puts it between the flag and the copied extensions.
    if (!sps->vuiPresent) {
      sps->vuiPresent = true;
      sps->vui = HevcVui();
    }
    sps->vui.fieldSeq = true;
    sps->vui.frameFieldInfoPresent = true;
  }
}

}  // namespace mvps
