// LUT files: kqLUT_Load over the text reader, the ".lut" writers and the parameter forms (table with its
// parameters in comments, XML block, grading-tool script). Files are text, read and written by the standard
// streams; the writers report a file that could not be created or completed.
#define MIROVANE_BUILDING_LIBRARY
#include <cstdio>
#include <cstring>
#include <vector>

#include "colour/lut/lut_tables.h"
#include "colour/lut/lut_text_reader.h"
#include "mirovane/colour.h"

using namespace lut;

namespace {

constexpr uint32_t kFail = 0xFFFFFFFFu;

// Closes a stream being written; false when anything failed to reach the file.
bool CloseWritten(std::FILE* f) {
  // The error flag is read first because the stream is gone after fclose. The stream is closed
  // even after an earlier error, and a failed final flush counts as failure too.
  const bool ok = !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}

int Whole(double v) {
  // Only NaN is unequal to itself. It and the limits are handled first because converting a double
  // outside the range of int is undefined; the rest is cut toward zero, so 1.7 gives 1.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

// Leaves the comment header open so that the caller can add parameter lines; WriteHeadedRows must
// follow to close it.
void WriteHeadStart(std::FILE* f, bool log_to_linear) {
  std::fputs("#\n", f);
  std::fputs(log_to_linear ? "#   LUT to convert 10-bit log to 8-bit linear.\n"
                           : "#   LUT to convert 8-bit linear to 10-bit log.\n",
             f);
  std::fputs("#   Version 3.0\n", f);
}

// The header's end, then `rows` rows of each channel, then the closing empty lines.
void WriteHeadedRows(std::FILE* f, const uint32_t* lut, int rows) {
  std::fputs("#\n\n\n", f);
  std::fprintf(f, "LUT: 3 %d\n\n", rows);
  // Channels follow one another, one value a line. The stride is kEntries whatever `rows` is, so a
  // shorter table still takes each channel from its own start.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < rows; ++i) std::fprintf(f, "        %d\n", static_cast<int>(lut[c * kEntries + i]));
  std::fputs("\n\n", f);
}

// Element c of a per-channel array, or 0 when the array is absent.
uint32_t At(const uint32_t* values, uint32_t c) { return values ? values[c] : 0; }

}  // namespace

extern "C" {

// Fails on a null path or table, a file that cannot be opened and an unknown type. The flags are
// input only: null counts as 0 and nothing is written back.
MV_EXPORT uint32_t kqLUT_Load(const char* path, uint32_t* lut, uint8_t*, uint32_t* flags) {
  if (!path || !lut) return kFail;
  std::FILE* f = std::fopen(path, "r");
  if (!f) return kFail;
  TextKind kind;
  if (std::strstr(path, ".lut")) {
    kind = TextKind::kTable;
  } else if (std::strstr(path, ".fccp")) {
    kind = TextKind::kParameters;
  } else {
    // A type this reader does not read (".cube", ".3dl" ...): the table is not applied, and the caller is told.
    std::fclose(f);
    return kFail;
  }
  TextReader reader(kind, lut, flags ? *flags : 0);
  char line[kLineBuffer];
  // The loop stops at the end of the file or when Line returns false, and Finish runs only in the
  // first case. A line longer than the buffer arrives in pieces, each a separate Line call.
  bool reading = true;
  while (reading && std::fgets(line, sizeof line, f)) reading = reader.Line(line);
  if (reading) reader.Finish();
  std::fclose(f);
  return 0;
}

// `entries` selects the form, not the size: 256 writes the headed form, any other value bare rows.
// The row count depends on log_to_linear alone.
MV_EXPORT uint32_t kqLUT_Save(const char* path, const uint32_t* lut, int32_t entries, int32_t log_to_linear) {
  if (!path || !lut) return kFail;
  std::FILE* f = std::fopen(path, "w");
  if (!f) return kFail;
  const int rows = log_to_linear ? 1024 : 255;
  if (entries == 256) {
    WriteHeadStart(f, log_to_linear != 0);
    WriteHeadedRows(f, lut, rows);
  } else {
    // Bare rows hold the three channels side by side: row 5 is lut[5], lut[kEntries + 5] and lut[2
    // * kEntries + 5].
    for (int i = 0; i < rows; ++i)
      std::fprintf(f, "\t%d\t%d\t%d\n", static_cast<int>(lut[i]), static_cast<int>(lut[kEntries + i]),
                   static_cast<int>(lut[2 * kEntries + i]));
  }
  return CloseWritten(f) ? 0 : kFail;
}

// soft_clip, highlight and shadow may be null and then count as 0; the other arrays are required.
// Any form besides the XML and script constants writes the commented table.
MV_EXPORT uint32_t kqLUT_SaveParams(const char* path, int32_t form, uint32_t channels, const uint32_t* white,
                                    const uint32_t* black, const uint32_t* soft_clip, const uint32_t* highlight,
                                    const uint32_t* shadow, const double* log_gamma, const double* display_gamma,
                                    uint32_t flags) {
  if (!path || !white || !black || !log_gamma || !display_gamma) return kFail;
  std::FILE* f = std::fopen(path, "w");
  if (!f) return kFail;
  if (form == MV_LUT_SAVE_XML) {
    // Missing channels borrow the last one given: one channel uses indexes 0, 0, 0, two use 0, 1,
    // 1 and three use 0, 1, 2.
    const uint32_t green = channels >= 2 ? 1 : 0, blue = channels >= 3 ? 2 : green;
    std::fputs("<?xml version=\"1.0\" ?>\n\n<Log10Bit>\n  \t<BypassLUT>      \"false\" </BypassLUT>\n\n", f);
    const struct {
      char name;
      uint32_t c;
      const char* display_pad;
    } groups[3] = {{'R', 0, "  "}, {'G', green, "   "}, {'B', blue, "   "}};
    for (const auto& g : groups) {
      std::fprintf(f, "\t<GammaLog%c>      \"%f\"   </GammaLog%c>\n", g.name, log_gamma[g.c], g.name);
      std::fprintf(f, "\t<GammaDisplay%c>  \"%f\"%s</GammaDisplay%c>\n", g.name, display_gamma[g.c], g.display_pad,
                   g.name);
      std::fprintf(f, "\t<ReferenceBlack%c>\"%d\"    </ReferenceBlack%c>\n", g.name, int(black[g.c]), g.name);
      std::fprintf(f, "\t<ReferenceWhite%c>\"%d\"   </ReferenceWhite%c>\n", g.name, int(white[g.c]), g.name);
      std::fprintf(f, "\t<SoftClip%c>      \"%d\"     </SoftClip%c>\n\n", g.name, int(At(soft_clip, g.c)), g.name);
    }
    std::fputs("</Log10Bit>\n", f);
  } else if (form == MV_LUT_SAVE_SCRIPT) {
    std::fputs(
        "<IRIDAScript>\n\n"
        "//both // and /* */ comments are allowed\n"
        "//input value will be passed in variable 'in'\n"
        "//resulting red, green and blue values must be returned in the variables 'red', 'green' and 'blue'\n"
        "//both in and out (r,g,b) values are in the 0..1 range\n"
        "\n"
        "//sample script\n"
        "//-------------\n"
        "\n"
        "//\"parameters\"\n",
        f);
    // Only channel 0 is written, as the script assigns one result to red, green and blue. These
    // assignments must precede the fixed text, whose formulas use the variables by name.
    std::fprintf(f, "refblack \t\t= %d;\t//0..1023\n", int(black[0]));
    std::fprintf(f, "refwhite \t\t= %d;\t//0..1023\n", int(white[0]));
    std::fprintf(f, "softclip \t\t= %d;\t//0..100\n", int(At(soft_clip, 0)));
    std::fprintf(f, "gammalog \t\t= %d;\n", Whole(log_gamma[0]));
    std::fprintf(f, "gammalin \t\t= %d;\n\n", Whole(display_gamma[0]));
    std::fputs(
        "quantization \t= 0.002 / 0.6;\n"
        "gain\t\t\t= 255 / (1 - pow(pow(10, (refblack - refwhite) * quantization), gammalog / gammalin));\n"
        "offset\t\t\t= gain - 255;\n"
        "softclip\t\t= max(0, softclip);\n"
        "breakpoint\t\t= refwhite - softclip;\n"
        "in\t\t\t\t= in * 1023;\n"
        "\n"
        "//temporary result (same for all channels)\n"
        "out\t\t\t\t= 0;\t\t\t\t//all variables must be initialized\n"
        "\n"
        "if (in <= breakpoint)\n"
        "\n"
        "\tout\t\t\t= (pow(pow(10.0, (in - refwhite) * quantization), gammalog / gammalin) * gain + offset) / 255;\n"
        "\n"
        "else if (softclip > 0)\n"
        "{\n"
        "kneeoffset\t= pow(pow(10, (breakpoint - refwhite) * quantization), gammalog / gammalin) * gain - offset;\n"
        "kneegain\t= (255 - kneeoffset) / pow(5 * softclip, softclip / 100);\n"
        "out\t\t\t= (pow(in - breakpoint, softclip / 100) * kneegain + kneeoffset) / 255;\n"
        "}\n"
        "else\n"
        "out = 1;\n"
        "\n"
        "//store results\n"
        "red = out;\n"
        "green = out;\n"
        "blue = out;\n"
        "\n"
        "</IRIDAScript>\n",
        f);
  } else {
    const bool log_to_linear = flags != 0;
    const int rows = log_to_linear ? 1024 : 255;
    // The zero fill matters: BuildLogLinLut leaves a channel untouched when its white equals its
    // black, and writes only 256 entries for kind 1.
    std::vector<uint32_t> table(kRecordEntries, 0);
    // Two channels count as one here: channel 0 alone is built and then copied, unlike the XML
    // form, which uses the second.
    const uint32_t built = channels < 3 ? 1 : 3;
    for (uint32_t c = 0; c < built; ++c)
      BuildLogLinLut(white[c], black[c], At(soft_clip, c), At(highlight, c), log_gamma[c], display_gamma[c], flags,
                     table.data() + c * kEntries);
    if (built == 1) CopyChannelZero(table.data());
    // The header shows the parameters the rows were built from, so below three channels index 0 is
    // printed three times.
    const uint32_t c1 = channels < 3 ? 0 : 1, c2 = channels < 3 ? 0 : 2;
    WriteHeadStart(f, log_to_linear);
    std::fprintf(f, "#   RGB Reference White:  %d  %d  %d\n", int(white[0]), int(white[c1]), int(white[c2]));
    std::fprintf(f, "#   RGB Reference Black:   %d   %d   %d\n", int(black[0]), int(black[c1]), int(black[c2]));
    std::fprintf(f, "#   RGB Softclip:    %d    %d    %d\n", int(At(soft_clip, 0)), int(At(soft_clip, c1)),
                 int(At(soft_clip, c2)));
    std::fprintf(f, "#   RGB Film Gamma: %f %f %f\n", log_gamma[0], log_gamma[c1], log_gamma[c2]);
    std::fprintf(f, "#   RGB Gamma Correction: %f %f %f\n", display_gamma[0], display_gamma[c1], display_gamma[c2]);
    std::fprintf(f, "#   RGB HighLight:  %d  %d  %d\n", int(At(highlight, 0)), int(At(highlight, c1)),
                 int(At(highlight, c2)));
    // Shadow reaches the file only as this comment line. Soft clip and highlight are passed to
    // BuildLogLinLut, which ignores them, so they do not change the rows either.
    std::fprintf(f, "#   RGB Shadow:    %d    %d    %d\n", int(At(shadow, 0)), int(At(shadow, c1)), int(At(shadow, c2)));
    WriteHeadedRows(f, table.data(), rows);
  }
  return CloseWritten(f) ? 0 : kFail;
}

// 3D tables are not handled: this call and the next fail at once without using their arguments,
// and no file is opened or created.
MV_EXPORT uint32_t kqLUT_Load3D(const char*, void*) { return kFail; }

MV_EXPORT uint32_t kqLUT_Save3D(const char*, const void*) { return kFail; }

}  // extern "C"
