// xcodeCheck: whether frames of one video-format record can become frames of another, and whether the
// pair re-wraps its compressed frames without decoding them. The rules are tried in order and the first
// that answers decides; most of them only accept, and pass on what they do not know.
#define MIROVANE_BUILDING_LIBRARY
#include "xcode/xcode_check.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "mirovane/xcode.h"
#include "platform/config_store.h"
#include "platform/fourcc.h"
#include "platform/log.h"
#include "platform/pixconv/pixconv.h"
#include "xcode/xcode_fourcc.h"

namespace xcode {

namespace {

// 0xFFFFFFFF marks a setting not read yet. The atomics let threads race through the first read:
// both may query the store, and each stores what it got.
std::atomic<uint32_t> g_fast_meridian{0xFFFFFFFFu};
std::atomic<uint32_t> g_flip_meridian{0xFFFFFFFFu};

// A nonzero result from the first query resets value to 0 and leads to a second query, with 1 as
// its last argument, and a save. The second result is not tested, so whatever value then holds is
// kept for later calls. A stored setting of 0xFFFFFFFF would look unread and be queried again.
void ReadSettingOnce(std::atomic<uint32_t>& setting, const char* name) {
  if (setting.load() != 0xFFFFFFFFu) return;
  uint32_t value = 0;
  if (kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs\\Global", name, &value, 0) != 0) {
    value = 0;
    kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs\\Global", name, &value, 1);
    kqCFGSave(kKQConfigRoot, 0, 0);
  }
  setting.store(value);
}

// Copies four bytes at a byte offset, which avoids alignment and aliasing trouble. The offset is
// not checked, so callers must keep offset + 4 inside the record.
uint32_t Word(const QLXVIDEO& r, size_t offset) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offset, 4);
  return v;
}
void SetWord(QLXVIDEO& r, size_t offset, uint32_t v) { std::memcpy(reinterpret_cast<uint8_t*>(&r) + offset, &v, 4); }

// Widening before the negation keeps INT32_MIN valid, and lets callers subtract two results
// without overflow.
int64_t Abs(int32_t v) { return v < 0 ? -int64_t{v} : int64_t{v}; }

// The v210 row size of a width: whole groups of 48 pixels, 128 bytes each.
uint32_t V210Row(int32_t w) { return static_cast<uint32_t>(PixconvV210Pitch(Abs(w))); }

// s and d refer to the caller's own records, so a rule that writes through them changes what the
// caller sees. The codes and sizes are copies taken at the start and do not follow such writes.
// SameSize compares signed heights: 1080 and -1080 are different here, while rules that use Abs
// treat them as equal.
struct Pair {
  QLXVIDEO& s;
  QLXVIDEO& d;
  uint32_t sf, df;
  int32_t sw, sh, dw, dh;
  bool SameSize() const { return sw == dw && sh == dh; }
};

Decision Answered(Answer a, int rule) { return Decision{a, rule}; }

bool Is8BitOut(uint32_t df) { return df == F("2vuy") || df == F("YVYU"); }

// Rule 1: Motion-JPEG fields of standard definition, 720 wide into 288 wide.
bool JpegFields(const Pair& p) {
  if (!fccIsJpeg(p.sf) || !fccIsJpeg(p.df) || p.sw != 720 || p.dw != 288) return false;
  const int64_t sh = Abs(p.sh), dh = Abs(p.dh);
  // Frame and field heights mix freely within one standard: 486 into 240 passes as well as 480
  // into 240, but 576 into 243 does not.
  if (In(uint32_t(sh), {480, 486, 240, 243}) && In(uint32_t(dh), {240, 243})) return true;
  return In(uint32_t(sh), {576, 288}) && dh == 288;
}

// Rule 4: fixed conversions.
bool FixedConversion(uint32_t sf, uint32_t df) {
  // Sizes are not looked at in this rule, so a pair listed here is accepted at whatever dimensions
  // the records give.
  if (sf == F("ai16") && df == F("v210")) return true;
  if (In(sf, {F("ai16"), F("ai56"), F("61YU")}) && df == F("2vuy")) return true;
  if (In(sf, {F("2vuy"), F("v210")}) && In(df, {F("VG2J"), F("_G2J")})) return true;
  if (sf == F("21HA") && In(df, {F("21BA"), F("61BA")})) return true;
  if (In(sf, {F("21BA"), F("61BA")}) && df == F("21HA")) return true;
  return (sf == F("fl16") && df == F("ACS2")) || (sf == F("ACS2") && df == F("fl16"));
}

bool CameraRawSource(uint32_t f) {
  return In(f, {F("SF65"), F("SF6H"), F("SF55"), F("XOCN"), F("TOCN"), F("RYBC"), F("RYBD"), F("2YBC"), F("PBYR"),
                F("RYBP"), F("CRAW"), F("craw")});
}
bool CameraRawTarget(uint32_t f) {
  return In(f, {F("ACS1"), F("ACcc"), F("ACcg"), F("ACct"), F("ACpx"), F("ACS2"), F("fl16"), F("2vuy"), F("v210")});
}

bool Is8BitOr2vua(uint32_t f) { return Is8Bit422(f) || f == F("2vua"); }

// Rule 8, the line about two 32-bit RGB records (FOURCC 0 or 3): which header sizes and masks agree.
bool Rgb32Headers(const Pair& p) {
  if (!((p.sf == 0 && p.df == 0) || (p.sf == 3 && p.df == 3))) return false;
  if (p.s.bit_count != 32 || p.d.bit_count != 32) return false;
  const uint32_t hs = p.s.header_size, hd = p.d.header_size;
  // With two 40-byte headers the masks are not consulted. When just one side has 56 bytes, its
  // masks must spell out the usual layout, red 0xFF0000 down to blue 0xFF with alpha on top. Two
  // 56-byte headers may use another layout as long as all four masks agree.
  if (hs == 40 && hd == 40) return true;
  auto standard_masks = [](const QLXVIDEO& r) {
    return ColourMask(r, 0) == 0xFF0000u && ColourMask(r, 1) == 0xFF00u && ColourMask(r, 2) == 0xFFu &&
           ColourMask(r, 3) == 0xFF000000u;
  };
  if (hs == 40 && hd == 56) return standard_masks(p.d);
  if (hs == 56 && hd == 40) return standard_masks(p.s);
  if (hs == 56 && hd == 56) {
    for (int i = 0; i < 4; ++i)
      if (ColourMask(p.s, i) != ColourMask(p.d, i)) return false;
    return true;
  }
  return false;
}

// Two bit-field records share a FOURCC even when their channels sit in different places, so the
// masks decide. At 24 bits three masks are enough, at 32 the alpha mask must agree too, and other
// depths give false.
bool SameBitFieldFormat(const Pair& p) {
  if (p.s.header_size != p.d.header_size || p.s.bit_count != p.d.bit_count) return false;
  for (int i = 0; i < 3; ++i)
    if (ColourMask(p.s, i) != ColourMask(p.d, i)) return false;
  if (p.s.bit_count == 24) return true;
  return p.s.bit_count == 32 && ColourMask(p.s, 3) == ColourMask(p.d, 3);
}

bool H264Like(uint32_t f) {
  return In(f, {F("AVC1"), F("avc1"), F("462H"), F("462h"), F("aivI"), F("wrtc")});
}

// Rule 8: the compatibility mark, and the row bytes of the alpha layouts. Returns true when the 'fl16'
// line accepts at once.
bool CompatibilityMark(Pair& p, bool& mark) {
  // The mark is only ever raised here, and DecidePair must pass it in as false. It says that the
  // formats go together, mostly without regard to size; rules 9 to 11 and 22 combine it with their
  // own size limits.
  const uint32_t sf = p.sf, df = p.df;
  if (sf == df && (sf != 3 || SameBitFieldFormat(p))) mark = true;
  if (Is8BitOr2vua(sf) && Is8BitOr2vua(df)) mark = true;
  if (In(sf, {F("v210"), F("012v")}) && In(df, {F("v210"), F("012v")})) mark = true;
  if (Is8BitOr2vua(sf) && In(df, {F("v210"), F("012v"), F("v21a")})) mark = true;
  if (In(sf, {F("v210"), F("012v"), F("v21a")}) && Is8BitOr2vua(df)) mark = true;
  // The destination may have fewer lines than the 4:2:0 source but not more, at the same width.
  if (In(sf, {F("024I"), F("VUYI"), F("21VY")}) && Is8Bit422(df) && p.sw == p.dw && Abs(p.dh) <= Abs(p.sh))
    mark = true;
  if (fccCanDecodeTo16(sf) && (df == 0 || fccIsRGB_16(df))) mark = true;
  if (fccIsSonyRaw(sf) && In(df, {0u, F("BG64"), F("RG48")})) mark = true;
  if (sf == F("fl16") && (fccIsRGB(df) || fccIsRGB_16(df))) return true;
  // These pitches are overwritten even where the record held a larger one, and they stay changed
  // if a later rule refuses the pair. At width 1920, '2vua' gets 3840 and 'v21a' gets 5120.
  for (QLXVIDEO* r : {&p.s, &p.d}) {
    if (r->fourcc == F("2vua")) r->line_pitch = static_cast<uint32_t>(Abs(r->width)) * 2;
    if (r->fourcc == F("v21a")) r->line_pitch = V210Row(r->width);
  }
  const bool ten_bit_rgb_s = In(sf, {F("L10R"), F("R10k"), F("R10g"), F("r10k"), F("r10g")});
  const bool ten_bit_rgb_d = In(df, {F("L10R"), F("R10g"), F("R10k"), F("r10g"), F("r10k")});
  if (ten_bit_rgb_s && ten_bit_rgb_d) mark = true;
  if (sf == F("R01L") && In(df, {F("R01L"), F("L10R")})) mark = true;
  if (sf == F("L10R") && df == F("R01L")) mark = true;
  if (Rgb32Headers(p)) mark = true;
  // A first mask of 0xFF puts red in the lowest byte; the usual BGR records have it at 0xFF0000
  // and do not match this line.
  if ((sf == 0 || sf == 3) && p.s.header_size == 52 && ColourMask(p.s, 0) == 0xFFu && df == F("RG48")) mark = true;
  if (sf == F("RG64") && In(df, {F("b16g"), F("g61b"), F("ap4h")})) mark = true;
  if (IsProResFamily(sf) && In(df, {F("2vuy"), F("v210"), 0u})) mark = true;
  // Encoding into this family needs equal signed sizes for the mark, while decoding from it above
  // does not and leaves the size to the later rules.
  if (IsProResFamily(df) && In(sf, {F("2vuy"), F("v210"), 0u}) && p.SameSize()) mark = true;
  if (IsJpegXrFamily(sf) && In(df, {F("2vuy"), F("v210"), 0u})) mark = true;
  if (IsJpegXrFamily(df) && In(sf, {F("2vuy"), F("v210"), 0u})) mark = true;
  if (df == F("2vuy") && (IsHevcFamily(sf) || H264Like(sf))) mark = true;
  if (In(sf, {F("2vuy"), F("v210")}) && (IsH264Family(df) || H264Like(df))) mark = true;
  if (In(sf, {F("a264"), F("avca"), F("aiv_")}) && df == F("v210")) mark = true;
  if (sf == F("v210") && In(df, {F("a264"), F("avca"), F("aiv_")})) mark = true;
  if (IsHevcFamily(sf) && df == F("v210")) mark = true;
  if (In(sf, {F("2vuy"), F("v210")}) && IsHevcFamily(df)) mark = true;
  if (IsHevcFamily(sf) && IsH264Family(df)) mark = true;
  // Logs without raising the mark. Two records with the same code were already marked by the first
  // test.
  if (IsH264Family(sf) && IsH264Family(df)) ErrOut("H264 to H264 no recompress XCodecIF");
  return false;
}

// Rule 10: the standard-definition height pairs (source height -> destination heights).
bool StandardDefinitionHeights(int32_t sh, int32_t dh) {
  // Equal heights are absent because rule 9 takes most of them first. Heights are signed, so a
  // negative source height falls to the default: 486 into 480 passes, -486 into 480 does not.
  switch (sh) {
    case 480: return In(uint32_t(dh), {486, 508, 512});
    case 486: return In(uint32_t(dh), {480, 508, 512});
    case 508: return In(uint32_t(dh), {480, 486, 512});
    case 512: return In(uint32_t(dh), {480, 486, 508});
    case 576: return In(uint32_t(dh), {598, 608});
    case 598: return In(uint32_t(dh), {576, 608});
    case 608: return In(uint32_t(dh), {576, 598});
    case 360: return dh == 576;
    default: return false;
  }
}

bool Within(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// Rule 12: IMX sources into their D-10 codes.
bool ImxPair(const Pair& p) {
  // Both heights must fall in the same band, ends included: 576 into 608 passes, 512 into 576 does
  // not. Negative heights match neither band, and the widths are not compared.
  const bool pal = Within(p.sh, 576, 624) && Within(p.dh, 576, 624);
  const bool ntsc = Within(p.sh, 480, 524) && Within(p.dh, 480, 524);
  if (!pal && !ntsc) return false;
  const uint32_t sf = p.sf, df = p.df;
  if (In(sf, {F("mx4p"), F("mx4n")}) && df == F("04Dm")) return true;
  if (In(sf, {F("mx5n"), F("mx5p")}) && df == F("01Dm")) return true;
  if (In(sf, {F("mx3n"), F("mx3p")}) && df == F("03Dm")) return true;
  return In(sf, {F("mx3n"), F("mx3p"), F("mx4n"), F("mx4p"), F("mx5n"), F("mx5p")}) && df == F("AVmp");
}

// Rule 16's families.
bool IsDv100Branch(uint32_t f) {
  return In(f, {F("1HVD"), F("HVDC"), F("DHVD"), F("dhvd"), F("dvh2"), F("dvh3"), F("dvh5"), F("dvh6"), F("dvhp"),
                F("dvhq"), F("AVd1"), F("dv1n"), F("dv1p")});
}
// 'AVd0', 'AV10', 'AVd2' to 'AVd9', 'AVdn', 'dnrh', 'dnrl', 'dnrq', 'dnrs' (the DNxHD destinations).
bool IsDnxDestination(uint32_t f) {
  return In(f, {F("AVd0"), F("AV10"), F("AVdn"), F("dnrh"), F("dnrl"), F("dnrq"), F("dnrs")}) ||
         InRange(f, F("AVd2"), F("AVd9"));
}
// 'dnxh' counts as a source here but not as a destination. A pair with that code on both sides at
// equal size does not depend on this, since rule 9 accepts it earlier.
bool IsDnxBranch(uint32_t f) { return IsDnxDestination(f) || f == F("dnxh"); }
bool IsAvcIntra1(uint32_t f) {
  return In(f, {F("ai12"), F("ai13"), F("ai15"), F("ai16"), F("ai1p"), F("ai1q"), F("ai52"), F("ai53"), F("ai55"),
                F("ai56"), F("ai5p"), F("ai5q")});
}
bool IsAvcIntra2(uint32_t f) {
  return In(f, {F("ai22"), F("ai23"), F("ai25"), F("ai26"), F("ai2p"), F("ai2q")});
}
bool Is3d(uint32_t f) { return In(f, {F("3d08"), F("3d10"), F("3d30"), F("3d32")}); }
bool IsXdcamDestination(uint32_t f) {
  return In(f, {F("xd59"), F("xd5O"), F("xd60"), F("m2v1"), F("mp2v")}) || InRange(f, F("xd5a"), F("xd5f")) ||
         InRange(f, F("xdv0"), F("xdv9")) || InRange(f, F("xdva"), F("xdvf"));
}
bool IsIntraDestination(uint32_t f) {
  return IsAvcIntra1(f) || In(f, {F("dnrh"), F("dnrl"), F("dnrq"), F("dnrs"), F("Sr29"), F("Sr2B"), F("Sr2D"),
                                  F("Sr2F"), F("Sr49"), F("Sr4B"), F("Sr4D"), F("Sr4F"), F("AVd0"), F("AVdn"),
                                  F("AV10")}) ||
         InRange(f, F("Sr2a"), F("Sr2h")) || InRange(f, F("Sr4a"), F("Sr4h")) || InRange(f, F("AVd2"), F("AVd9"));
}
bool IsLongGopDestination(uint32_t f) {
  return In(f, {F("aiv_"), F("aivI"), F("avc1"), F("dvh1"), F("dvhe"), F("hev1"), F("hvc1"), F("wrtc"), F("AVC1"),
                F("462X"), F("10gm"), F("1GPM"), F("1cva"), F("20gm"), F("462H"), F("462h"), F("462x"), F("4GPM")});
}
bool IsHostCodecType(uint32_t type) { return In(type, {139, 146, 150, 154, 155, 157}); }
bool IsStreamSource(uint32_t f) {
  return In(f, {F("71vm"), F("52vm"), F("53cm"), F("53vm"), F("71cm"), F("52cm"), F("AVC1"), F("462i"), F("462x"),
                F("462h"), F("462H"), F("462X"), F("1cva"), F("10gm"), F("1GPM"), F("1cgm"), F("107M"), F("01Dm"),
                F("03Dm"), F("04Dm"), F("2gpm"), F("1vgm"), F("20gm"), F("2GPM"), F("2cgm"), F("2vgm"), F("SEMM"),
                F("semm"), F("I264"), F("GEPM"), F("AVmp")}) ||
         InRange(f, F("xdv0"), F("xdv9")) || InRange(f, F("xdva"), F("xdvf")) ||
         In(f, {F("xd59"), F("xd5O"), F("xd60"), F("wrtc"), F("vgpm"), F("gepm"), F("mx3n"), F("mx3p"), F("mx4n"),
                F("mx4p"), F("mx5n"), F("mx5p"), F("mpg2"), F("mp2v"), F("m2v1"), F("hvca"), F("hvcA"), F("hvc1"),
                F("hev1"), F("hdva"), F("dvh1"), F("dvhe"), F("aivI"), F("aiv_"), F("avc1")}) ||
         InRange(f, F("xd5a"), F("xd5f")) || InRange(f, F("hdv1"), F("hdv9"));
}
bool IsImxRewrapSource(uint32_t f) {
  return In(f, {F("AVmp"), F("107M"), F("01Dm"), F("03Dm"), F("04Dm"), F("10gm"), F("2gpm")});
}

// kRefuse ends the search at rule 16, whereas kNoAnswer leaves rules 17 to 22 free to accept the
// pair. Changing one into the other therefore changes more than the branch it stands in.
enum class Branch { kNoAnswer, kAccept, kRewrap, kRefuse };

// Rule 16: the branch of the source's family. kNoAnswer goes on to rule 17.
Branch SourceFamily(Pair& p, bool mismatch, bool& in_family) {
  // The families are tested in order and each block returns, so a source is judged by the first
  // family that holds its code. in_family stays true even with no answer, which exempts the source
  // from the equal-width test that DecidePair applies afterwards.
  const uint32_t sf = p.sf, df = p.df;
  const int64_t dh = Abs(p.dh);
  const bool out8 = Is8BitOut(df);
  // Used by the first four DV groups only: a changed width, or heights that rule 13 let through as
  // a frame and field pair, refuses them before the destination code is looked at.
  const bool dv_refuse = p.sw != p.dw || mismatch;
  in_family = true;
  if (sf == F("dsvd")) {
    if (dv_refuse) return Branch::kRefuse;
    if (df == F("dsvd")) return Branch::kRewrap;
    if (out8) return Branch::kAccept;
    // Which codes may share the same compressed frames depends on the destination height: 'dsvd'
    // re-wraps as 'dvc ' at 480 lines and as 'dvcp' at 576.
    if (In(df, {F("52vd"), F("AV2d"), F("dvc ")}) && dh == 480) return Branch::kRewrap;
    if (df == F("dvcp") && dh == 576) return Branch::kRewrap;
    return Branch::kNoAnswer;
  }
  if (In(sf, {F("dvc "), F("dvfn")})) {
    if (dv_refuse) return Branch::kRefuse;
    if (In(df, {F("dvc "), F("dvfn"), F("dsvd"), F("52vd")})) return Branch::kRewrap;
    return out8 ? Branch::kAccept : Branch::kNoAnswer;
  }
  if (In(sf, {F("dvcp"), F("dvfp")})) {
    if (dv_refuse) return Branch::kRefuse;
    if (In(df, {F("dvcp"), F("dvfp")})) return Branch::kRewrap;
    if (out8) return Branch::kAccept;
    return df == F("dsvd") && dh == 576 ? Branch::kRewrap : Branch::kNoAnswer;
  }
  if (In(sf, {F("52vd"), F("AV2d")})) {
    if (dv_refuse) return Branch::kRefuse;
    if (In(df, {F("52vd"), F("AV2d")})) return Branch::kRewrap;
    if (out8) return Branch::kAccept;
    // Placed after the same-family and 8-bit tests, so at 576 lines it refuses just the remaining
    // destinations, before any later rule can accept them.
    if (dh == 576) return Branch::kRefuse;
    return In(df, {F("dvc "), F("dsvd")}) && dh == 480 ? Branch::kRewrap : Branch::kNoAnswer;
  }
  if (In(sf, {F("05vd"), F("AVdv")})) {
    // Signed heights must match for the re-wrap, but the width is not tested.
    if (p.sh == p.dh && In(df, {F("05vd"), F("AVdv"), F("dv5n"), F("dv5p")})) return Branch::kRewrap;
    return out8 ? Branch::kAccept : Branch::kNoAnswer;
  }
  if (sf == F("dv5p")) {
    if (df == F("dv5p")) return Branch::kRewrap;
    // The destination height separates the two specific codes: 'dv5p' re-wraps to the general ones
    // at 576 to 624 lines, 'dv5n' below at 512 or fewer.
    if (In(df, {F("05vd"), F("AVdv")}) && Within(dh, 576, 624)) return Branch::kRewrap;
    return out8 ? Branch::kAccept : Branch::kNoAnswer;
  }
  if (sf == F("dv5n")) {
    if (df == F("dv5n")) return Branch::kRewrap;
    if (In(df, {F("05vd"), F("AVdv")}) && dh <= 512) return Branch::kRewrap;
    return out8 ? Branch::kAccept : Branch::kNoAnswer;
  }
  if (IsDv100Branch(sf)) {
    if (p.sh == p.dh && IsDv100Branch(df)) return Branch::kRewrap;
    return out8 ? Branch::kAccept : Branch::kNoAnswer;
  }
  if (IsDnxBranch(sf)) {
    if (p.sh != p.dh) return Branch::kNoAnswer;
    if (out8 || df == F("v210")) return Branch::kAccept;
    if (!IsDnxDestination(df)) return Branch::kNoAnswer;
    if (p.sw == p.dw) {
      // One DNxHD family re-coded at the same size keeps the source's code.
      if (df != sf) p.d.fourcc = sf;
      return Branch::kAccept;
    }
    const int32_t sw = p.sw, dw = p.dw;
    // With equal heights, these three width pairs are accepted in both directions; 1920 into 1280,
    // for example, gets no answer here.
    const bool rescale = (sw == 1440 && dw == 1920) || (sw == 1920 && dw == 1440) || (sw == 1280 && dw == 960) ||
                         (sw == 960 && dw == 1280) || (sw == 4096 && dw == 3996) || (sw == 3996 && dw == 4096);
    return rescale ? Branch::kAccept : Branch::kNoAnswer;
  }
  // This group accepts its own code only, while the next one accepts a change between its members.
  if (IsAvcIntra1(sf)) return out8 || df == sf ? Branch::kAccept : Branch::kNoAnswer;
  if (IsAvcIntra2(sf)) return out8 || IsAvcIntra2(df) ? Branch::kAccept : Branch::kNoAnswer;
  if (In(sf, {F("HDSR"), F("HDS4")})) {
    // Up to 8 lines of difference are allowed, so 1080 into 1088 goes on to the code tests. The
    // heights are signed, so 1080 against -1080 differs by 2160 and is refused.
    if (p.sw != p.dw || std::abs(int64_t{p.sh} - p.dh) > 8) return Branch::kRefuse;
    if (sf == F("HDSR") && (df == F("v210") || out8)) return Branch::kAccept;
    if (sf == F("HDS4") && df == 0 && p.d.bit_count == 32) return Branch::kAccept;
    return Branch::kNoAnswer;
  }
  if (In(sf, {F("SD2J"), F("ID2J"), F("K22J"), F("K42J"), F("CF32"), F("CF3D"), F("CFHD"), F("DHFC"), F("dhfc")})) {
    return In(df, {F("RG48"), F("BG64"), F("XY48"), F("XY64"), F("2vuy"), F("v210"), F("3d08"), F("3d10"),
                   F("YVYU")})
               ? Branch::kAccept
               : Branch::kNoAnswer;
  }
  if (Is3d(sf)) {
    // Two different codes of this group convert into each other; the same code on both sides gets
    // no answer from this line.
    if (Is3d(df) && df != sf) return Branch::kAccept;
    return In(df, {F("DHFC"), F("CFHD"), F("CF32"), F("dhfc"), F("CF3D")}) ? Branch::kAccept : Branch::kNoAnswer;
  }
  if (sf == F("_G2J")) return df == F("v210") ? Branch::kAccept : Branch::kNoAnswer;
  if (sf == F("VG2J")) return out8 ? Branch::kAccept : Branch::kNoAnswer;
  if (sf == F("mjp2")) return In(df, {F("RG48"), F("BG64")}) ? Branch::kAccept : Branch::kNoAnswer;
  if (In(sf, {F("2vuy"), F("YVYU"), F("v210")})) {
    // The size demand loosens by destination group: the first needs width and height equal, the
    // second just the height. The third needs the width and a codec type that IsHostCodecType
    // knows, read from the destination record.
    if (IsXdcamDestination(df)) return p.SameSize() ? Branch::kAccept : Branch::kNoAnswer;
    if (IsIntraDestination(df)) return p.sh == p.dh ? Branch::kAccept : Branch::kNoAnswer;
    if (IsLongGopDestination(df))
      return IsHostCodecType(CodecType(p.d)) && p.sw == p.dw ? Branch::kAccept : Branch::kNoAnswer;
    return Branch::kNoAnswer;
  }
  if (IsStreamSource(sf)) {
    // A width change is tolerated when either side is 1440 or 1920: 1440 into 1920 goes on, 720
    // into 640 is refused.
    const bool wide = In(uint32_t(p.sw), {1440, 1920}) || In(uint32_t(p.dw), {1440, 1920});
    if (p.sw != p.dw && !wide) return Branch::kRefuse;
    if (In(df, {F("2vuy"), F("YVYU"), F("024I"), F("21VY")})) return Branch::kAccept;
    if (IsHevcFamily(sf) && In(df, {F("F420"), F("FV20"), F("61VN"), F("16VN")})) return Branch::kAccept;
    const bool rewrap_from = IsImxRewrapSource(sf) || In(sf, {F("gepm"), F("mpg2")});
    if (df == F("mx5n") && (rewrap_from || In(sf, {F("mx3n"), F("mx4n"), F("mx5n")}))) return Branch::kAccept;
    if (df == F("mx5p") && (rewrap_from || In(sf, {F("mx3p"), F("mx4p"), F("mx5p")}))) return Branch::kAccept;
    if (df == 0 && p.d.bit_count == 32) return Branch::kAccept;
    return Branch::kNoAnswer;
  }
  in_family = false;
  return Branch::kNoAnswer;
}

// Rule 19: the record sizes the pixel layer needs on each side.
void AdjustForPixelLayer(QLXVIDEO& r) {
  // The planar layouts get their depth and pitch overwritten, the pitch being one byte per luma
  // sample. For the other layouts the pitch is only raised: a width of 1920 turns 0 into 3840 for
  // 8-bit, and a larger pitch is kept.
  const uint32_t f = r.fourcc;
  const uint32_t w = static_cast<uint32_t>(Abs(r.width));
  if (In(f, {F("VUYI"), F("024I"), F("21VY")})) {
    r.bit_count = 12;
    r.line_pitch = w;
  } else if (In(f, {F("v210"), F("012v"), F("v21a")})) {
    if (r.line_pitch < V210Row(r.width)) r.line_pitch = V210Row(r.width);
  } else if (f == F("2vua") || fccIs8BitD1YUV(f)) {
    if (r.line_pitch < w * 2) r.line_pitch = w * 2;
  }
}

bool IsPlanar420(uint32_t f) { return In(f, {F("024I"), F("VUYI"), F("21VY")}); }

}  // namespace

// The record's fields from here on are reached by byte offset, so a change in the layout of
// QLXVIDEO must be carried into these numbers by hand.
uint32_t CodecType(const QLXVIDEO& r) { return Word(r, 1072); }
void SetCodecType(QLXVIDEO& r, uint32_t type) { SetWord(r, 1072, type); }
// Index 0 reads the word at 1076; any other index reads the one at 1408.
uint32_t MpegStreamWord(const QLXVIDEO& r, int i) { return Word(r, i == 0 ? 1076 : 1408); }
void SetMpegStreamWord(QLXVIDEO& r, int i, uint32_t value) { SetWord(r, i == 0 ? 1076 : 1408, value); }
// The masks follow the first 40 bytes in the order red, green, blue, alpha, so i runs from 0 to 3
// and alpha is read at offset 52.
uint32_t ColourMask(const QLXVIDEO& r, int i) { return Word(r, 40 + 4 * size_t(i)); }

// Gives 0xFFFFFFFF until a first DecidePair has loaded the setting.
uint32_t FastMeridianSetting() { return g_fast_meridian.load(); }
uint32_t FlipMeridianSetting() { return g_flip_meridian.load(); }
// Puts both settings back to unread, so the next DecidePair queries the store again.
void ResetMeridianSettings() {
  g_fast_meridian.store(0xFFFFFFFFu);
  g_flip_meridian.store(0xFFFFFFFFu);
}

// Both pointers must be non-null; xcodeCheck tests them before calling. The records can come back
// changed in FOURCC, bit count or line pitch, on a refusal too. The two settings are loaded here
// for the getters, and no rule below reads them.
Decision DecidePair(QLXVIDEO* source, QLXVIDEO* destination) {
  ReadSettingOnce(g_fast_meridian, "EnableFastMeridian");
  ReadSettingOnce(g_flip_meridian, "EnableFlipMeridian");
  Pair p{*source, *destination, source->fourcc, destination->fourcc,
         source->width, source->height, destination->width, destination->height};
  const uint32_t sf = p.sf, df = p.df;

  if (JpegFields(p)) return Answered(Answer::kAccept, 1);
  // The destination must be larger in at least one direction and smaller in neither: 720x486 into
  // 1920x1080 passes, while 1920x1080 into the same size goes on to later rules. Heights are
  // signed, so a source of -1080 counts as less than 1080.
  if (df == F("2vuy") && In(sf, {F("2vuy"), F("YVYU"), F("2YUY"), F("024I"), F("VUYI"), F("v210")}) &&
      p.sw <= p.dw && (p.sh < p.dh || (p.sw < p.dw && p.sh <= p.dh)))
    return Answered(Answer::kAccept, 2);
  if (p.sw == 1440 && p.dw == 1920 && Is8Bit422(sf) && Is8Bit422(df)) return Answered(Answer::kAccept, 3);
  if (FixedConversion(sf, df)) return Answered(Answer::kAccept, 4);
  if (fccIsSonyRaw(sf) && df == 0 && p.dw == 1920 && p.dh == 1080) return Answered(Answer::kAccept, 5);
  if (CameraRawSource(sf) && CameraRawTarget(df)) return Answered(Answer::kAccept, 6);

  const bool j2k_out = IsJpeg2000Family(sf) && (df == 0 || IsJpeg2000Family(df) || IsProResFamily(df) || IsYuvFamily(df));
  const bool j2k_in = (sf == 0 || IsProResFamily(sf) || IsYuvFamily(sf)) && IsJpeg2000Family(df);
  if (j2k_out || j2k_in) {
    // Equal size re-wraps when both sides belong to the JPEG 2000 family; otherwise one side is
    // decoded or encoded and the answer is a plain accept.
    if (p.SameSize())
      return Answered(IsJpeg2000Family(sf) && IsJpeg2000Family(df) ? Answer::kRewrap : Answer::kAccept, 7);
    // Just the heights are compared here. 486 into 480 works one way, 1080 and 1088 both ways;
    // other sizes fall through to the rules below.
    if ((p.sh == 486 && p.dh == 480) || (p.sh == 1080 && p.dh == 1088) || (p.sh == 1088 && p.dh == 1080))
      return Answered(Answer::kAccept, 7);
  }

  bool mark = false;
  if (CompatibilityMark(p, mark)) return Answered(Answer::kAccept, 8);

  if (mark) {
    // Magnitudes are compared, so a bottom-up picture pairs with a top-down one. Marked pairs of
    // equal size end here, before the family rule could call them a re-wrap.
    if (p.sw == p.dw && Abs(p.sh) == Abs(p.dh)) return Answered(Answer::kAccept, 9);
    if (p.sw == 1920 && p.dw == 1920 && Within(p.sh, 600, 1125) && Within(p.dh, 600, 1125))
      return Answered(Answer::kAccept, 9);
    if (((p.sw == 1920 && p.dw == 1280) || (p.sw == 1280 && p.dw == 1920)) && fccIsEqual(sf, df))
      return Answered(Answer::kAccept, 9);
    if ((p.sw == 640 || p.sw == 720) && p.dw == 720 && StandardDefinitionHeights(p.sh, p.dh))
      return Answered(Answer::kAccept, 10);
    if (p.sw == 1280 && p.dw == 1280 && ((p.sh == 720 && p.dh == 740) || (p.sh == 740 && p.dh == 720)))
      return Answered(Answer::kAccept, 10);
  }

  // This line asks for no mark and sets no limit on the destination width; the source must be at
  // least 2048 by 741.
  if (sf == 0 && df == 0 && p.s.bit_count == 32 && p.d.bit_count == 32 && p.sh >= 741 && Within(p.dh, 1080, 1112) &&
      p.sw >= 2048)
    return Answered(Answer::kAccept, 11);
  if (mark && p.sw == 1440 && p.sh == 1080 && p.dw == 1920 && p.dh == 1080 &&
      In(sf, {F("R10k"), F("R10g"), F("r10k"), F("r10g"), F("L10R"), 0u}))
    return Answered(Answer::kAccept, 11);
  if (mark && p.sw == p.dw && Within(Abs(p.sh), 600, 1600) && Within(Abs(p.dh), 600, 1600))
    return Answered(Answer::kAccept, 11);

  if (ImxPair(p)) return Answered(Answer::kAccept, 12);

  bool mismatch = false;
  const int64_t ash = Abs(p.sh), adh = Abs(p.dh);
  // Beyond 42 lines of difference, the pair survives only if one height is about half the other.
  // 1080 into 540 survives with mismatch set. 1080 into 720 is refused: 720 is 180 away from 540,
  // and 1080 is 720 away from 360.
  if (std::abs(adh - ash) > 42) {
    if (std::abs(adh - ash / 2) > 16 && std::abs(ash - adh / 2) > 32) return Answered(Answer::kRefuse, 13);
    mismatch = true;
  }

  if (In(sf, {F("4264"), F("avcU"), F("avcV"), F("xavc"), F("xav4"), F("aivI"), F("aiv_")}) &&
      In(df, {0u, F("BG64"), F("BG48"), F("RG30")}))
    return Answered(Answer::kAccept, 14);
  if (In(sf, {F("xavc"), F("xav4"), F("aivI"), F("aiv_")}) && df == F("PPAY")) return Answered(Answer::kAccept, 14);

  if (fccIsMpeg(sf) && fccIsMpeg(df) && p.SameSize() && MpegStreamWord(p.s, 0) == MpegStreamWord(p.d, 0) &&
      MpegStreamWord(p.s, 1) == MpegStreamWord(p.d, 1))
    return Answered(Answer::kAccept, 15);
  // Neither this line nor the next compares the sizes; rule 13 has already limited how far the
  // heights may differ.
  if (fccPrefersv210(sf) && df == F("v210")) return Answered(Answer::kAccept, 15);
  if (fccPrefersYCrCb(sf) && In(df, {F("2vuy"), F("YVYU")})) return Answered(Answer::kAccept, 15);
  if ((fccIsDv25(df) || fccIsDv50(df) || fccIsDv100(df) || fccIsMpeg(df) || fccIsh264(df) || IsHevcFamily(df)) &&
      In(sf, {F("2vuy"), 0u}) && p.SameSize())
    return Answered(Answer::kAccept, 15);

  bool in_family = false;
  switch (SourceFamily(p, mismatch, in_family)) {
    case Branch::kAccept: return Answered(Answer::kAccept, 16);
    case Branch::kRewrap: return Answered(Answer::kRewrap, 16);
    case Branch::kRefuse: return Answered(Answer::kRefuse, 16);
    case Branch::kNoAnswer: break;
  }
  // A source outside the families of rule 16 must keep its width from here on. One inside them
  // that got no answer may still differ in width, so later rules make their own width tests.
  if (!in_family && p.sw != p.dw) return Answered(Answer::kRefuse, 16);

  const bool decodes = fccPrefersv210(sf) || fccPrefersYCrCb(sf) || In(sf, {F("HDSR"), F("HDS4")});
  const uint16_t dbits = p.d.bit_count;
  // FOURCC 0 alone does not tell the pixel size, so the bit count must confirm it: 32 or 24 for 0,
  // 24 for 'RG24', 48 for 'RG48'.
  const bool decoded_target = In(df, {F("2vuy"), F("YVYU"), F("v210")}) || (df == 0 && dbits == 32) ||
                              ((df == 0 || df == F("RG24")) && dbits == 24) || (df == F("RG48") && dbits == 48);
  if (decodes && decoded_target && p.SameSize()) return Answered(Answer::kAccept, 17);

  if (sf == F("SEMM") && df == F("SEMM")) return Answered(Answer::kAccept, 18);
  // Every pair of JPEG codes that arrives here is answered inside this block. Equal heights pass;
  // otherwise both must be Avid kinds other than 'JMVT' with one height half the other, so 486
  // into 243 passes.
  if (fccIsJpeg(sf) && fccIsJpeg(df)) {
    if (ash == adh) return Answered(Answer::kAccept, 18);
    if (!fccIsAvidJpeg(sf) || !fccIsAvidJpeg(df) || sf == F("JMVT") || df == F("JMVT"))
      return Answered(Answer::kRefuse, 18);
    return Answered(adh == ash / 2 || adh / 2 == ash ? Answer::kAccept : Answer::kRefuse, 18);
  }
  if (fccIsJpeg(sf) && df >= 0x88000000u && df != 0x8800001Eu) return Answered(Answer::kAccept, 18);
  if (fccIsJpeg(df) && sf >= 0x88000000u && df != 0x8800001Eu) return Answered(Answer::kAccept, 18);

  if (cycbcr_can_transcode(sf, df) && p.SameSize()) {
    // Both records are adjusted before the last test, so they stay adjusted when that test fails
    // and the search goes on. FOURCC 0 passes only opposite a planar 4:2:0 layout.
    AdjustForPixelLayer(p.d);
    AdjustForPixelLayer(p.s);
    if ((sf != 0 && df != 0) || (sf == 0 && IsPlanar420(df)) || (df == 0 && IsPlanar420(sf)))
      return Answered(Answer::kAccept, 19);
  }

  if (fccIsJpeg(sf) && fccIs8BitD1YUV(df))
    return Answered(df == F("yuv2") ? Answer::kRefuse : Answer::kAccept, 20);
  if (fccIs8BitD1YUV(sf) && fccIsJpeg(df)) {
    if (Abs(p.sw) != Abs(p.dw)) return Answered(Answer::kRefuse, 20);
    // A frame may be coded as one field: 486 lines go into 486 or 243. The reverse, 243 into 486,
    // is refused.
    return Answered(adh == ash || adh == ash / 2 ? Answer::kAccept : Answer::kRefuse, 20);
  }

  // HDCAM SR into HDCAM SR (either kind; the same code is marked already).
  if (In(sf, {F("HDSR"), F("HDS4")}) && In(df, {F("HDSR"), F("HDS4")})) mark = true;
  if (fccIsCineForm(sf) && In(df, {F("3d08"), F("3d10"), F("3d32")}) && p.SameSize())
    return Answered(Answer::kAccept, 21);
  if (fccIsDolbyVision(df) && sf == F("AR64"))
    return Answered(Abs(p.sw) == Abs(p.dw) && ash == adh ? Answer::kAccept : Answer::kRefuse, 21);

  // Tolerates small differences in marked pairs: up to 17 pixels in width and 8 lines in height.
  // The sum test rejects equal heights of opposite sign, such as 1920x1080 against 1912x-1080,
  // which the magnitudes alone would let through.
  const bool last_resort = mark && p.s.header_size == p.d.header_size && p.s.bit_count == p.d.bit_count &&
                           std::abs(Abs(p.sw) - Abs(p.dw)) < 18 && std::abs(ash - adh) <= 8 &&
                           int64_t{p.sh} + p.dh != 0 && !mismatch;
  return Answered(last_resort ? Answer::kAccept : Answer::kRefuse, 22);
}

}  // namespace xcode

// Returns 1 for an accept and for a re-wrap, and 0 for a refusal or a null record. rewrap may be
// null; otherwise it is cleared first, so it reads 1 only after a re-wrap answer.
extern "C" uint32_t xcodeCheck(QLXVIDEO* source, QLXVIDEO* destination, uint32_t* rewrap) {
  if (rewrap) *rewrap = 0;
  if (!source || !destination) return 0;
  const xcode::Decision d = xcode::DecidePair(source, destination);
  if (d.answer == xcode::Answer::kRewrap && rewrap) *rewrap = 1;
  return d.answer == xcode::Answer::kRefuse ? 0 : 1;
}
