// Our HEVC encoder layer with the API table of the Kvazaar 2.0 encoder library: the names, results and
// meanings the HEVC codec relies on, backed by libx265 (x265_api_get(8) / (10)). No Kvazaar code is used.
//
// Results as Kvazaar gives them: 1 for success and 0 for failure; null for a failed allocation or open.
// The layer codes one input bit depth (10 in the shipped build; tests may select 8 before the first
// kvz_api_get). Pictures hold samples of that depth: 8-bit layers one byte a sample, 10-bit layers two
// (little-endian uint16_t, the value in the low 10 bits). Strides are in samples.
//
// What the options do: "bitrate" (bits a second, ABR; 0 gives constant QP), "preset" (x265's preset of
// the same name; also sets "gop" and "ref" as Kvazaar's presets do), "gop" (0, 8, 16 or lp-gNdNtN),
// "period" (intra period), "level", "source-scan-type", the colour names and "ref" reach x265. "tiles",
// "slices" and "mv-constraint" are checked and recorded but not coded: the streams are x265's.
#pragma once
#include <cstdint>

enum kvz_chroma_format { KVZ_CSP_400 = 0, KVZ_CSP_420 = 1, KVZ_CSP_422 = 2, KVZ_CSP_444 = 3 };
enum kvz_interlacing { KVZ_INTERLACING_NONE = 0, KVZ_INTERLACING_TFF = 1, KVZ_INTERLACING_BFF = 2 };
enum kvz_slice_type { KVZ_SLICE_B = 0, KVZ_SLICE_P = 1, KVZ_SLICE_I = 2 };

constexpr int kKvzDataChunkSize = 4096;
constexpr int kKvzMaxGopLength = 32;

struct kvz_vui {
  int32_t sar_width = 0, sar_height = 0;
  int8_t fullrange = 0;
  int8_t videoformat = 5;
  int8_t colorprim = 2, transfer = 2, colormatrix = 2;  // 2: unspecified
  int8_t chroma_loc = 0;
};

struct kvz_config {
  int32_t qp = 22;
  int32_t intra_period = 64;
  int32_t vps_period = 0;
  int32_t width = 0, height = 0;
  int32_t framerate_num = 25, framerate_denom = 1;
  int8_t source_scan_type = 0;  // 0 progressive, 1 top field first, 2 bottom field first
  int8_t input_bitdepth = 8;
  enum kvz_chroma_format input_format = KVZ_CSP_420;
  int32_t target_bitrate = 0;   // bits a second, 0 for constant QP
  int8_t gop_len = 4;           // 0 (intra only and P), 8 or 16 random access, or the low-delay length
  int8_t gop_lowdelay = 1;
  int8_t gop_lp_distance = 1;   // lp-g..d..: the reference distance
  int8_t gop_lp_t = 1;
  int32_t ref_frames = 1;
  int8_t level = 62;            // general_level_idc / 3: 31 is level 3.1
  int8_t high_tier = 0;
  int8_t force_level = 0;       // 0: the level is checked (the bit rate is limited to it)
  int8_t level_set = 0;         // the level was given explicitly
  kvz_vui vui;
  int32_t tiles_width_count = 1, tiles_height_count = 1;
  int32_t slices = 0;           // 0 none, 1 "tiles", 2 "wpp"
  int32_t mv_constraint = 0;    // 0 none .. 4 "frametilemargin"
  char preset[16] = "medium";
};

struct kvz_picture {
  uint8_t* fulldata = nullptr;  // the three planes in one allocation
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;
  uint8_t* v = nullptr;
  uint8_t* data[3] = {nullptr, nullptr, nullptr};
  int32_t width = 0, height = 0;
  int32_t stride = 0;           // luma stride in samples; chroma planes take stride >> (chroma is 4:2:x)
  int64_t pts = 0, dts = 0;
  enum kvz_interlacing interlacing = KVZ_INTERLACING_NONE;
  enum kvz_chroma_format chroma_format = KVZ_CSP_420;
  int32_t bytes_per_sample = 1;
};

struct kvz_data_chunk {
  uint8_t data[kKvzDataChunkSize];
  uint32_t len = 0;
  kvz_data_chunk* next = nullptr;
};

struct kvz_frame_info {
  int32_t poc = 0;
  int8_t qp = 0;
  int8_t nal_unit_type = 0;
  int8_t slice_type = KVZ_SLICE_I;
  int32_t ref_list[2][16] = {};
  int32_t ref_list_len[2] = {0, 0};
};

struct kvz_encoder;

struct kvz_api {
  kvz_config* (*config_alloc)();
  int (*config_init)(kvz_config* cfg);
  int (*config_destroy)(kvz_config* cfg);
  int (*config_parse)(kvz_config* cfg, const char* name, const char* value);
  kvz_picture* (*picture_alloc)(int32_t width, int32_t height);
  void (*picture_free)(kvz_picture* picture);
  void (*chunk_free)(kvz_data_chunk* chunk);
  kvz_encoder* (*encoder_open)(const kvz_config* cfg);
  void (*encoder_close)(kvz_encoder* encoder);
  int (*encoder_headers)(kvz_encoder* encoder, kvz_data_chunk** data_out, uint32_t* len_out);
  int (*encoder_encode)(kvz_encoder* encoder, kvz_picture* pic_in, kvz_data_chunk** data_out, uint32_t* len_out,
                        kvz_picture** pic_out, kvz_picture** src_out, kvz_frame_info* info_out);
  kvz_picture* (*picture_alloc_csp)(enum kvz_chroma_format chroma_format, int32_t width, int32_t height);
};

// The API table for a bit depth: 0 or the layer's own depth; null for any other.
const kvz_api* kvz_api_get(int bit_depth);
