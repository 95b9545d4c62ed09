/*
 * Searches byte buffers for 00 00 01 and describes what lies between matches as NalUnit offsets,
 * which the converters below use to swap start codes and length prefixes. The scanner keeps one
 * piece of state, the offset of the next 00 00 01: its constructor finds the first, and Next moves
 * to the one after. ScanLengthPrefixed fills the same NalUnit fields from length prefixes, so
 * startCode then means where the prefix begins. The in-place converters finish scanning and
 * checking before they write, because writing destroys the delimiters the scan reads.
 */
#include "platform/paramsets/nal_scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mvps {

size_t FindStartCode3(const uint8_t* data, size_t size, size_t from) {
#if defined(__SSE2__)
  return FindStartCode3Sse2(data, size, from);
#else
  return FindStartCode3Scalar(data, size, from);
#endif
}

#if defined(__SSE2__)
size_t FindStartCode3Sse2(const uint8_t* data, size_t size, size_t from) {
  // Sixteen candidate positions at a time: 00 at p, 00 at p + 1, 01 at p + 2.
  size_t i = from;
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  // The load at i + 2 reads up to data[i + 17], so 18 bytes must remain for a full round.
  while (i + 18 <= size) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 2));
    const __m128i hit = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero)),
                                      _mm_cmpeq_epi8(c, one));
    const int mask = _mm_movemask_epi8(hit);
    // Bit k of the mask stands for position i + k, so the lowest set bit is the earliest start
    // code in the block.
    if (mask) return i + size_t(__builtin_ctz(unsigned(mask)));
    i += 16;
  }
  // Fewer than 18 bytes are left here, too few for the loads above; they are checked one position
  // at a time.
  for (; i + 3 <= size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
  return size;
}
#endif

size_t FindStartCode3Scalar(const uint8_t* data, size_t size, size_t from) {
  // A start code's 01 is preceded by two zeros: look for each 01 with memchr and check behind it.
  size_t i = from + 2;
  while (i < size) {
    const void* hit = std::memchr(data + i, 1, size - i);
    if (!hit) return size;
    size_t at = size_t(static_cast<const uint8_t*>(hit) - data);
    // The search began at from + 2, so both bytes behind the hit exist and the result is never
    // below `from`.
    if (data[at - 1] == 0 && data[at - 2] == 0) return at - 2;
    i = at + 1;
  }
  return size;
}

size_t AnnexBScanner::Locate(size_t from) const { return FindStartCode3(data_, size_, from); }

bool AnnexBScanner::Next(NalUnit* unit) {
  if (next_ >= size_) return false;
  size_t code = next_;
  size_t begin = code + 3;
  size_t following = Locate(begin);
  // A zero before the next 00 00 01 belongs to that start code (its 4-byte form).
  size_t end = following;
  // In 00 00 00 01 67 AA 00 00 00 01 68 the search from 4 finds 7; the zero at 6 goes to the next
  // code, so this unit ends at 6 with length 2. The test against begin keeps an empty unit from
  // ending before it starts.
  if (following < size_ && following > begin && data_[following - 1] == 0) --end;
  size_t trimmed = end;
  // Padding runs can be long (AVC-Intra frames are padded to their size): eight bytes at a time.
  while (trimmed >= begin + 8) {
    uint64_t word;
    // Copying with memcpy allows any alignment, and a test for zero gives the same answer in
    // either byte order.
    std::memcpy(&word, data_ + trimmed - 8, 8);
    if (word) break;
    trimmed -= 8;
  }
  while (trimmed > begin && data_[trimmed - 1] == 0) --trimmed;
  // The 4-byte form: the zero before 00 00 01 (which the previous unit's `end` left out).
  if (code > 0 && data_[code - 1] == 0) {
    unit->startCode = uint32_t(code - 1);
    unit->startCodeLength = 4;
  } else {
    unit->startCode = uint32_t(code);
    unit->startCodeLength = 3;
  }
  unit->offset = uint32_t(begin);
  unit->length = uint32_t(trimmed - begin);
  unit->end = uint32_t(end);
  next_ = following;
  return true;
}

// Applies the same 4-byte rule as Next but leaves next_ alone, so a following Next returns the
// unit seen here.
bool AnnexBScanner::Peek(uint32_t* startCode, uint32_t* offset) const {
  if (next_ >= size_) return false;
  *startCode = uint32_t(next_ > 0 && data_[next_ - 1] == 0 ? next_ - 1 : next_);
  *offset = uint32_t(next_ + 3);
  return true;
}

bool AnnexBScanner::BeginsWithStartCode(const uint8_t* data, size_t size) {
  size_t i = 0;
  while (i < size && data[i] == 0) ++i;
  return i >= 2 && i < size && data[i] == 1;
}

std::vector<NalUnit> ScanAnnexB(const uint8_t* data, size_t size) {
  std::vector<NalUnit> units;
  AnnexBScanner s(data, size);
  NalUnit u;
  while (s.Next(&u)) units.push_back(u);
  return units;
}

bool ScanLengthPrefixed(const uint8_t* data, size_t size, int lengthSize, std::vector<NalUnit>* units) {
  if (lengthSize != 1 && lengthSize != 2 && lengthSize != 4) return false;
  units->clear();
  size_t pos = 0;
  while (pos < size) {
    if (size - pos < size_t(lengthSize)) return false;
    uint32_t n = 0;
    for (int k = 0; k < lengthSize; ++k) n = (n << 8) | data[pos + size_t(k)];
    pos += size_t(lengthSize);
    // Compared with what remains rather than as pos + n, so a huge length cannot wrap. A length of
    // zero passes and gives an empty unit.
    if (n > size - pos) return false;
    NalUnit u;
    // For 00 00 00 02 65 88 with 4-byte prefixes this gives startCode 0, offset 4, length 2 and
    // end 6.
    u.startCode = uint32_t(pos - size_t(lengthSize));
    u.startCodeLength = uint32_t(lengthSize);
    u.offset = uint32_t(pos);
    u.length = n;
    u.end = uint32_t(pos + n);
    units->push_back(u);
    pos += n;
  }
  return true;
}

uint32_t StartCodesToLengths(uint8_t* data, uint32_t length, uint32_t capacity) {
  if (!data || length == 0 || !AnnexBScanner::BeginsWithStartCode(data, length)) return 0;
  std::vector<NalUnit> units = ScanAnnexB(data, length);
  if (units.empty()) return 0;
  uint64_t total = 0;
  // Counts up to `end`, not `length`, so padding stays: 00 00 01 65 88 needs 4 + 2 = 6 bytes, one
  // more than it had.
  for (const NalUnit& u : units) total += 4 + uint64_t(u.end - u.offset);
  if (total > capacity || total > 0xFFFFFFFFull) return 0;
  // Each unit moves up by the growth of the start codes before it: moving from the last unit back to the
  // first never overwrites bytes still to be moved.
  uint64_t at = total;
  for (size_t i = units.size(); i-- > 0;) {
    const NalUnit& u = units[i];
    uint32_t n = u.end - u.offset;
    at -= n;
    // The bytes move before their prefix is written: in 00 00 01 65 88 the prefix covers offsets 0
    // to 3, and 65 still sits at 3 until it has moved to 4.
    std::memmove(data + at, data + u.offset, n);
    at -= 4;
    data[at] = uint8_t(n >> 24);
    data[at + 1] = uint8_t(n >> 16);
    data[at + 2] = uint8_t(n >> 8);
    data[at + 3] = uint8_t(n);
  }
  return uint32_t(total);
}

uint32_t LengthsToStartCodes(uint8_t* data, uint32_t length) {
  std::vector<NalUnit> units;
  if (!data || length == 0 || !ScanLengthPrefixed(data, length, 4, &units)) return 0;
  // A 4-byte prefix and a 4-byte start code take the same room, so no unit has to move.
  for (const NalUnit& u : units) {
    uint8_t* p = data + u.startCode;
    p[0] = 0;
    p[1] = 0;
    p[2] = 0;
    p[3] = 1;
  }
  return length;
}

std::vector<uint8_t> LengthPrefixedToAnnexB(const uint8_t* data, size_t size, int lengthSize) {
  std::vector<NalUnit> units;
  std::vector<uint8_t> out;
  if (!data || !ScanLengthPrefixed(data, size, lengthSize, &units)) return out;
  // An upper bound for the output: each unit swaps its prefix for four bytes, so the inserts below
  // do not reallocate.
  out.reserve(size + units.size() * 4);
  for (const NalUnit& u : units) {
    static const uint8_t code[4] = {0, 0, 0, 1};
    out.insert(out.end(), code, code + 4);
    out.insert(out.end(), data + u.offset, data + u.offset + u.length);
  }
  return out;
}

std::vector<uint8_t> AnnexBToLengthPrefixed(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  if (!data) return out;
  for (const NalUnit& u : ScanAnnexB(data, size)) {
    // Uses `length`, so trailing zeros are dropped here, while StartCodesToLengths keeps them.
    uint32_t n = u.length;
    out.push_back(uint8_t(n >> 24));
    out.push_back(uint8_t(n >> 16));
    out.push_back(uint8_t(n >> 8));
    out.push_back(uint8_t(n));
    out.insert(out.end(), data + u.offset, data + u.offset + n);
  }
  return out;
}

}  // namespace mvps
