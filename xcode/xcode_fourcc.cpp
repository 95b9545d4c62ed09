#include "xcode/xcode_fourcc.h"

namespace xcode {

bool IsH264Family(uint32_t f) {
  return In(f, {F("avcU"), F("I264"), F("avLT"), F("avc1"), F("avc4"), F("avcV"), F("xav4"), F("xavc"), F("xavs"),
                F("AVxa"), F("462x"), F("4PMF"), F("AVC1"), F("AVx5"), F("462i"), F("1cva"), F("4264"), F("462H"),
                F("462X"), F("462h")});
}
bool IsHevcFamily(uint32_t f) {
  return In(f, {F("hvcA"), F("hvca"), F("hvc1"), F("dvh1"), F("dvhe"), F("hev1")});
}
bool IsJpeg2000Family(uint32_t f) {
  return In(f, {F("VG2J"), F("_G2J"), F("mjp2"), F("K42J"), F("2VDA"), F("C2JM"), F("K22J"), F("K2JL")});
}
bool IsJpegXrFamily(uint32_t f) { return In(f, {F("jxrh"), F("jxrl"), F("jxrm"), F("jxyl"), F("jxym")}); }
bool IsProResFamily(uint32_t f) {
  return In(f, {F("apco"), F("apcs"), F("apcn"), F("ap4h"), F("ap4x"), F("apch")});
}
bool IsYuvFamily(uint32_t f) {
  return In(f, {F("YVYU"), F("v210"), F("VUYI"), F("024I"), F("2YUY"), F("2vuy")});
}
bool Is8Bit422(uint32_t f) { return In(f, {F("2vuy"), F("yuv2"), F("2Vuy"), F("yuV2"), F("YVYU")}); }

}  // namespace xcode
