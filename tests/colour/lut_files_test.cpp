// LUT files: tables written and read back, the reader's row forms and messages, parameter files, the
// writers' exact texts, and the refusals (unknown types, files that cannot be opened or written).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "mirovane/colour.h"
#include "platform/log.h"
#include "tests/support/codec_test_helpers.h"
#include "tests/support/test_support.h"

namespace {

using Lut = std::vector<uint32_t>;
// Three channels of 1024 entries lie end to end, so entry i of channel c is at c * 1024 + i. The
// fill 0xEEEE is above the 10-bit values these tests store, so an entry that still holds it was
// not filled from the file.
Lut NewLut(uint32_t fill = 0xEEEE) { return Lut(3 * 1024, fill); }

using mvtest::LogCapture;

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = mvtest::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Writes the text into the scratch folder and loads it over a table preset to `fill`. The name
// matters as much as the text, since its extension decides how the reader takes the file. Without
// a `result` pointer the load must return 0; a test that expects a refusal passes the pointer and
// checks the code itself. `flags` is a copy, so whatever the loader stored through its address
// would not reach the caller.
Lut LoadText(const mvtest::ScratchDir& dir, const std::string& name, const std::string& text, uint32_t flags = 0,
             uint32_t fill = 0xEEEE, uint32_t* result = nullptr) {
  // The length comes from size(), so no terminator lands in the file and an empty string makes an
  // empty file.
  EXPECT_TRUE(mvtest::WriteFile(dir.file(name), text.data(), text.size()));
  Lut lut = NewLut(fill);
  uint32_t r = kqLUT_Load(dir.file(name).c_str(), lut.data(), nullptr, &flags);
  if (result)
    *result = r;
  else
    EXPECT_EQ(0u, r) << name;
  return lut;
}

// The values stay below 1024, so they fit the 10-bit range and cannot be mistaken for the 0xEEEE
// fill when a table is read back.
Lut Random(uint32_t seed) {
  mvtest::Rng rng(seed);
  Lut lut(3 * 1024);
  for (auto& v : lut) v = rng.Below(1024);
  return lut;
}

// The size argument 256 with a last argument of 1 selects the headed form: one value per line,
// 1024 lines for each channel in turn. The load gets null for the flags, because a table carries
// its own values.
TEST(LutFiles, HeadedTableRoundTrips) {
  mvtest::ScratchDir dir;
  const Lut lut = Random(1);
  ASSERT_EQ(0u, kqLUT_Save(dir.file("a.lut").c_str(), lut.data(), 256, 1));
  const std::string text = ReadText(dir.file("a.lut"));
  // A find result of 0 pins the text as a prefix, from the first "#" to the eight spaces in front
  // of the first value.
  EXPECT_EQ(0u, text.find("#\n#   LUT to convert 10-bit log to 8-bit linear.\n#   Version 3.0\n#\n\n\nLUT: 3 1024\n\n        "));
  // The last run of three newlines must start at size - 3, so the text has to end with them: the
  // last value's own line end and two empty lines. For a text of 100 characters rfind gives 97,
  // and 97 + 1 equals 100 - 2.
  EXPECT_EQ(text.size() - 2, text.rfind("\n\n\n") + 1);
  Lut back = NewLut();
  ASSERT_EQ(0u, kqLUT_Load(dir.file("a.lut").c_str(), back.data(), nullptr, nullptr));
  EXPECT_EQ(lut, back);
}

// With a last argument of 0 the file holds 255 values per channel, entries 0 to 254. Entry 255 is
// never written out, so a round trip cannot bring it back and the reader has to leave what the
// caller had there.
TEST(LutFiles, LinearToLogTableHas255RowsAndLeavesEntry255) {
  mvtest::ScratchDir dir;
  const Lut lut = Random(2);
  ASSERT_EQ(0u, kqLUT_Save(dir.file("b.lut").c_str(), lut.data(), 256, 0));
  const std::string text = ReadText(dir.file("b.lut"));
  EXPECT_NE(std::string::npos, text.find("#   LUT to convert 8-bit linear to 10-bit log.\n"));
  EXPECT_NE(std::string::npos, text.find("\nLUT: 3 255\n"));
  size_t rows = 0;
  // The search restarts one character after each hit, so a run of nine spaces would count twice.
  // The total of 765 therefore checks the indent's exact width as well as the number of rows.
  for (size_t at = text.find("        "); at != std::string::npos; at = text.find("        ", at + 1)) ++rows;
  EXPECT_EQ(3u * 255u, rows);
  Lut back = NewLut(77);
  ASSERT_EQ(0u, kqLUT_Load(dir.file("b.lut").c_str(), back.data(), nullptr, nullptr));
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 255; ++i) ASSERT_EQ(lut[c * 1024 + i], back[c * 1024 + i]);
    // The reader must move on to the next channel after 255 values without clearing the rest, so
    // the fill of 77 has to survive from entry 255 to 1023 in all three channels.
    for (int i = 255; i < 1024; ++i) ASSERT_EQ(77u, back[c * 1024 + i]) << c << " " << i;
  }
}

// The size argument 1024 selects the form without a header: the first line is already a row, and
// each row holds one entry of all three channels.
TEST(LutFiles, ThreeColumnTableRoundTrips) {
  mvtest::ScratchDir dir;
  const Lut lut = Random(3);
  ASSERT_EQ(0u, kqLUT_Save(dir.file("c.lut").c_str(), lut.data(), 1024, 1));
  const std::string text = ReadText(dir.file("c.lut"));
  // The three numbers come from entry 0 of each channel, at 0, 1024 and 2048. If the file had no
  // newline, npos + 1 would wrap to 0 and the empty substring would fail the comparison.
  EXPECT_EQ("\t" + std::to_string(lut[0]) + "\t" + std::to_string(lut[1024]) + "\t" + std::to_string(lut[2048]) + "\n",
            text.substr(0, text.find('\n') + 1));
  Lut back = NewLut();
  ASSERT_EQ(0u, kqLUT_Load(dir.file("c.lut").c_str(), back.data(), nullptr, nullptr));
  EXPECT_EQ(lut, back);
}

TEST(LutFiles, RowForms) {
  mvtest::ScratchDir dir;
  {
    // Two numbers: blue repeats green; one number: all three; CRLF lines read as LF lines.
    Lut lut = LoadText(dir, "d.lut", "12 34\n7\r\n# comment 99\n\n 5 6 7\nx 1 2\n\t8\t9\t10 \n");
    // Seven lines give four rows. The comment, the empty line and the line starting with "x" do
    // not use up a row number, so " 5 6 7" lands in row 2 although it is the fifth line.
    const uint32_t rows[][3] = {{12, 34, 34}, {7, 7, 7}, {5, 6, 7}, {8, 9, 10}};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(rows[r][c], lut[c * 1024 + r]) << r << " " << c;
    // The four accepted rows fill entries 0 to 3, so entry 4 is the first that must keep the fill.
    EXPECT_EQ(0xEEEEu, lut[4]) << "a row whose first token is no number is skipped";
  }
  {
    // Rows past 1024 are dropped.
    std::string text;
    // Line i holds the number i, so the last entry is 1023 only if the 76 surplus lines neither
    // wrap round nor overwrite it. The check on the third channel looks at the very last element
    // of the table, where an overrun would begin.
    for (int i = 0; i < 1100; ++i) text += std::to_string(i) + "\n";
    Lut lut = LoadText(dir, "e.lut", text);
    EXPECT_EQ(1023u, lut[1023]);
    EXPECT_EQ(1023u, lut[2048 + 1023]);
  }
  {
    // A line longer than the line buffer comes in pieces: the number after 300 spaces is a row of its own.
    Lut lut = LoadText(dir, "f.lut", std::string(300, ' ') + "5\n6\n");
    // The first piece holds only spaces and must not count as a row; otherwise the 5 would move to
    // entry 1 and the 6 to entry 2.
    EXPECT_EQ(5u, lut[0]);
    EXPECT_EQ(6u, lut[1]);
    // Oversized numbers saturate.
    lut = LoadText(dir, "g.lut", "99999999999999999999 2\n");
    // Twenty nines do not fit even 64 bits. The reader has to stop at the largest signed 32-bit
    // number instead of wrapping.
    EXPECT_EQ(2147483647u, lut[0]);
  }
  {
    // A ".lut" anywhere in the path makes it a table.
    Lut lut = LoadText(dir, "h.lut.txt", "3 4 5\n");
    // The name ends in ".txt", yet the text is read as a three-column row, so the third number
    // must be in row 0 of the third channel.
    EXPECT_EQ(5u, lut[2048]);
  }
}

// After a "LUT:" line the values come one per line and fill one channel after another. The
// header's second number says how many belong to a channel. A count that is missing, zero,
// negative, above 1024 or too big to represent falls back to 1024, and the keyword's case does not
// matter.
TEST(LutFiles, OneColumnCounts) {
  mvtest::ScratchDir dir;
  const struct {
    const char* header;
    uint32_t per_channel;
  } cases[] = {{"LUT: 3 2\n", 2}, {"lut: 3 4\n", 4}, {"LUT: 3 0\n", 1024}, {"LUT: 3 -5\n", 1024},
               {"LUT: 3 99999999999999999\n", 1024}, {"LUT:\n", 1024}, {"LUT: 3\n", 1024}, {"LUT: 3 1025\n", 1024}};
  for (const auto& c : cases) {
    std::string text = c.header;
    // Fifteen values, 100 to 114, are enough to run past the third channel for the counts 2 and 4,
    // while the count 1024 keeps them all in the first channel.
    for (int i = 0; i < 3 * 5; ++i) text += "        " + std::to_string(100 + i) + "\n";
    Lut lut = LoadText(dir, "o.lut", text);
    // Channel k starts at the k-th run of per_channel values.
    for (uint32_t i = 0; i < 15; ++i) {
      // With a count of 2, value 5 (the number 105) belongs to channel 2, row 1. Value 6 would
      // give channel 3, which does not exist, so nothing is expected for it.
      const uint32_t c_index = i / c.per_channel, row = i % c.per_channel;
      if (c_index < 3) {
        EXPECT_EQ(100 + i, lut[c_index * 1024 + row]) << c.header << " value " << i;
      }
    }
    if (c.per_channel == 2) {
      // These are the two places where 106 would turn up by mistake: here if the third channel ran
      // on past its count, and in entry 6 if the count were ignored.
      EXPECT_EQ(0xEEEEu, lut[2 * 1024 + 2]) << "values after the third channel are dropped";
      EXPECT_EQ(0xEEEEu, lut[6]);
    }
  }
}

// An extra token is reported but does not fail the load, since LoadText still demands a result of
// 0. The first line is read as three columns, so its fourth token is the surplus one (T2). After
// the header a line holds one value, so the second token already is (T1).
TEST(LutFiles, ExtraTokensAreReported) {
  mvtest::ScratchDir dir;
  // The capture has to exist before the load, or the messages would be gone by the time they are
  // looked for.
  LogCapture log;
  LoadText(dir, "x.lut", "1 2 3 4th\nLUT: 3 2\n5 extra\n");
  const std::string text = log.text();
  EXPECT_NE(std::string::npos, text.find("LUT-T2: Extra Data <4th> ")) << text;
  EXPECT_NE(std::string::npos, text.find("LUT-T1: Extra Data <extra> ")) << text;
}

// An ".fccp" file holds parameters instead of entries, and the reader makes the table from them.
// Each expected table therefore comes from kqLUT_Create or kqLUT_Linear with the same parameters
// and flags, and all 3072 entries must match.
TEST(LutFiles, ParameterFiles) {
  mvtest::ScratchDir dir;
  const uint32_t white[1] = {685}, black[1] = {95};
  // Single-precision 1.7 widened to double is about 1.70000005, not the double 1.7. The tables are
  // compared exactly, so even that small difference could move an entry.
  const double log_gamma[1] = {double(1.7f)}, display_gamma[1] = {1.0};
  Lut defaults = NewLut();
  kqLUT_Create(1, white, black, nullptr, nullptr, 0, log_gamma, display_gamma, 0, defaults.data());
  EXPECT_EQ(defaults, LoadText(dir, "p.fccp", "[Cineon]\n"));
  EXPECT_EQ(defaults, LoadText(dir, "q.fccp", "")) << "an empty file gives the default curve";

  // Keys without regard to case and over their own length; a key without "=" keeps its value.
  const uint32_t white2[1] = {700}, black2[1] = {80};
  const double log2[1] = {1.5}, display2[1] = {1.2};
  Lut expected = NewLut();
  // Soft clip and highlight are null here although the file sets SoftClip, HighLight and Shadow:
  // those keys are accepted but must not alter the table.
  kqLUT_Create(1, white2, black2, nullptr, nullptr, 0, log2, display2, 16, expected.data());
  // The order of the lines matters. The bare "ReferenceWhite" follows "ReferenceWhiteX=700", so a
  // reader that reset the value on a key without "=" would lose the 700.
  EXPECT_EQ(expected, LoadText(dir, "r.fccp",
                               "[Cineon]\ngammadisplay=1.2\nGAMMALOG=1.5\nReferenceWhiteX=700\nReferenceBlack=80\n"
                               "ReferenceWhite\nSoftClip=20\nHighLight=900\nShadow=3\n",
                               16));
  // Bypass: a value that does not begin with "0" gives the straight line of the caller's flags.
  Lut linear = NewLut();
  kqLUT_Linear(0x2000, linear.data());
  // Only the first character after "=" decides: "yes" bypasses, "0false" does not. A bypass key
  // without "=" leaves the bypass off, and the file then gives the default curve.
  const struct {
    const char* text;
    bool bypass;
  } cases[] = {{"BypassLUT=0\n", false}, {"BypassLUT=1\n", true},    {"BypassLUT=yes\n", true},
               {"LinearLUT=1\n", true},  {"LinearLUT=0false\n", false}, {"BypassLUT\n", false}};
  for (const auto& c : cases) {
    Lut curve = NewLut();
    kqLUT_Create(1, white, black, nullptr, nullptr, 0, log_gamma, display_gamma, 0x2000, curve.data());
    EXPECT_EQ(c.bypass ? linear : curve, LoadText(dir, "s.fccp", c.text, 0x2000)) << c.text;
  }
  // Reading ends at a bypass: later lines change nothing.
  EXPECT_EQ(linear, LoadText(dir, "t.fccp", "BypassLUT=1\nReferenceWhite=900\n", 0x2000));
}

// The reader quotes the whole line with its line end, so the closing bracket appears on the next
// line. An empty line counts as an unknown parameter too, which gives the message with nothing but
// a newline inside the brackets. Neither fails the load.
TEST(LutFiles, UnknownParametersAreReported) {
  mvtest::ScratchDir dir;
  LogCapture log;
  LoadText(dir, "u.fccp", "[Cineon]\nColour=5\n\nGammaLog=1.7\n");
  const std::string text = log.text();
  EXPECT_NE(std::string::npos, text.find("ReadLUT: Unknown .fccp parameter <Colour=5\n> ")) << text;
  EXPECT_NE(std::string::npos, text.find("ReadLUT: Unknown .fccp parameter <\n> ")) << text;
}

TEST(LutFiles, Refusals) {
  mvtest::ScratchDir dir;
  uint32_t result = 0;
  // Passing `result` keeps LoadText from demanding success. The fill of 5 then shows that the
  // refusal came before anything was stored.
  Lut lut = LoadText(dir, "grade.cube", "1 2 3\n", 0, 5, &result);
  EXPECT_EQ(0xFFFFFFFFu, result) << "a type this reader does not read";
  EXPECT_EQ(NewLut(5), lut);
  lut = NewLut(5);
  EXPECT_EQ(0xFFFFFFFFu, kqLUT_Load(dir.file("missing.lut").c_str(), lut.data(), nullptr, nullptr));
  EXPECT_EQ(NewLut(5), lut);
  // The folder is not created, so opening the file for writing has to fail for each writer and
  // each form.
  const std::string unwritable = dir.file("no-such-folder/x.lut");
  EXPECT_EQ(0xFFFFFFFFu, kqLUT_Save(unwritable.c_str(), lut.data(), 256, 1));
  const uint32_t w[1] = {685}, b[1] = {95};
  const double g[1] = {1.0}, d[1] = {1.7};
  for (int32_t form : {0, MV_LUT_SAVE_XML, MV_LUT_SAVE_SCRIPT})
    EXPECT_EQ(0xFFFFFFFFu, kqLUT_SaveParams(unwritable.c_str(), form, 1, w, b, nullptr, nullptr, nullptr, g, d, 1));
  EXPECT_EQ(0xFFFFFFFFu, kqLUT_Load3D(dir.file("a.cube").c_str(), lut.data()));
  // This path lies in the scratch folder, which exists, so unlike the saves above the refusal does
  // not come from a missing folder.
  EXPECT_EQ(0xFFFFFFFFu, kqLUT_Save3D(dir.file("a.cube").c_str(), lut.data()));
}

// Every parameter differs between the channels, so a swapped channel or column would show in the
// header or in the table read back.
TEST(LutFiles, ParameterTableForm) {
  mvtest::ScratchDir dir;
  const uint32_t white[3] = {685, 690, 700}, black[3] = {95, 90, 80}, soft[3] = {1, 2, 3}, high[3] = {4, 5, 6},
                 shadow[3] = {7, 8, 9};
  const double log_gamma[3] = {1.0, 1.1, 1.2}, display_gamma[3] = {1.7, 1.8, 1.9};
  ASSERT_EQ(0u, kqLUT_SaveParams(dir.file("p.lut").c_str(), 0, 3, white, black, soft, high, shadow, log_gamma,
                                 display_gamma, 16));
  const std::string text = ReadText(dir.file("p.lut"));
  // The whole numbers are right-aligned in five places, except on the HighLight line, where two
  // spaces stand before each digit. The spacing is part of the checked text.
  EXPECT_EQ(0u, text.find("#\n#   LUT to convert 10-bit log to 8-bit linear.\n#   Version 3.0\n"
                          "#   RGB Reference White:  685  690  700\n"
                          "#   RGB Reference Black:   95   90   80\n"
                          "#   RGB Softclip:    1    2    3\n"
                          "#   RGB Film Gamma: 1.000000 1.100000 1.200000\n"
                          "#   RGB Gamma Correction: 1.700000 1.800000 1.900000\n"
                          "#   RGB HighLight:  4  5  6\n"
                          "#   RGB Shadow:    7    8    9\n"
                          "#\n\n\nLUT: 3 1024\n\n"))
      << text.substr(0, 400);
  Lut expected = NewLut(), back = NewLut();
  // The shadow values are not handed to the generator here, yet the table read back must be equal:
  // in the file they appear only in their comment line.
  kqLUT_Create(3, white, black, soft, high, 0, log_gamma, display_gamma, 16, expected.data());
  ASSERT_EQ(0u, kqLUT_Load(dir.file("p.lut").c_str(), back.data(), nullptr, nullptr));
  EXPECT_EQ(expected, back);
  // Flags 0: 255 rows and the other direction comment, whatever the kind; one channel fills all columns.
  ASSERT_EQ(0u, kqLUT_SaveParams(dir.file("q.lut").c_str(), 0, 1, white, black, nullptr, nullptr, nullptr,
                                 log_gamma, display_gamma, 0));
  const std::string one = ReadText(dir.file("q.lut"));
  EXPECT_NE(std::string::npos, one.find("#   LUT to convert 8-bit linear to 10-bit log.\n"));
  EXPECT_NE(std::string::npos, one.find("#   RGB Reference White:  685  685  685\n"));
  EXPECT_NE(std::string::npos, one.find("#   RGB Softclip:    0    0    0\n"));
  EXPECT_NE(std::string::npos, one.find("\nLUT: 3 255\n"));
}

// With two channels given, the blue block repeats the second one (1.25, 2.0, 90, 700, 5) rather
// than the first. kqLUT_Create treats a count of 2 differently and copies channel zero.
TEST(LutFiles, XmlBlockByteForByte) {
  mvtest::ScratchDir dir;
  const uint32_t white[2] = {685, 700}, black[2] = {95, 90}, soft[2] = {0, 5};
  const double log_gamma[2] = {1.0, 1.25}, display_gamma[2] = {1.7, 2.0};
  ASSERT_EQ(0u, kqLUT_SaveParams(dir.file("p.xml").c_str(), MV_LUT_SAVE_XML, 2, white, black, soft, nullptr,
                                 nullptr, log_gamma, display_gamma, 0));
  // The uneven spacing belongs to the format: two spaces open the BypassLUT line, and
  // GammaDisplayR has two spaces before its closing tag where G and B have three. Tidying either
  // would break the comparison.
  const std::string expected =
      "<?xml version=\"1.0\" ?>\n\n<Log10Bit>\n  \t<BypassLUT>      \"false\" </BypassLUT>\n\n"
      "\t<GammaLogR>      \"1.000000\"   </GammaLogR>\n\t<GammaDisplayR>  \"1.700000\"  </GammaDisplayR>\n"
      "\t<ReferenceBlackR>\"95\"    </ReferenceBlackR>\n\t<ReferenceWhiteR>\"685\"   </ReferenceWhiteR>\n"
      "\t<SoftClipR>      \"0\"     </SoftClipR>\n\n"
      "\t<GammaLogG>      \"1.250000\"   </GammaLogG>\n\t<GammaDisplayG>  \"2.000000\"   </GammaDisplayG>\n"
      "\t<ReferenceBlackG>\"90\"    </ReferenceBlackG>\n\t<ReferenceWhiteG>\"700\"   </ReferenceWhiteG>\n"
      "\t<SoftClipG>      \"5\"     </SoftClipG>\n\n"
      "\t<GammaLogB>      \"1.250000\"   </GammaLogB>\n\t<GammaDisplayB>  \"2.000000\"   </GammaDisplayB>\n"
      "\t<ReferenceBlackB>\"90\"    </ReferenceBlackB>\n\t<ReferenceWhiteB>\"700\"   </ReferenceWhiteB>\n"
      "\t<SoftClipB>      \"5\"     </SoftClipB>\n\n"
      "</Log10Bit>\n";
  EXPECT_EQ(expected, ReadText(dir.file("p.xml")));
}

// Only the parameters vary in this text; the rest is fixed. The gammas are written as whole
// numbers with the fraction dropped, not rounded: 1.9 becomes 1 and 2.6 becomes 2.
TEST(LutFiles, ScriptByteForByte) {
  mvtest::ScratchDir dir;
  const uint32_t white[1] = {685}, black[1] = {95}, soft[1] = {12};
  const double log_gamma[1] = {1.9}, display_gamma[1] = {2.6};
  ASSERT_EQ(0u, kqLUT_SaveParams(dir.file("p.txt").c_str(), MV_LUT_SAVE_SCRIPT, 1, white, black, soft, nullptr,
                                 nullptr, log_gamma, display_gamma, 0));
  const std::string expected =
      "<IRIDAScript>\n\n"
      "//both // and /* */ comments are allowed\n"
      "//input value will be passed in variable 'in'\n"
      "//resulting red, green and blue values must be returned in the variables 'red', 'green' and 'blue'\n"
      "//both in and out (r,g,b) values are in the 0..1 range\n\n"
      "//sample script\n//-------------\n\n"
      "//\"parameters\"\n"
      "refblack \t\t= 95;\t//0..1023\nrefwhite \t\t= 685;\t//0..1023\nsoftclip \t\t= 12;\t//0..100\n"
      "gammalog \t\t= 1;\ngammalin \t\t= 2;\n\n"
      "quantization \t= 0.002 / 0.6;\n"
      "gain\t\t\t= 255 / (1 - pow(pow(10, (refblack - refwhite) * quantization), gammalog / gammalin));\n"
      "offset\t\t\t= gain - 255;\nsoftclip\t\t= max(0, softclip);\nbreakpoint\t\t= refwhite - softclip;\n"
      "in\t\t\t\t= in * 1023;\n\n"
      "//temporary result (same for all channels)\n"
      "out\t\t\t\t= 0;\t\t\t\t//all variables must be initialized\n\n"
      "if (in <= breakpoint)\n\n"
      "\tout\t\t\t= (pow(pow(10.0, (in - refwhite) * quantization), gammalog / gammalin) * gain + offset) / 255;\n\n"
      "else if (softclip > 0)\n{\n"
      "kneeoffset\t= pow(pow(10, (breakpoint - refwhite) * quantization), gammalog / gammalin) * gain - offset;\n"
      "kneegain\t= (255 - kneeoffset) / pow(5 * softclip, softclip / 100);\n"
      "out\t\t\t= (pow(in - breakpoint, softclip / 100) * kneegain + kneeoffset) / 255;\n"
      "}\nelse\nout = 1;\n\n"
      "//store results\nred = out;\ngreen = out;\nblue = out;\n\n"
      "</IRIDAScript>\n";
  EXPECT_EQ(expected, ReadText(dir.file("p.txt")));
}

}  // namespace
