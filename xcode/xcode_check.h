// The pair decision behind xcodeCheck, with the number of the rule that answered (for the tests and the
// transcoder's trace).
#pragma once
#include <cstdint>

#include "mirovane/frame.h"

namespace xcode {

enum class Answer { kRefuse, kAccept, kRewrap };

struct Decision {
  Answer answer = Answer::kRefuse;
  int rule = 0;  // 1 to 22: the rule that answered
};

// Decides the pair; may change the row bytes and bit count of either record and, for the DNxHD family,
// the destination FOURCC (as xcodeCheck does). Both records must be valid.
Decision DecidePair(QLXVIDEO* source, QLXVIDEO* destination);

// The record fields the decision reads beyond the bitmap header. Hosts set them in these words.
uint32_t CodecType(const QLXVIDEO& r);           // codec-type code: reserved word at byte 1072
void SetCodecType(QLXVIDEO& r, uint32_t type);
uint32_t MpegStreamWord(const QLXVIDEO& r, int i);  // the two MPEG stream fields: bytes 1076 and 1408
void SetMpegStreamWord(QLXVIDEO& r, int i, uint32_t value);
uint32_t ColourMask(const QLXVIDEO& r, int i);  // bit-field masks at byte 40 (red, green, blue, alpha)

// The process-wide settings "EnableFastMeridian" and "EnableFlipMeridian" under Sternfield\Codecs\Global,
// read by the first xcodeCheck (all ones until then).
uint32_t FastMeridianSetting();
uint32_t FlipMeridianSetting();
// Forgets both, so that the next xcodeCheck reads them again (tests).
void ResetMeridianSettings();

}  // namespace xcode
