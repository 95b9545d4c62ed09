/*
 * Moves colour descriptions between header blocks and compressed frames, and merges or evens out
 * such blocks. A group of a block counts as valid when its flag bit is set. ProRes frames hold the
 * three codes at fixed offsets, MPEG-2 frames in an extension that must be searched for, and the
 * parameter-set formats go through the installed hooks. Direct writes replace bytes in place, so
 * the frame's length stays the same.
 */
#include "framework/colour_metadata.h"

#include <atomic>
#include <cstring>

#include "platform/fourcc.h"
#include "platform/start_code.h"

namespace {

// Holds the pointer, not a copy, so the table must stay alive while installed. Users load it once
// into a local, so the null test and the call see the same table.
std::atomic<const MvParameterSetColourHooks*> g_hooks{nullptr};

bool CarriesColourInParameterSets(uint32_t fourcc) {
  return fccIsh264(fourcc) || fccIsHEVC(fourcc) || fccIsDolbyVision(fourcc) || fccIsAVCi(fourcc) ||
         fccIsXAVC(fourcc);
}

bool IsProResFrame(const uint8_t* data, uint32_t length) {
  return length >= 25 && std::memcmp(data + 4, "icpf", 4) == 0;
}

// The first MPEG-2 sequence display extension with a colour description: the offset of its start code,
// or -1. The colour codes are the three bytes after the extension's first byte.
int64_t FindSequenceDisplayColour(const uint8_t* data, uint32_t length) {
  if (length < 12) return -1;
  const uint8_t* const end = data + length;
  // A match needs 8 bytes: the 3-byte prefix, 0xB5, the identifier byte and three codes. Stopping
  // when fewer remain keeps at[7] inside the data.
  for (const uint8_t* at = mvFindStartCodePrefix(data, end); end - at >= 8; at = mvFindStartCodePrefix(at + 3, end)) {
    if (at[3] != 0xB5) continue;
    uint8_t id_byte = at[4];
    // The first display extension decides. Identifier byte 0x2B has upper half 2 and bit 0 set, so
    // its offset is returned; 0x2A gives -1 without searching further.
    if ((id_byte >> 4) == 2) return (id_byte & 1) ? int64_t(at - data) : -1;
  }
  return -1;
}

}  // namespace

// Flag bits are added and not removed, so a merge cannot withdraw a group the target already has.
void mvColourMerge(DFRAME_COLOUR* into, const DFRAME_COLOUR& from) {
  uint32_t f = from.flags;
  if (f & MV_COLOUR_HDR_TRANSFER) into->hdr_transfer = from.hdr_transfer;
  if (f & MV_COLOUR_MATRIX) into->matrix = from.matrix;
  if (f & MV_COLOUR_TRANSFER) into->transfer = from.transfer;
  if (f & MV_COLOUR_PRIMARIES) into->primaries = from.primaries;
  // Each bit covers a pair of values: i = 2 tests the bit two above MV_COLOUR_DISPLAY_RED and
  // copies elements 4 and 5.
  for (int i = 0; i < 4; ++i)
    if (f & (MV_COLOUR_DISPLAY_RED << i)) {
      into->display_primaries[2 * i] = from.display_primaries[2 * i];
      into->display_primaries[2 * i + 1] = from.display_primaries[2 * i + 1];
    }
  if (f & MV_COLOUR_MAX_LUMINANCE) into->max_luminance = from.max_luminance;
  if (f & MV_COLOUR_MIN_LUMINANCE) into->min_luminance = from.min_luminance;
  if (f & MV_COLOUR_MAX_CLL) into->max_cll = from.max_cll;
  if (f & MV_COLOUR_MAX_FALL) into->max_fall = from.max_fall;
  if (f & MV_COLOUR_FLAG_BIT0) into->range = from.range;
  into->flags |= f;  // the group bits and the carried flag bits 0, 24 and 28
}

// A transfer given only as the HDR transfer becomes the transfer too; a transfer that is HDR (PQ 16,
// HLG 18) or already marked HDR becomes the HDR transfer as well. Both mark the block HDR (bit 28).
void mvColourNormalise(DFRAME_COLOUR* c) {
  if ((c->flags & MV_COLOUR_HDR_TRANSFER) && !(c->flags & MV_COLOUR_TRANSFER)) {
    c->transfer = c->hdr_transfer;
    c->flags |= MV_COLOUR_TRANSFER | MV_COLOUR_FLAG_HDR;
  }
  // Runs after the step above and sees its result. When both groups were given, transfer wins: 16
  // with an HDR transfer of 18 leaves both at 16, while transfer 1 without the HDR flag changes
  // nothing.
  if ((c->flags & MV_COLOUR_TRANSFER) &&
      (c->transfer == 16 || c->transfer == 18 || (c->flags & MV_COLOUR_FLAG_HDR))) {
    c->hdr_transfer = c->transfer;
    c->flags |= MV_COLOUR_HDR_TRANSFER | MV_COLOUR_FLAG_HDR;
  }
}

void mvColourClear(DFRAME_COLOUR* colour) { std::memset(colour, 0, sizeof *colour); }

bool mvReadCompressedColour(uint32_t fourcc, const uint8_t* data, uint32_t length, DFRAME_COLOUR* out) {
  if (!data || !out) return false;
  if (fccIsProRes(fourcc)) {
    if (!IsProResFrame(data, length)) return false;
    bool found = false;
    // A zero code counts as not given, so its group stays untouched; the MPEG-2 branch below takes
    // all three codes as they are.
    if (data[22]) out->primaries = data[22], out->flags |= MV_COLOUR_PRIMARIES, found = true;
    if (data[23]) out->transfer = data[23], out->flags |= MV_COLOUR_TRANSFER, found = true;
    if (data[24]) out->matrix = data[24], out->flags |= MV_COLOUR_MATRIX, found = true;
    return found;
  }
  if (fccIsMpeg(fourcc)) {
    int64_t at = FindSequenceDisplayColour(data, length);
    if (at < 0) return false;
    out->primaries = data[at + 5];
    out->transfer = data[at + 6];
    out->matrix = data[at + 7];
    out->flags |= MV_COLOUR_PRIMARIES | MV_COLOUR_TRANSFER | MV_COLOUR_MATRIX;
    return true;
  }
  if (CarriesColourInParameterSets(fourcc)) {
    const MvParameterSetColourHooks* hooks = g_hooks.load();
    if (hooks && hooks->read && length >= 5) return hooks->read(fourcc, data, length, out);
  }
  return false;
}

bool mvWriteCompressedColour(uint32_t fourcc, uint8_t* data, uint32_t length, const DFRAME_COLOUR& c) {
  if (!data) return false;
  uint8_t* codes = nullptr;
  if (fccIsProRes(fourcc)) {
    if (!IsProResFrame(data, length)) return false;
    codes = data + 22;
  } else if (fccIsMpeg(fourcc)) {
    int64_t at = FindSequenceDisplayColour(data, length);
    if (at < 0) return false;
    codes = data + at + 5;
  } else {
    return false;
  }
  if (c.flags & MV_COLOUR_PRIMARIES) codes[0] = static_cast<uint8_t>(c.primaries);
  if (c.flags & MV_COLOUR_TRANSFER) codes[1] = static_cast<uint8_t>(c.transfer);
  if (c.flags & MV_COLOUR_MATRIX) codes[2] = static_cast<uint8_t>(c.matrix);
  // Also true when no group was valid and no byte changed.
  return true;
}

void mvSetParameterSetColourHooks(const MvParameterSetColourHooks* hooks) { g_hooks.store(hooks); }

void mvWriteFrameColour(uint32_t fourcc, DFRAME* frame) {
  if ((frame->flags & MV_FRAME_PICTURE_MASK) != MV_FRAME_PICTURE_I) return;
  if (!frame->buffer || frame->data_length == 0) return;
  uint32_t length = frame->data_length < frame->buffer_size ? frame->data_length : frame->buffer_size;
  const DFRAME_COLOUR& colour = frame->header.colour;
  if (CarriesColourInParameterSets(fourcc)) {
    // AVC-Intra headers are fixed by their format and are left alone.
    if (fccIsAVCi(fourcc)) return;
    const MvParameterSetColourHooks* hooks = g_hooks.load();
    if (hooks && hooks->write) hooks->write(fourcc, frame, colour);
    return;
  }
  // The result is dropped: a frame without a place for the codes stays as encoded.
  mvWriteCompressedColour(fourcc, frame->buffer, length, colour);
}
