// The FOURCC tables of CFFMpegCodec: the codes the constructor maps itself, the codes FfmpegFourccToCodecId
// maps, and the codes refused in both directions. Values are 32-bit numbers; AVI codes read from the low byte
// up ('XVID' is 0x44495658), QuickTime codes from the high byte down ('jpeg' is 0x6A706567).
//
// A code that names one decoder in these tables but whose streams are another's (no picture comes out of
// the named decoder) takes the decoder libavformat's AVI and QuickTime tag tables give it, in every byte
// order the tables list the code: kFfmpegOwnMapping below.
#include <algorithm>
#include <unordered_map>

#include "codecs/h264/h264codecff/ffmpeg_codec.h"

namespace {

static_assert(AV_CODEC_ID_MPEG2VIDEO == 2 && AV_CODEC_ID_MPEG4 == 12 && AV_CODEC_ID_MSMPEG4V3 == 16 &&
                  AV_CODEC_ID_H264 == 27 && AV_CODEC_ID_DVVIDEO == 24 && AV_CODEC_ID_FFVHUFF == 67 &&
                  AV_CODEC_ID_WMV3IMAGE == 150 && AV_CODEC_ID_MSS1 == 161 && AV_CODEC_ID_MSS2 == 166 &&
                  AV_CODEC_ID_VP9 == 167 && AV_CODEC_ID_WEBP == 171 && AV_CODEC_ID_HEVC == 173 &&
                  AV_CODEC_ID_HQ_HQA == 186,
              "the tables give FFmpeg's codec ids as numbers");

struct Row {
  int32_t id;
  std::vector<uint32_t> codes;
};

const std::vector<Row> kConstructorRows = {
    {1, {0x3147504D}},
    {2, {0x3247504D}},
    {3, {0x31363248, 0x3136324D}},
    {4, {0x33363248, 0x33363249, 0x3336324D, 0x33363269, 0x4F564956}},
    {5, {0x30315652}},
    {6, {0x30325652, 0x33315652}},
    {12, {0x30355844, 0x30357864, 0x304C4F43, 0x30564933, 0x31345041, 0x31347061, 0x314C4F43, 0x31564933,
          0x31564944, 0x32345041, 0x32564933, 0x32564944, 0x3347504D, 0x33564944, 0x33766964, 0x3447504D,
          0x34564944, 0x34766964, 0x35564944, 0x35766964, 0x36564944, 0x44495631, 0x44495632, 0x44495633,
          0x44495634, 0x44495635, 0x44495636, 0x44495658, 0x44564933, 0x44583530, 0x5634504D, 0x58564933,
          0x58564944, 0x64697633, 0x64697678, 0x64783530, 0x78766964}},
    {14, {0x3134504D}},
    {15, {0x3234504D, 0x3273346D}},
    {16, {0x3253344D, 0x3334504D, 0x3334706D}},
    {17, {0x3153534D, 0x31564D57, 0x3253534D, 0x5334504D}},
    {18, {0x32564D57}},
    {27, {0x34363248, 0x34363258, 0x34363268, 0x34363278}},
    {28, {0x30335649, 0x31335649, 0x32335649, 0x33335649, 0x34335649, 0x35335649, 0x36335649, 0x37335649,
          0x38335649, 0x39335649}},
    {68, {0x30335652}},
    {69, {0x30345652}},
    {71, {0x33564D57, 0x50564D57}},
    {75, {0x31325452}},
    {111, {0x30345649, 0x31345649, 0x32345649, 0x33345649, 0x34345649, 0x35345649, 0x36345649, 0x37345649,
           0x38345649, 0x39345649, 0x49563431}},
    {112, {0x30355649}},
    {173, {0x35363248, 0x64766865, 0x68657631, 0x68766331, 0x68766341, 0x68766361, 0x68766372}},
};

const std::vector<Row> kSecondRows = {
    {3, {0x31363256, 0x68323631}},
    {4, {0x68323633}},
    {7, {0x61767220, 0x646D6231, 0x6A706567, 0x6D6A7061}},
    {8, {0x6D6A7062}},
    {12, {0x6D703476}},
    {13, {0x72617720}},
    {23, {0x53565131, 0x53565133}},
    {24, {0x6476316E, 0x64763170, 0x6476356E, 0x64763570, 0x64766320, 0x64766370, 0x6476666E, 0x64766670,
          0x64766832, 0x64766833, 0x64766835, 0x64766836, 0x64766870, 0x64766871, 0x6476706E, 0x64767070}},
    {25, {0x55594648}},
    {27, {0x31637661, 0x41564331}},
    {33, {0x31564646, 0x46465631, 0x48564646, 0x53444646}},
    {36, {0x524A4C43}},
    {42, {0x72707A61}},
    {43, {0x44495643, 0x63766964}},
    {45, {0x656C726D}},
    {46, {0x31000000, 0x6D737663}},
    {48, {0x38425053}},
    {49, {0x736D6320}},
    {50, {0x666C6963}},
    {51, {0x30324D54, 0x4B435544, 0x58324D54, 0x5A455650}},
    {55, {0x726C6520}},
    {56, {0x43435354, 0x54534343}},
    {58, {0x71647277}},
    {61, {0x706E6720}},
    {76, {0x31535046}},
    {78, {0x57524C45}},
    {88, {0x6D6A7032}},
    {93, {0x62617365, 0x74676120}},
    {96, {0x74696666}},
    {97, {0x67696620}},
    {101, {0x2E534749}},
    {139, {0x76703038}},
    {152, {0x30594C55, 0x32594C55, 0x41524C55, 0x47524C55}},
    {167, {0x76703039}},
    {171, {0x77656270}},
    {184, {0x43565543, 0x58514843}},
};

// Codes whose streams the decoder named above cannot read, with the decoder libavformat gives them.
const std::unordered_map<uint32_t, int32_t> kFfmpegOwnMapping = {
    // DivX 3 and its relatives: msmpeg4v3.
    {0x33564944, 16}, {0x44495633, 16},  // DIV3
    {0x34564944, 16}, {0x44495634, 16},  // DIV4
    {0x35564944, 16}, {0x44495635, 16},  // DIV5
    {0x36564944, 16}, {0x44495636, 16},  // DIV6
    {0x33766964, 16}, {0x64697633, 16},  // div3
    {0x34766964, 16},                    // div4
    {0x35766964, 16},                    // div5
    {0x3347504D, 16},                    // MPG3
    {0x31345041, 16},                    // AP41
    {0x31347061, 16},                    // ap41
    {0x304C4F43, 16},                    // COL0
    {0x314C4F43, 16},                    // COL1
    {0x44564933, 16},                    // 3IVD
    {0x32564944, 15}, {0x44495632, 15},  // DIV2: msmpeg4v2
    {0x3447504D, 14},                    // MPG4: msmpeg4v1
    {0x3253344D, 12},                    // M4S2: mpeg4
    {0x3273346D, 12},                    // m4s2
    {0x5334504D, 12},                    // MP4S
    {0x53444646, 12},                    // FFDS
    {0x3153534D, 161},                   // MSS1
    {0x3253534D, 166},                   // MSS2
    {0x50564D57, 150},                   // WMVP: wmv3image
    {0x53565131, 22},                    // SVQ1
    {0x48564646, 67},                    // FFVH: ffvhuff
    {0x30324D54, 77},                    // TM20: truemotion2
    {0x33363249, 20}, {0x33363269, 20},  // I263, i263: h263i
    {0x43565543, 186},                   // CUVC: hq_hqa
    {0x57524C45, 45},                    // WRLE: msrle
};

std::vector<FfmpegFourccEntry> Flatten(const std::vector<Row>& rows) {
  std::vector<FfmpegFourccEntry> entries;
  for (const Row& row : rows)
    for (uint32_t code : row.codes) {
      auto own = kFfmpegOwnMapping.find(code);
      entries.push_back({code, own == kFfmpegOwnMapping.end() ? row.id : own->second});
    }
  return entries;
}

int32_t Find(const std::vector<FfmpegFourccEntry>& table, uint32_t fourcc) {
  for (const FfmpegFourccEntry& e : table)
    if (e.fourcc == fourcc) return e.codec_id;
  return -1;
}

}  // namespace

const std::vector<FfmpegFourccEntry>& FfmpegConstructorTable() {
  static const std::vector<FfmpegFourccEntry> table = Flatten(kConstructorRows);
  return table;
}

const std::vector<FfmpegFourccEntry>& FfmpegSecondTable() {
  static const std::vector<FfmpegFourccEntry> table = Flatten(kSecondRows);
  return table;
}

const std::vector<uint32_t>& FfmpegRefusedFourccs() {
  static const std::vector<uint32_t> codes = {
      0x68647639, 0x68647661, 0x6D327631, 0x6D703276, 0x77727463, 0x78643539, 0x7864354F, 0x78643561,
      0x78643562, 0x78643563, 0x78643564, 0x78643565, 0x78643566, 0x78643630, 0x78647630, 0x78647631,
      0x78647632, 0x78647633, 0x78647634, 0x78647635, 0x78647636, 0x78647637, 0x78647638, 0x78647639,
      0x7864764F, 0x78647661, 0x78647662, 0x78647663, 0x78647664, 0x78647665, 0x78647666};
  return codes;
}

int32_t FfmpegFourccToCodecId(uint32_t fourcc) {
  if (fourcc == 0x62363461) return -1;  // 'b64a' is uncompressed RGB, never a stream
  return Find(FfmpegSecondTable(), fourcc);
}

int32_t FfmpegCodecIdForFourcc(uint32_t fourcc) {
  const int32_t id = Find(FfmpegConstructorTable(), fourcc);
  return id >= 0 ? id : FfmpegFourccToCodecId(fourcc);
}

bool IsFfmpegMpeg2Fourcc(uint32_t fourcc) {
  switch (fourcc) {
    case 0x78647632: case 0x78647633: case 0x78647662: case 0x78647663:
    case 0x78643562: case 0x78643563: case 0x6D327631: case 0x6D703276:
      return true;
    default:
      return false;
  }
}

bool IsFfmpegRefusedFourcc(uint32_t fourcc) {
  const std::vector<uint32_t>& codes = FfmpegRefusedFourccs();
  return std::find(codes.begin(), codes.end(), fourcc) != codes.end();
}
