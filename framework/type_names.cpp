// Display names for codec FOURCCs, file types and audio formats.
#define MIROVANE_BUILDING_LIBRARY
#include <cstdio>
#include <cstring>

#include "mirovane/mirovane.h"
#include "platform/fourcc.h"
#include "platform/kq_types.h"

namespace {

// One table row. The tables hold string literals, so a name found in them stays valid for the
// whole run and is never freed by the caller.
struct Name {
  uint32_t code;
  const char* name;
};

// Audio formats by FOURCC (characters from the most significant byte). The spellings are the names hosts
// have always shown, odd ones included.
const Name kAudioNames[] = {
    {0x2E6D7031, "MP1"},        {0x2E6D7032, "MP2"},         {0x2E6D7033, "MP3"},        {0x32336E69, "PCM-32LE"},
    {0x34326E69, "PCM-24LE"},   {0x4D414333, "MACE3"},       {0x4D414336, "MAC6"},       {0x4E4F4E45, "AUnc"},
    {0x51444D32, "QDesign2"},   {0x51444D43, "QDesign"},     {0x51636C70, "Qualcomm"},   {0x61616320, "AAC"},
    {0x61616368, "ACC-HE"},     {0x6161636C, "AAC-LD"},      {0x61616370, "AAC-HE-V2"},  {0x61616373, "ACC-Spacial"},
    {0x61632D33, "AC-3"},       {0x61657333, "AES3"},        {0x616C6163, "ALossless"},  {0x616C6177, "ALaw"},
    {0x61707673, "AParams"},    {0x63616333, "CAC-3"},       {0x63647832, "CDXA2"},      {0x63647834, "CDXA4"},
    {0x63656C70, "MP4-CELP"},   {0x64766361, "DV-A"},        {0x65616333, "EAC-3"},      {0x666C3136, "Float16"},
    {0x666C3332, "Float32"},    {0x666C3634, "Float64"},     {0x68767863, "MP4-HVXC"},   {0x696D6134, "IMA4"},
    {0x696E3234, "PCM-24BE"},   {0x696E3332, "PCM-32BE"},    {0x6C70636D, "LPCM"},       {0x6D696469, "MIDI"},
    {0x6D703461, "MP4A"},       {0x6D730002, "ADPCM"},       {0x6D730011, "IntelIMA"},   {0x6D730031, "MSGSM"},
    {0x6E693234, "PCM-24O"},    {0x72617720, "8BitOff"},     {0x73616D72, "AMR"},        {0x736F7774, "PCM-16LE"},
    {0x74696D65, "ATC"},        {0x74776F73, "PCM-16BE"},    {0x74777671, "MP4-TwinVQ"}, {0x756C6177, "ULaw"},
    {0x76647661, "VarDV"},
};

// Codec FOURCCs the library serves, by name.
const Name kCodecNames[] = {
    {MvFourcc("apch"), "ProRes 422 HQ"},  {MvFourcc("apcn"), "ProRes 422"},      {MvFourcc("apcs"), "ProRes 422 LT"},
    {MvFourcc("apco"), "ProRes 422 Proxy"}, {MvFourcc("ap4h"), "ProRes 4444"},   {MvFourcc("ap4x"), "ProRes 4444 XQ"},
    {MvFourcc("png "), "PNG"},            {MvFourcc("v210"), "10-bit 4:2:2"},    {MvFourcc("2vuy"), "8-bit 4:2:2"},
    {0x59565955, "8-bit 4:2:2 (UYVY)"},   {0x32595559, "8-bit 4:2:2 (YUY2)"},   {0, "RGB"},
};

// File types of the file-type item (37).
const Name kFileTypeNames[] = {
    {0, "Unknown"}, {1, "QuickTime"}, {2, "AVI"}, {3, "MXF"}, {4, "MP4"}, {5, "Elementary stream"},
};

// Linear scan in table order, so the first row wins if a code is listed twice. The count comes
// from the caller because code 0 is a real key in two tables and cannot mark the end.
const char* Lookup(const Name* table, size_t count, uint32_t code) {
  for (size_t i = 0; i < count; ++i)
    if (table[i].code == code) return table[i].name;
  // Null means "not listed", which lets each caller choose its own fallback.
  return nullptr;
}

}  // namespace

extern "C" {

// Tag 1 decides alone, whatever the FOURCC holds; any other tag is ignored and the FOURCC is
// looked up. The result is never null.
MV_EXPORT const char* kqc_AudioTypeString(uint16_t format_tag, uint32_t fourcc) {
  if (format_tag == 1) return "PCM";
  const char* name = Lookup(kAudioNames, sizeof kAudioNames / sizeof kAudioNames[0], fourcc);
  return name ? name : "";
}

// Code 0 is listed as "RGB", so it never reaches the character fallback. Fallback text is
// overwritten by the next unlisted code on the same thread, so copy it to keep it.
MV_EXPORT const char* kqc_CodecTypeString(uint32_t fourcc) {
  const char* name = Lookup(kCodecNames, sizeof kCodecNames / sizeof kCodecNames[0], fourcc);
  if (name) return name;
  // Unknown codes show their characters; the text lives per thread so concurrent callers do not clash.
  thread_local char text[8];
  for (int i = 0; i < 4; ++i) {
    // The top byte comes first: shifts of 24, 16, 8, 0 turn 0x61766331 into "avc1".
    char c = static_cast<char>(fourcc >> (24 - 8 * i));
    // Only printable ASCII passes, so 0x6D730002 gives "ms..". Bytes from 0x80 up fail one of the
    // two tests whether char is signed or not.
    text[i] = (c >= 32 && c < 127) ? c : '.';
  }
  text[4] = '\0';
  return text;
}

// Type 0 gives "Unknown", while an unlisted value such as 6 gives an empty string.
MV_EXPORT const char* kqc_FileTypeString(uint32_t file_type) {
  const char* name = Lookup(kFileTypeNames, sizeof kFileTypeNames / sizeof kFileTypeNames[0], file_type);
  return name ? name : "";
}

}  // extern "C"
