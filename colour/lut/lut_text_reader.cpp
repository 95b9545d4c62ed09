/*
 * Turns the text of a colour table into three runs of 1024 numbers, either a line at a time or
 * from a whole buffer cut into line-sized pieces. Table rows go into the caller's array as they
 * are read, while parameter lines gather values that become a curve at the end. A parameter text
 * therefore needs the finishing call after its last line, unless a bypass line has already filled
 * the table and ended the reading.
 */
#include "colour/lut/lut_text_reader.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "colour/lut/lut_tables.h"
#include "mirovane/colour.h"
#include "platform/log.h"

namespace lut {
namespace {

// Splits a line at spaces and tabs (and the line end) into at most `max` tokens, in place.
size_t Tokens(char* line, char** tokens, size_t max) {
  size_t n = 0;
  char* save = nullptr;
  for (char* t = strtok_r(line, " \t\r\n", &save); t && n < max; t = strtok_r(nullptr, " \t\r\n", &save))
    tokens[n++] = t;
  return n;
}

// Compares just the key's length, so "GammaLog=1.7" matches "GammaLog" without the key being cut
// out of the line first.
bool KeyIs(const char* line, const char* key) { return strncasecmp(line, key, std::strlen(key)) == 0; }

}  // namespace

int32_t ParseSaturatedInt(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    v = v * 10 + (*text - '0');
    // Capping at 2^31 on each digit keeps the next multiplication far inside 64 bits, and still
    // lets "-2147483648" through. "9999999999" ends as 2147483647, and with a minus sign as
    // -2147483648.
    if (v > 2147483648LL) v = 2147483648LL;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

TextReader::TextReader(TextKind kind, uint32_t* lut, uint32_t flags) : kind_(kind), lut_(lut), flags_(flags) {}

bool TextReader::Line(const char* text) {
  if (ended_) return false;
  char line[kLineBuffer];
  size_t length = strnlen(text, kLineBuffer - 1);
  std::memcpy(line, text, length);
  line[length] = '\0';
  // Read in text mode: a carriage return before the line feed is not part of the line.
  if (length >= 2 && line[length - 1] == '\n' && line[length - 2] == '\r') {
    line[length - 2] = '\n';
    line[--length] = '\0';
  }
  if (kind_ == TextKind::kTable)
    TableLine(line, length);
  else
    ended_ = !ParameterLine(line);
  return !ended_;
}

void TextReader::TableLine(const char* line, size_t length) {
  if (line[0] == '#') return;
  if (strncasecmp(line, "lut:", 4) == 0) {
    // "LUT: 3 <count>": the count starts at the seventh character; a line too short to hold one, or a count
    // outside 1..1024, means 1024.
    one_column_ = true;
    channel_ = 0;
    row_ = 0;
    const int32_t count = length > 6 ? ParseSaturatedInt(line + 6) : 0;
    per_channel_ = count >= 1 && count <= 1024 ? uint32_t(count) : 1024;
    return;
  }
  if (length < 2) return;
  // Tokenising writes NULs into the text, so it works on a copy. The fourth slot is there to
  // notice a value beyond the three columns.
  char copy[kLineBuffer];
  std::memcpy(copy, line, length + 1);
  char* tokens[4];
  const size_t n = Tokens(copy, tokens, 4);
  if (n == 0 || !std::isdigit(static_cast<unsigned char>(tokens[0][0])) || row_ >= kEntries) return;
  if (!one_column_) {
    const uint32_t red = uint32_t(ParseSaturatedInt(tokens[0]));
    const uint32_t green = n > 1 ? uint32_t(ParseSaturatedInt(tokens[1])) : red;
    const uint32_t blue = n > 2 ? uint32_t(ParseSaturatedInt(tokens[2])) : green;
    if (n > 3) ErrOut("LUT-T2: Extra Data <%s> ", tokens[3]);
    lut_[row_] = red;
    lut_[kEntries + row_] = green;
    lut_[2 * kEntries + row_] = blue;
    ++row_;
    return;
  }
  // Channels stay 1024 entries apart even when the count is smaller. With a count of 256, channel
  // 1 still starts at index 1024, and entries 256 to 1023 of each channel keep what the caller had
  // there.
  lut_[channel_ * kEntries + row_] = uint32_t(ParseSaturatedInt(tokens[0]));
  if (n > 1) ErrOut("LUT-T1: Extra Data <%s> ", tokens[1]);
  if (++row_ >= per_channel_) {
    row_ = 0;
    if (++channel_ == 3) row_ = kEntries;  // later values are dropped
  }
}

bool TextReader::ParameterLine(const char* line) {
  const char* equals = std::strchr(line, '=');
  const char* value = equals ? equals + 1 : nullptr;
  if (KeyIs(line, "[Cineon]")) return true;
  if (KeyIs(line, "GammaDisplay")) {
    if (value) display_gamma_ = std::strtod(value, nullptr);
  } else if (KeyIs(line, "GammaLog")) {
    if (value) log_gamma_ = std::strtod(value, nullptr);
  } else if (KeyIs(line, "ReferenceBlack")) {
    if (value) reference_black_ = uint32_t(ParseSaturatedInt(value));
  } else if (KeyIs(line, "ReferenceWhite")) {
    if (value) reference_white_ = uint32_t(ParseSaturatedInt(value));
  } else if (KeyIs(line, "SoftClip")) {
    if (value) soft_clip_ = uint32_t(ParseSaturatedInt(value));
  } else if (KeyIs(line, "HighLight")) {
    if (value) highlight_ = uint32_t(ParseSaturatedInt(value));
  } else if (KeyIs(line, "Shadow")) {
    if (value) shadow_ = uint32_t(ParseSaturatedInt(value));  // read, shapes nothing
  } else if (KeyIs(line, "BypassLUT") || KeyIs(line, "LinearLUT")) {
    // Only the character right after the equals sign decides. Returning false ends the reading,
    // which stops Finish from building a curve over the straight-line table.
    if (value && value[0] != '0') {
      kqLUT_Linear(flags_, lut_);
      return false;
    }
  } else {
    ErrOut("ReadLUT: Unknown .fccp parameter <%s> ", line);
  }
  return true;
}

void TextReader::Finish() {
  if (kind_ != TextKind::kParameters || ended_) return;
  ended_ = true;
  // Only channel 0 is built, then copied. If the builder refuses, the copy is skipped too, so the
  // caller's whole table stays as it was.
  if (BuildLogLinLut(reference_white_, reference_black_, soft_clip_, highlight_, log_gamma_, display_gamma_, flags_,
                     lut_))
    CopyChannelZero(lut_);
}

void ReadLutText(const char* text, size_t size, TextKind kind, uint32_t* lut, uint32_t flags) {
  TextReader reader(kind, lut, flags);
  char line[kLineBuffer];
  size_t at = 0;
  while (at < size) {
    // A piece: through the next line feed, or as much as the line buffer holds.
    size_t n = 0;
    // Stops one short of the buffer to leave room for the NUL. A 300-character line arrives as
    // pieces of 259 and 41 characters, and the second is parsed as a line of its own.
    while (n < kLineBuffer - 1 && at + n < size) {
      if (text[at + n++] == '\n') break;
    }
    std::memcpy(line, text + at, n);
    line[n] = '\0';
    at += n;
    if (!reader.Line(line)) return;
  }
  reader.Finish();
}

}  // namespace lut
