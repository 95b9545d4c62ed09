// The reader of the two LUT text formats, over text already in memory or line by line from a file, so the
// path-taking kqLUT_Load and the fuzz harness share one parser.
//
// ".lut" tables: "#" lines are comments; a "LUT: 3 <count>" line switches to one-column mode (channel 0's
// rows, then channel 1's, then channel 2's, <count> each); other lines are rows of one to three numbers
// (red, green = red, blue = green when missing). ".fccp" parameter files: key=value lines giving the film
// curve; "BypassLUT" or "LinearLUT" with a value not beginning with "0" gives the straight-line table.
#pragma once
#include <cstddef>
#include <cstdint>

namespace lut {

enum class TextKind { kTable, kParameters };

// Lines are what a 260-byte line buffer takes: at most 259 characters, a longer line comes in pieces.
constexpr size_t kLineBuffer = 260;

class TextReader {
 public:
  // `flags` is the LUT flags word of the curve a parameter file builds.
  TextReader(TextKind kind, uint32_t* lut, uint32_t flags);
  // One line (NUL-terminated, its line feed included when it has one). False once reading has ended.
  bool Line(const char* line);
  // After the last line: a parameter file builds its curve.
  void Finish();

 private:
  void TableLine(const char* line, size_t length);
  bool ParameterLine(const char* line);

  TextKind kind_;
  uint32_t* lut_;
  uint32_t flags_;
  bool ended_ = false;
  // Table state.
  bool one_column_ = false;
  uint32_t row_ = 0, channel_ = 0, per_channel_ = 1024;
  // Parameter state.
  double display_gamma_ = 1.0;
  double log_gamma_ = static_cast<double>(1.7f);
  uint32_t reference_black_ = 95, reference_white_ = 685, soft_clip_ = 0, highlight_ = 1023, shadow_ = 0;
};

// Reads a whole text of `size` bytes (it need not end with a NUL or a line feed).
void ReadLutText(const char* text, size_t size, TextKind kind, uint32_t* lut, uint32_t flags);

// The leading integer of a text as atoi reads it (spaces, a sign, digits), saturated to 32 bits.
int32_t ParseSaturatedInt(const char* text);

}  // namespace lut
