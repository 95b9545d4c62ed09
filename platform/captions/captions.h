// The caption layer: CEA-608/708 captions between the forms the codecs meet them in.
//
// - ATSC A/53 user data ("GA94", user_data_type_code 3, then cc_data: flags with cc_count, em_data, the
//   cc triplets) as H.264 / HEVC carry it in a registered-user-data SEI;
// - the caption block of a frame record: the CEA-608 byte pairs of field 1 and field 2, an SMPTE 334
//   ancillary header (DID 0x61, SDID 0x01, data count) and a CEA-708 caption distribution packet (CDP).
//
// Block layout (offsets within the block):
//   0  2  CEA-608 pair of field 1 (0x80 0x80 when none)     14  1  0x72 ccdata_id
//   2  2  CEA-608 pair of field 2                            15  1  0xE0 | cc_count
//   4  1  0x61 DID, 5 0x01 SDID, 6 data count (bytes 7..end) 16  3n cc triplets
//   7  2  0x96 0x69 cdp_identifier, 9 cdp_length             then 0x74, sequence counter (2), checksum
//  10  1  frame-rate byte, 11 0x43 flags, 12 sequence counter (2, most significant byte first)
// The checksum makes the CDP's bytes (7 to the end) sum to 0 modulo 256.
//
// Every reader here takes outside data: it stays inside the bytes it is given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvcc {

// The caption kind of a frame record's caption block (DFRAME header caption_kind).
constexpr uint32_t kCaptionBlockKind = 0x1000;
// Flags of a block: the field-1 / field-2 CEA-608 pair came from a triplet.
constexpr uint32_t kCaptionField1Seen = 0x100;
constexpr uint32_t kCaptionField2Seen = 0x200;
// The room a caption record gives its block.
constexpr size_t kCaptionBlockCapacity = 256;
// cc_count is a 5-bit field in both cc_data and the CDP.
constexpr size_t kMaxTriplets = 31;
// Block bytes before the triplets and after them.
constexpr size_t kBlockHeadBytes = 16;
constexpr size_t kBlockFootBytes = 4;
constexpr size_t kCdpOffset = 7;

// cdp_frame_rate (high nibble, low nibble 0xF) for rate / scale in whole frames a second.
uint8_t CdpFrameRateByte(uint32_t rate, uint32_t scale);

enum class PairChoice {
  kKeepAll,        // every triplet copied as coded; the 608 pairs from the first valid triplet of each field
  kFirstValidOnly  // of the CEA-608 triplets only the first valid one of each field is copied
};

// Packs cc triplets (3 bytes each) into a caption block at `out` (kCaptionBlockCapacity bytes). Returns the
// block's length, or -1 when more than 31 triplets would be written or the block would not fit. `flags`
// receives kCaptionBlockKind with the field bits.
int PackCaptionBlock(const uint8_t* triplets, size_t tripletBytes, uint32_t rate, uint32_t scale, PairChoice choice,
                     uint8_t* out, uint32_t* flags);

// The cc triplets of A/53 user data that begins with "GA94". False (nothing written) when it is not GA94
// caption data or is cut short.
bool A53Triplets(const uint8_t* userData, size_t length, std::vector<uint8_t>* triplets);

// The cc triplets of a caption block's CDP. False when the block is not of the layout above.
bool CaptionBlockTriplets(const uint8_t* block, size_t length, std::vector<uint8_t>* triplets);

// The payload of a registered-user-data SEI (payload type 4) carrying the triplets as A/53 caption data:
// country code 0xB5, provider 0x0031, "GA94", type 3, cc_data.
std::vector<uint8_t> A53SeiPayload(const uint8_t* triplets, size_t tripletBytes);

// Writes the 16-bit sequence counter into a block's CDP header and footer and recomputes its checksum.
// False (the block untouched) when the block is not of the layout above.
bool RestripeBlock(uint8_t* block, size_t length, uint16_t counter);

// The CDP checksum byte for the CDP bytes before it.
uint8_t CdpChecksum(const uint8_t* cdp, size_t bytesBeforeChecksum);

}  // namespace mvcc

// The two calls the codecs make of the caption library.
//
// Decodes A/53 user data ("GA94" on) into a caption block of the layout above at `data` (256 bytes of
// room), with the frame-rate byte of rate / scale. `length` receives the block's length (0 when the user
// data holds no captions), `flags` the block's kind (kCaptionBlockKind). Returns 0, or 1 when nothing was
// decoded.
uint32_t kqS436CCDecodeCC(const uint8_t* userData, uint32_t userDataLength, uint32_t rate, uint32_t scale,
                          uint8_t* data, uint32_t* length, uint32_t* flags);
// Renumbers the CDP of a caption block with the running counter (*counter, low 16 bits). The caller
// advances the counter. Returns 0, or 1 when the block is not a caption block (left as it is).
uint32_t kqccRestripe708(uint8_t* data, uint32_t dataLength, const uint32_t* counter, uint32_t* length);
