/*
 * Finds the stored parameter-set header of an AVC-Intra format in a constant table pulled in from
 * an include. FindHeaderFor turns what a host gives (a FOURCC, a whole-number rate and a picture
 * size) into a class, a field mode and an exact rate fraction, and FindHeader then scans the table
 * for the entry equal in all six values. Both return null when nothing matches; the entries are
 * static data, so the caller must not free them.
 */
#include "codecs/intra/avcintra/avci_header_table.h"

#include <initializer_list>

namespace mvavci {

namespace {

const HeaderEntry kTable[] = {
#include "codecs/intra/avcintra/avci_header_table.inc"
};

uint32_t Fourcc(const char n[5]) {
  return (uint32_t(uint8_t(n[0])) << 24) | (uint32_t(uint8_t(n[1])) << 16) | (uint32_t(uint8_t(n[2])) << 8) |
         uint32_t(uint8_t(n[3]));
}

// Hosts give FOURCCs in either byte order.
bool Is(uint32_t fourcc, const char n[5]) {
  uint32_t v = Fourcc(n);
  return fourcc == v || fourcc == __builtin_bswap32(v);
}

}  // namespace

const HeaderEntry* HeaderTable(size_t* count) {
  *count = sizeof(kTable) / sizeof(kTable[0]);
  return kTable;
}

const HeaderEntry* FindHeader(int avcClass, int width, int height, bool interlaced, uint32_t rateNumerator,
                              uint32_t rateDenominator) {
  // The fraction is compared term by term: 30000/1001 finds an entry, an equal rate written in
  // other terms does not.
  for (const HeaderEntry& e : kTable) {
    if (e.avcClass == avcClass && e.width == width && e.height == height && bool(e.interlaced) == interlaced &&
        e.rateNumerator == rateNumerator && e.rateDenominator == rateDenominator)
      return &e;
  }
  return nullptr;
}

const HeaderEntry* FindHeaderFor(uint32_t fourcc, uint32_t rate, uint32_t height, uint32_t width) {
  int avcClass = 0;
  bool interlaced = false;
  static const char* const kInterlaced[] = {"ai15", "ai16", "ai25", "ai26", "ai55", "ai56"};
  for (const char* n : kInterlaced) interlaced |= Is(fourcc, n);
  char second = 0, third = 0;
  // Both byte orders are tried: 0x61693135 and 0x35316961 each leave '1' in second, which selects
  // class 100.
  for (uint32_t v : {fourcc, __builtin_bswap32(fourcc)}) {
    if (char(v >> 24) == 'a' && char(v >> 16) == 'i') {
      second = char(v >> 8);
      third = char(v);
    }
  }
  (void)third;
  if (Is(fourcc, "AVin") || Is(fourcc, "avin")) {
    avcClass = 100;
    interlaced = height == 1080 && (rate == 29 || rate == 30 || rate == 59 || rate == 60);
  } else if (second == '5') {
    avcClass = 50;
  } else if (second == '1') {
    avcClass = 100;
  } else if (second == '2') {
    avcClass = 200;
  } else if (Is(fourcc, "xi30")) {
    avcClass = 300;
  } else if (Is(fourcc, "xi48")) {
    avcClass = 480;
  } else if (Is(fourcc, "avc4")) {
    avcClass = height >= 2160 ? 300 : 100;
  } else {
    return nullptr;
  }
  // Class 50 codes 1080 and 720 lines at 1440 and 960 pixels; hosts may give the display width.
  if (avcClass == 50 && width == 1920 && height == 1080) width = 1440;
  if (avcClass == 50 && width == 1280 && height == 720) width = 960;
  uint32_t num = 0, den = 1;
  if (interlaced) {
    // Frames or fields a second.
    if (rate == 25 || rate == 50) num = 25;
    else if (rate == 29 || rate == 30 || rate == 59 || rate == 60) num = 30000, den = 1001;
  } else if (rate == 23 || rate == 24) {
    num = 24000, den = 1001;
  } else if (rate == 25) {
    num = 25;
  } else if (rate == 29 || rate == 30) {
    num = 30000, den = 1001;
  } else if (rate == 50) {
    num = 50;
  } else if (rate == 59 || rate == 60) {
    num = 60000, den = 1001;
  }
  // A rate outside the lists stops here, for example 24 with the interlaced 'ai15'.
  if (num == 0) return nullptr;
  return FindHeader(avcClass, int(width), int(height), interlaced, num, den);
}

}  // namespace mvavci
