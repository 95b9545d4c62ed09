/*
 * Finds the parts of a JPEG image by its markers and moves them between plain JPEG and the two
 * field layouts. JpegWalk has to run first for writing: the append functions use the offsets in
 * its JpegLayout without checking them again, so a layout must come from the very image passed
 * with it. They append to a vector that may already hold a field, and count offsets from the start
 * of their own field. MjpbReadField goes the other way without a layout: it checks the header's
 * offsets against the frame, then puts markers and byte stuffing back.
 */
#include "platform/jpeg/jpeg_layout.h"

#include <cstring>

namespace {

uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
size_t Be16(const uint8_t* p) { return (size_t(p[0]) << 8) | size_t(p[1]); }

void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

void AppendBe16(std::vector<uint8_t>* out, size_t v) {
  out->push_back(uint8_t(v >> 8));
  out->push_back(uint8_t(v));
}

constexpr uint8_t kMjpgTag[4] = {'m', 'j', 'p', 'g'};

}  // namespace

// Writes *layout only on success. Bytes after the EOI are not looked at, so a caller can search
// for a second field from the layout's end.
bool JpegWalk(const uint8_t* d, size_t n, JpegLayout* layout) {
  JpegLayout l;
  if (!d || n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  size_t pos = 2;
  bool have_sof = false;
  while (pos + 1 < n) {
    if (d[pos] != 0xFF) return false;
    const uint8_t marker = d[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0xD9) {
      if (!have_sof || l.sos == 0) return false;
      l.end = pos + 2;
      *layout = std::move(l);
      return true;
    }
    // A new SOI before the EOI means the image was cut short, and a stuffed zero has no place
    // outside scan data.
    if (marker == 0xD8 || marker == 0x00) return false;
    // Restart markers and 0x01 stand alone; reading a length after them would take the next marker
    // for one.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      pos += 2;
      continue;
    }
    if (pos + 4 > n) return false;
    const size_t length = Be16(d + pos + 2);
    // The length counts its own two bytes, so a value below 2 is impossible, and the segment must
    // end inside the input.
    if (length < 2 || pos + 2 + length > n) return false;
    const JpegSegment seg{pos + 2, length};
    if (marker == 0xDB) {
      if (l.dqt.empty()) l.first_dqt = pos;
      if (l.dqt.size() < 16) l.dqt.push_back(seg);
    } else if (marker == 0xC4) {
      if (l.dht.empty()) l.first_dht = pos;
      if (l.dht.size() < 16) l.dht.push_back(seg);
    } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC8 && marker != 0xCC) {
      if (have_sof) return false;
      have_sof = true;
      l.sof = pos;
      l.sof_marker = marker;
      l.sof_segment = seg;
    }
    pos += 2 + length;
    if (marker == 0xDA) {
      if (!have_sof) return false;
      // Later scans are walked through as well, but sos and data keep describing the first. pos
      // already stands behind the segment here, hence the subtraction.
      if (l.sos == 0) {
        l.sos = pos - 2 - length;
        l.sos_segment = seg;
        l.data = pos;
      }
      // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
      while (pos + 1 < n) {
        // The search leaves out the last byte, so that d[pos + 1] can be read after a hit.
        const void* ff = std::memchr(d + pos, 0xFF, n - 1 - pos);
        if (!ff) {
          pos = n;
          break;
        }
        pos = size_t(static_cast<const uint8_t*>(ff) - d);
        const uint8_t next = d[pos + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
          pos += 2;
        } else if (next == 0xFF) {  // fill bytes before a marker
          ++pos;
        } else {
          break;
        }
      }
    }
  }
  return false;
}

void MjpaAppendField(const uint8_t* image, const JpegLayout& l, uint32_t next_field_offset, std::vector<uint8_t>* out) {
  // Whatever follows the SOI moves back by the 44 bytes of the record: a DQT marker at offset 2 of
  // the image stands at 46 in the field. A table that is absent is recorded as 0.
  const size_t shift = kMjpaApp1Bytes;
  const size_t field_size = l.end + shift;
  uint8_t app1[kMjpaApp1Bytes] = {0xFF, 0xE1, 0x00, 0x2A};
  std::memcpy(app1 + 8, kMjpgTag, 4);
  PutBe32(app1 + 12, uint32_t(field_size));
  PutBe32(app1 + 16, uint32_t(field_size));
  PutBe32(app1 + 20, next_field_offset);
  PutBe32(app1 + 24, l.dqt.empty() ? 0 : uint32_t(l.first_dqt + shift));
  PutBe32(app1 + 28, l.dht.empty() ? 0 : uint32_t(l.first_dht + shift));
  PutBe32(app1 + 32, uint32_t(l.sof + shift));
  PutBe32(app1 + 36, uint32_t(l.sos + shift));
  PutBe32(app1 + 40, uint32_t(l.data + shift));
  out->insert(out->end(), image, image + 2);
  out->insert(out->end(), app1, app1 + kMjpaApp1Bytes);
  out->insert(out->end(), image + 2, image + l.end);
}

namespace {

size_t SegmentsBytes(const std::vector<JpegSegment>& segs) {
  // Size of the segments merged into one with a single length field: two of length 67 give 2 + 65
  // + 65 = 132.
  size_t total = 2;
  for (const auto& s : segs) total += s.length - 2;
  return total;
}

// End of the entropy-coded data of the image's only scan (the EOI marker's offset).
size_t ScanEnd(const JpegLayout& l) { return l.end - 2; }

}  // namespace

// Must count exactly what MjpbAppendField writes, since LayOutFields stores this number as the
// second field's offset before the first field is written.
size_t MjpbFieldBytes(const uint8_t* image, const JpegLayout& l) {
  size_t bytes = kMjpbHeaderBytes + SegmentsBytes(l.dqt) + SegmentsBytes(l.dht) + l.sof_segment.length +
                 l.sos_segment.length;
  for (size_t i = l.data; i < ScanEnd(l); ++i)
    if (!(image[i] == 0x00 && i > l.data && image[i - 1] == 0xFF)) ++bytes;
  return bytes;
}

bool MjpbAppendField(const uint8_t* image, const JpegLayout& l, uint32_t second_field_offset, std::vector<uint8_t>* out) {
  if (l.sof_marker != 0xC0 || l.dqt.empty() || l.dht.empty()) return false;
  const size_t start = out->size();
  out->resize(start + kMjpbHeaderBytes, 0);
  auto merged = [&](const std::vector<JpegSegment>& segs) {
    const size_t at = out->size() - start;
    AppendBe16(out, SegmentsBytes(segs));
    for (const auto& s : segs) out->insert(out->end(), image + s.offset + 2, image + s.offset + s.length);
    return at;
  };
  const size_t dqt = merged(l.dqt);
  const size_t dht = merged(l.dht);
  const size_t sof = out->size() - start;
  out->insert(out->end(), image + l.sof_segment.offset, image + l.sof_segment.offset + l.sof_segment.length);
  const size_t sos = out->size() - start;
  out->insert(out->end(), image + l.sos_segment.offset, image + l.sos_segment.offset + l.sos_segment.length);
  const size_t sod = out->size() - start;
  // The data without stuffing: a zero after 0xFF goes.
  const size_t end = ScanEnd(l);
  for (size_t i = l.data; i < end; ++i) {
    // The byte before l.data belongs to the SOS segment, so a zero at l.data itself is kept. The
    // bytes FF 00 00 become FF 00: only the zero directly after 0xFF is stuffing.
    if (image[i] == 0x00 && i > l.data && image[i - 1] == 0xFF) continue;
    out->push_back(image[i]);
  }
  const size_t field_size = out->size() - start;
  // Taken after the last append, because growing the vector may move its bytes.
  uint8_t* h = out->data() + start;
  std::memcpy(h + 4, kMjpgTag, 4);
  PutBe32(h + 8, uint32_t(field_size));
  PutBe32(h + 12, uint32_t(field_size));
  PutBe32(h + 16, second_field_offset);
  PutBe32(h + 20, uint32_t(dqt));
  PutBe32(h + 24, uint32_t(dht));
  PutBe32(h + 28, uint32_t(sof));
  PutBe32(h + 32, uint32_t(sos));
  PutBe32(h + 36, uint32_t(sod));
  return true;
}

bool MjpbReadField(const uint8_t* frame, size_t frame_size, size_t field, std::vector<uint8_t>* image,
                   uint32_t* second_field_offset) {
  if (!frame || field >= frame_size || frame_size - field < kMjpbHeaderBytes) return false;
  const uint8_t* f = frame + field;
  const size_t avail = frame_size - field;
  if (std::memcmp(f + 4, kMjpgTag, 4) != 0) return false;
  size_t field_size = Be32(f + 8);
  // A size that is missing or runs past the frame falls back to the bytes that are there.
  if (field_size == 0 || field_size > avail) field_size = avail;
  const uint32_t second = Be32(f + 16);
  *second_field_offset = second < frame_size ? second : 0;
  const size_t offs[5] = {Be32(f + 20), Be32(f + 24), Be32(f + 28), Be32(f + 32), Be32(f + 36)};
  image->clear();
  image->push_back(0xFF);
  image->push_back(0xD8);
  // DQT, DHT (may be absent: 0), SOF, SOS, each a length-prefixed segment inside the field.
  const uint8_t markers[4] = {0xDB, 0xC4, 0xC0, 0xDA};
  for (int i = 0; i < 4; ++i) {
    const size_t o = offs[i];
    if (o == 0) {
      // The tables may be absent, but without SOF or SOS there is no image to rebuild.
      if (i >= 2) return false;
      continue;
    }
    if (o < kMjpbHeaderBytes || o + 2 > field_size) return false;
    const size_t length = Be16(f + o);
    if (length < 2 || o + length > field_size) return false;
    image->push_back(0xFF);
    image->push_back(markers[i]);
    image->insert(image->end(), f + o, f + o + length);
  }
  const size_t sod = offs[4];
  // The data may not begin inside the SOS segment, whose own bounds the loop has already checked.
  if (sod < offs[3] + Be16(f + offs[3]) || sod > field_size) return false;
  for (size_t i = sod; i < field_size; ++i) {
    image->push_back(f[i]);
    if (f[i] == 0xFF) image->push_back(0x00);
  }
  image->push_back(0xFF);
  image->push_back(0xD9);
  return true;
}
