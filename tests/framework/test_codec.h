// A codec for tests only (never registered in the shipped library). Its FOURCC picks its behaviour:
//   'tOK ' opens and copies the source data to the destination
//   'tHLD' holds frames back: outputs each frame two conversions later (as an encoder with reordering)
//   'tSLA' refuses to open when made with selector 0x7FFFFFFF; 'tSL3' refuses when made with selector 3
//   'tNOP' never opens; 'tFAI' writes data, then fails; 'tEXC' throws inside its conversion;
//   'tEX2' throws from its conversion wrapper itself; 'tNIL' writes nothing and succeeds;
//   'tCAP' copies like 'tOK ' and writes a caption into the destination's header
//   'tRFS' is refused by its registration function (no object is made)
//   'tREC' copies like 'tOK ' and keeps what SetItem, SetColorSpace, SetPrivateData and SetMetaData are
//   given: GetItem answers a set item's value (else the value argument plus the item number),
//   GetColorSpace, GetPrivateData and GetMetaData give the rest back; its setters answer the kRecorded*
//   results below, so forwarded results can be told from the callers' own
// Any of them fails a conversion whose source data starts with kFailingPicture, and throws when it starts
// with kThrowingPicture, holding nothing back from such a call.
// Opened with the selector kPassThroughSelector, any FOURCC gives a pass-through codec (the source data
// copied), so hosts can test what the conversion wrapper does around a codec of that format.
// Every construction logs "TESTCODEC new <selector>" so hosts can count the factory's tries.
#pragma once
#include <cstdint>

#include "framework/codec.h"

constexpr uint8_t kFailingPicture = 0xFF;
constexpr uint8_t kThrowingPicture = 0xFE;
constexpr uint32_t kPassThroughSelector = 0x50415353;  // 'PASS'
constexpr uint32_t kRecordedItem = 0x1E;
constexpr uint32_t kRecordedColourSpace = 0x2E;
constexpr uint32_t kRecordedPrivateData = 0x3E;
constexpr uint32_t kRecordedMetaData = 0x4E;

uint32_t RegisterTestCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                           uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);

// A codec of a given FOURCC whose Convert copies the source data (for the colour-metadata tests).
CCodec* NewPassThroughCodec(uint32_t fourcc, uint32_t factory_flags);
