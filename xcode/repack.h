// The transcoder's pixel repacks between 8-bit 4:2:2 (met in the '2vuy' layout, Cb Y0 Cr Y1) and 10-bit
// v210, with the byte-order fix-ups of the other 8-bit 4:2:2 layouts, and the DNxHD / DNxHR family test.
#pragma once
#include <cstdint>

#include "mirovane/frame.h"

namespace xcode {

// 'AVdn', 'AVd0', 'AVd2' to 'AVd9', 'AV10', 'dnxh', 'dnrA', 'dnrh', 'dnrl', 'dnrq', 'dnrs' ('AVd1' is DV100).
bool IsAvidDnxFourcc(uint32_t fourcc);

// Which way a fix-up runs: a source frame is brought into the '2vuy' layout, a destination frame out of it.
enum class FixupDirection { kTo2vuy, kFrom2vuy };

// Rewrites the frame's data in place by the record's FOURCC: 'cyuv' (flipped rows) flipped back; YUY2 and
// YUNV byte-swapped in every 16-bit word (an odd last byte kept); YVYU reordered; QuickTime 'yuv2' (full-range
// luma, signed chroma) rescaled to studio range. Other FOURCCs are left alone. Nothing beyond the frame's
// data length (and buffer size) is touched.
void FixupYuv422Order(const QLXVIDEO& format, DFRAME* frame, FixupDirection direction);

// Formats each side of a repack may have.
bool IsRepack8BitSource(uint32_t fourcc);  // an 8-bit D1 layout or 'auv2'
bool IsRepack10Bit(uint32_t fourcc);       // 'v210' in either order, 'v21a'

// The repack of one frame pair for the transcode step: 8-bit 4:2:2 to v210 when the destination is 10-bit,
// v210 to 8-bit 4:2:2 when the source is, and the 3-D pair ('3d10' source: 10 to 8, '3d08' source: 8 to 10).
// Both records give the picture's width and |height|; row bytes are the records' line pitch, raised to the
// layout's own row size. *source and *destination may be the same frame (in place; its buffer must hold
// the larger picture). Returns 0, or 0xFFFFFFFF with "8->10 Bit YUV buffer too small" / "10->8 Bit YUV
// buffer too small" when either side's data or buffer is short, leaving both frames as they were; a pair
// of other formats returns 0xFFFFFFFF. The source frame's data are never changed (fix-ups run on a copy).
uint32_t RepackYuv422(const QLXVIDEO& source_format, const QLXVIDEO& destination_format, DFRAME** source,
                      DFRAME** destination);

}  // namespace xcode
