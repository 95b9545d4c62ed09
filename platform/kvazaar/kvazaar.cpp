// The HEVC encoder layer over libx265: Kvazaar 2.0's API table, option grammar and refusals, coding through
// x265 (see kvazaar.h for what each option does).
#include "platform/kvazaar/kvazaar.h"

#include <x265.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/kvazaar/kvazaar_testing.h"
#include "platform/pixconv/edge_pad.h"

namespace {

// These functions fill a Kvazaar-shaped call table whose encoder is libx265. A caller takes the
// table from kvz_api_get, prepares a kvz_config with ConfigInit and then ConfigParse, and passes
// it to EncoderOpen, which checks it and translates it into an x265_param. EncoderEncode then
// takes pictures, or null to drain, and returns the coded bytes as a linked list of chunks that
// the caller releases with ChunkFree. The sample depth is one process-wide value read at
// configuration, allocation, open and encode, so it has to be settled before any of them. Calls
// and the last x265 settings go into a mutex-guarded record that the KvzLayer functions at the end
// read back.
std::atomic<int> g_depth{10};
std::mutex g_log_lock;
std::vector<KvzLayerCall> g_calls;
KvzX265Settings g_last_open;

// Hands `result` back so that a caller can log and return in one statement. Once 4096 entries are
// held, further calls are dropped, which bounds memory in long encodes, until KvzLayerClearCalls
// empties the list.
int Record(const char* name, const std::string& args, int result) {
  std::lock_guard<std::mutex> hold(g_log_lock);
  if (g_calls.size() < 4096) g_calls.push_back({name, args, result});
  return result;
}

// HEVC levels (general_level_idc / 3): luma picture size, luma sample rate, main and high tier bit rates.
struct LevelLimits {
  // Ten times the level number, so 41 is level 4.1; x265's levelIdc is given the same form.
  int level;
  // Bit rates are in bits a second, the unit of target_bitrate. A zero high_br marks levels
  // without a high tier; Acceptable refuses that combination before the zero could be used as a
  // limit.
  uint64_t max_luma_ps, max_luma_sr, main_br, high_br;
};
constexpr LevelLimits kLevels[] = {
    {10, 36864, 552960, 128000, 0},
    {20, 122880, 3686400, 1500000, 0},
    {21, 245760, 7372800, 3000000, 0},
    {30, 552960, 16588800, 6000000, 0},
    {31, 983040, 33177600, 10000000, 0},
    {40, 2228224, 66846720, 12000000, 30000000},
    {41, 2228224, 133693440, 20000000, 50000000},
    {50, 8912896, 267386880, 25000000, 100000000},
    {51, 8912896, 534773760, 40000000, 160000000},
    {52, 8912896, 1069547520, 60000000, 240000000},
    {60, 35651584, 1069547520, 60000000, 240000000},
    {61, 35651584, 2139095040, 120000000, 480000000},
    {62, 35651584, 4278190080ull, 240000000, 800000000},
};

// Serves both as lookup and as the test of whether a level exists: 32, for example, is in no row
// and gives null.
const LevelLimits* FindLevel(int level) {
  for (const LevelLimits& l : kLevels)
    if (l.level == level) return &l;
  return nullptr;
}

// The whole string has to be a number: "12k" fails because `end` stops at the k. A value too big
// for long saturates in strtol and then falls outside the ranges used here. `*out` is written only
// on success.
bool ParseInt(const char* v, long lo, long hi, long* out) {
  if (!v || !*v) return false;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  if (*end || n < lo || n > hi) return false;
  *out = n;
  return true;
}

// Kvazaar's colour names (ISO/IEC 23091-2 codes).
int ColourCode(const char* v, const char* const* names, const int* codes, int count) {
  // `names` and `codes` run in parallel. An unknown name and a name whose code is -1 give the same
  // result, so the caller needs one test for both.
  for (int i = 0; i < count; ++i)
    if (!std::strcmp(v, names[i])) return codes[i];
  return -1;
}

// "lp-g<N>d<D>t<T>": low-delay GOP of N pictures, reference distance D, T temporal layers.
bool ParseLowDelayGop(const char* v, kvz_config* cfg) {
  unsigned g = 0, d = 0, t = 0;
  // Catches trailing text: "lp-g4d3t1x" converts four items instead of three and is refused.
  char tail = 0;
  if (std::sscanf(v, "lp-g%ud%ut%u%c", &g, &d, &t, &tail) != 3) return false;
  // The bounds make the int8_t casts below lossless, and cfg is untouched until they have all
  // passed. A negative number wraps to a huge unsigned value and fails here too.
  if (g < 1 || g > unsigned(kKvzMaxGopLength) || d < 1 || d > 8 || t < 1 || t > 15) return false;
  cfg->gop_len = int8_t(g);
  cfg->gop_lowdelay = 1;
  cfg->gop_lp_distance = int8_t(d);
  cfg->gop_lp_t = int8_t(t);
  return true;
}

bool SetGop(kvz_config* cfg, const char* v) {
  // These lengths clear the low-delay flag, which is what later lets EncoderOpen use B-pictures.
  // The low-delay distance and layer fields keep their earlier values.
  if (!std::strcmp(v, "0") || !std::strcmp(v, "8") || !std::strcmp(v, "16")) {
    cfg->gop_len = int8_t(std::atoi(v));
    cfg->gop_lowdelay = 0;
    return true;
  }
  return ParseLowDelayGop(v, cfg);
}

// What each preset sets besides x265's own preset of the same name (ours: the GOP and reference count).
struct PresetGop {
  const char* name;
  // Goes through SetGop, so it has to be a string that function accepts.
  const char* gop;
  int refs;
};
constexpr PresetGop kPresets[] = {{"ultrafast", "lp-g4d4t1", 1}, {"superfast", "lp-g4d4t1", 1},
                                  {"veryfast", "lp-g4d4t1", 1},  {"faster", "lp-g4d4t1", 1},
                                  {"fast", "8", 2},              {"medium", "8", 4},
                                  {"slow", "8", 4},              {"slower", "16", 4},
                                  {"veryslow", "16", 4},         {"placebo", "16", 4}};

// Returns 1 when the option was taken and 0 for an unknown name or a bad value. Checks between
// options, such as tier against level, wait for Acceptable, because options may arrive in any
// order.
int Parse(kvz_config* cfg, const char* name, const char* value) {
  if (!cfg || !name || !value) return 0;
  const std::string n = name;
  long x = 0;
  if (n == "bitrate") {
    // The ceiling is the highest bit rate in kLevels and fits int32_t.
    if (!ParseInt(value, 0, 800000000, &x)) return 0;
    cfg->target_bitrate = int32_t(x);
    return 1;
  }
  if (n == "qp") {
    if (!ParseInt(value, 0, 51, &x)) return 0;
    cfg->qp = int32_t(x);
    return 1;
  }
  if (n == "period") {
    if (!ParseInt(value, 0, 1 << 30, &x)) return 0;
    cfg->intra_period = int32_t(x);
    return 1;
  }
  if (n == "vps-period") {
    if (!ParseInt(value, 0, 1 << 30, &x)) return 0;
    cfg->vps_period = int32_t(x);
    return 1;
  }
  if (n == "ref") {
    if (!ParseInt(value, 1, 15, &x)) return 0;
    cfg->ref_frames = int32_t(x);
    return 1;
  }
  if (n == "gop") return SetGop(cfg, value) ? 1 : 0;
  if (n == "preset") {
    for (const PresetGop& p : kPresets) {
      if (std::strcmp(p.name, value)) continue;
      std::snprintf(cfg->preset, sizeof cfg->preset, "%s", p.name);
      // A preset overwrites the GOP and the reference count, so "gop" and "ref" have to be parsed
      // after "preset" to take effect.
      SetGop(cfg, p.gop);
      cfg->ref_frames = p.refs;
      return 1;
    }
    return 0;
  }
  if (n == "level") {
    // "5.1" or "51" (tens and tenths); only the levels HEVC defines.
    int level = -1;
    unsigned a = 0, b = 0;
    char tail = 0;
    // "5.1" gives 5 * 10 + 1 = 51. "5.12" fails the b < 10 test, then fails ParseInt at the dot,
    // and level stays -1. Without a dot, "5" becomes 50 and "51" stays 51.
    if (std::sscanf(value, "%u.%u%c", &a, &b, &tail) == 2 && b < 10) level = int(a * 10 + b);
    else if (ParseInt(value, 1, 62, &x)) level = int(x < 10 ? x * 10 : x);
    if (!FindLevel(level)) return 0;
    cfg->level = int8_t(level);
    cfg->level_set = 1;
    return 1;
  }
  // The value is not looked at; naming the option selects the tier.
  if (n == "high-tier") {
    cfg->high_tier = 1;
    return 1;
  }
  if (n == "force-level") {
    // Takes the level exactly as "level" does, then switches off the size, sample rate and bit
    // rate checks in Acceptable and the picture buffer limit in DpbLimit.
    if (!Parse(cfg, "level", value)) return 0;
    cfg->force_level = 1;
    return 1;
  }
  if (n == "source-scan-type") {
    // The position in the list is the stored code, and EncoderOpen passes that code straight to
    // x265's interlaceMode, so the order matters.
    const char* const names[] = {"progressive", "tff", "bff"};
    for (int i = 0; i < 3; ++i)
      if (!std::strcmp(value, names[i])) {
        cfg->source_scan_type = int8_t(i);
        return 1;
      }
    return 0;
  }
  if (n == "input-format") {
    // The order has to match kvz_chroma_format, because the index is cast to it.
    const char* const names[] = {"P400", "P420", "P422", "P444"};
    for (int i = 0; i < 4; ++i)
      if (!std::strcmp(value, names[i])) {
        cfg->input_format = kvz_chroma_format(i);
        return 1;
      }
    return 0;
  }
  if (n == "tiles") {
    unsigned w = 0, h = 0;
    char tail = 0;
    // `tail` works as in ParseLowDelayGop: "2x2x" converts three items and is refused. Whether the
    // picture has enough CTUs for the tiles is checked at open.
    if (std::sscanf(value, "%ux%u%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > 64 || h > 64) return 0;
    cfg->tiles_width_count = int32_t(w);
    cfg->tiles_height_count = int32_t(h);
    return 1;
  }
  if (n == "slices") {
    const char* const names[] = {"none", "tiles", "wpp", "tiles+wpp"};
    for (int i = 0; i < 4; ++i)
      if (!std::strcmp(value, names[i])) {
        cfg->slices = i;
        return 1;
      }
    return 0;
  }
  if (n == "mv-constraint") {
    const char* const names[] = {"none", "frame", "tile", "frametile", "frametilemargin"};
    for (int i = 0; i < 5; ++i)
      if (!std::strcmp(value, names[i])) {
        cfg->mv_constraint = i;
        return 1;
      }
    return 0;
  }
  if (n == "colorprim" || n == "transfer" || n == "colormatrix") {
    // One list of names serves all three options, and -1 marks a name that has no code for that
    // option. "bt2020" is 9 as primaries and 14 as transfer, but is refused as a matrix, where
    // "bt2020nc" and "bt2020c" are used.
    static const char* const kNames[] = {"bt709", "undef", "bt470m", "bt470bg", "smpte170m", "smpte240m",
                                         "film", "bt2020", "smpte2084", "arib-std-b67", "gbr", "bt2020nc",
                                         "bt2020c", "linear"};
    static const int kPrim[] = {1, 2, 4, 5, 6, 7, 8, 9, -1, -1, -1, -1, -1, -1};
    static const int kTransfer[] = {1, 2, 4, 5, 6, 7, -1, 14, 16, 18, -1, -1, -1, 8};
    static const int kMatrix[] = {1, 2, 4, 5, 6, 7, -1, -1, -1, -1, 0, 9, 10, -1};
    const int* codes = n == "colorprim" ? kPrim : n == "transfer" ? kTransfer : kMatrix;
    const int code = ColourCode(value, kNames, codes, int(sizeof kNames / sizeof kNames[0]));
    // Zero is a valid code ("gbr" as a matrix), so only negative values mean refusal.
    if (code < 0) return 0;
    (n == "colorprim" ? cfg->vui.colorprim : n == "transfer" ? cfg->vui.transfer : cfg->vui.colormatrix) = int8_t(code);
    return 1;
  }
  if (n == "input-range") {
    if (!std::strcmp(value, "full")) cfg->vui.fullrange = 1;
    else if (!std::strcmp(value, "limited")) cfg->vui.fullrange = 0;
    else return 0;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Configuration

kvz_config* ConfigAlloc() {
  kvz_config* cfg = new (std::nothrow) kvz_config();
  Record("config_alloc", "", cfg ? 1 : 0);
  return cfg;
}

// Resets every field to its default, so it has to come before any ConfigParse call whose result
// should last.
int ConfigInit(kvz_config* cfg) {
  if (!cfg) return Record("config_init", "", 0);
  *cfg = kvz_config();
  // The struct's own default is 8. Acceptable compares this field with the layer's depth, so a
  // 10-bit layer would refuse the configuration without this line.
  cfg->input_bitdepth = int8_t(g_depth.load());
  SetGop(cfg, "lp-g4d3t1");  // Kvazaar's default GOP
  return Record("config_init", "", 1);
}

// Deleting null does nothing, so a null config also returns 1.
int ConfigDestroy(kvz_config* cfg) {
  delete cfg;
  return Record("config_destroy", "", 1);
}

int ConfigParse(kvz_config* cfg, const char* name, const char* value) {
  const int r = Parse(cfg, name, value);
  // Null strings are spelled out because building a std::string from a null pointer is undefined.
  // Logging here rather than in Parse gives one entry for each outside call, even when
  // "force-level" calls Parse again.
  return Record("config_parse", std::string(name ? name : "(null)") + "=" + (value ? value : "(null)"), r);
}

// ---------------------------------------------------------------------------------------------------
// Pictures and chunks

kvz_picture* PictureAllocCsp(kvz_chroma_format csp, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  kvz_picture* p = new (std::nothrow) kvz_picture();
  if (!p) return nullptr;
  p->bytes_per_sample = g_depth.load() > 8 ? 2 : 1;
  // Chroma sizes round up, so a 4:2:0 picture 5 samples wide has 3 chroma samples a row.
  const int cw = csp == KVZ_CSP_444 ? width : (width + 1) / 2;
  const int ch = csp == KVZ_CSP_420 ? (height + 1) / 2 : height;
  const size_t luma = size_t(width) * height, chroma = csp == KVZ_CSP_400 ? 0 : size_t(cw) * ch;
  // All planes share this one zeroed block, so PictureFree releases `fulldata` and never the plane
  // pointers.
  p->fulldata = static_cast<uint8_t*>(std::calloc(luma + 2 * chroma, size_t(p->bytes_per_sample)));
  if (!p->fulldata) {
    delete p;
    return nullptr;
  }
  p->y = p->data[0] = p->fulldata;
  // Null chroma pointers mark a grey picture; CodeOne reads `u` to decide between one plane and
  // three.
  p->u = p->data[1] = chroma ? p->fulldata + luma * p->bytes_per_sample : nullptr;
  p->v = p->data[2] = chroma ? p->u + chroma * p->bytes_per_sample : nullptr;
  p->width = width;
  p->height = height;
  p->stride = width;
  p->chroma_format = csp;
  return p;
}

kvz_picture* PictureAlloc(int32_t width, int32_t height) { return PictureAllocCsp(KVZ_CSP_420, width, height); }

// Also fits the pictures EncoderEncode returns in `src_out`: their `fulldata` is null, and free
// accepts null.
void PictureFree(kvz_picture* p) {
  if (!p) return;
  std::free(p->fulldata);
  delete p;
}

void ChunkFree(kvz_data_chunk* c) {
  while (c) {
    // The link has to be read before the chunk holding it is deleted.
    kvz_data_chunk* next = c->next;
    delete c;
    c = next;
  }
}

// Appends bytes to a chunk list, 4096 bytes a chunk. False when memory runs out.
bool Append(kvz_data_chunk** head, kvz_data_chunk** tail, uint32_t* total, const uint8_t* data, size_t size) {
  // The last chunk is filled before a new one is added, also across calls. 5000 bytes make chunks
  // of 4096 and 904, and 100 more bring the second to 1004. After a failure the list still holds
  // what was copied, so the caller has to free it from `head`.
  while (size) {
    if (!*tail || (*tail)->len == uint32_t(kKvzDataChunkSize)) {
      kvz_data_chunk* c = new (std::nothrow) kvz_data_chunk();
      if (!c) return false;
      if (*tail) (*tail)->next = c;
      else *head = c;
      *tail = c;
    }
    const size_t n = std::min(size, size_t(kKvzDataChunkSize - (*tail)->len));
    std::memcpy((*tail)->data + (*tail)->len, data, n);
    (*tail)->len += uint32_t(n);
    *total += uint32_t(n);
    data += n;
    size -= n;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The encoder

struct kvz_encoder {
  // The function table for the depth chosen at open; the parameter block and the encoder come from
  // it and are released through it.
  const x265_api* api = nullptr;
  x265_param* param = nullptr;
  x265_encoder* x265 = nullptr;
  // A copy, so the caller may change or destroy its own config once the encoder is open.
  kvz_config cfg;
  bool fields = false;      // each frame coded as two field pictures
  bool headers_sent = false;
  // Serves as the pts given to x265 in field mode: frame n is sent as fields 2n and 2n + 1.
  int64_t field_counter = 0;
  // Field mode: the input times of each frame, by the frame's index (x265 counts fields).
  std::deque<std::pair<int64_t, int64_t>> field_times;  // (field index of the top field, frame pts)
  int64_t frame_ticks = 0;  // the last input pts step seen (for the decode times of fields)
  int64_t last_pts = 0;
  bool have_pts = false;
  // Sizes x265 codes: the picture, one sample larger where the chroma sampling needs an even size.
  int coded_w = 0, coded_h = 0;
  // Scratch planes, rewritten for each picture or field whose size differs from the coded one.
  std::vector<uint8_t> padded[3];
  std::vector<uint8_t> header_bytes;  // VPS, SPS, PPS with start codes
};

namespace {

// Kvazaar's refusals, in the order it checks them; false with the reason recorded.
bool Acceptable(const kvz_config& c, std::string* why) {
  // Each refusal uses the comma operator: the reason is stored, then false is returned. The first
  // failing check decides which reason is recorded.
  if (c.width <= 0 || c.height <= 0 || c.width > 16384 || c.height > 16384) return *why = "size", false;
  if (c.framerate_num <= 0 || c.framerate_denom <= 0) return *why = "frame rate", false;
  if (c.input_bitdepth != g_depth.load()) return *why = "input bit depth", false;
  const LevelLimits* l = FindLevel(c.level);
  if (!l) return *why = "level", false;
  if (c.high_tier && c.level < 40) return *why = "high tier below level 4", false;
  // At level 4, 1920x1080 is 2073600 luma samples, within 2228224. At 30 frames a second that
  // makes 62208000 samples, within 66846720; at 60 it makes 124416000, which needs level 4.1.
  if (!c.force_level) {
    const uint64_t ps = uint64_t(c.width) * uint64_t(c.height);
    const double sr = double(ps) * c.framerate_num / c.framerate_denom;
    if (ps > l->max_luma_ps) return *why = "picture size above the level", false;
    if (sr > double(l->max_luma_sr)) return *why = "luma sample rate above the level", false;
    const uint64_t br = c.high_tier ? l->high_br : l->main_br;
    if (uint64_t(c.target_bitrate) > br) return *why = "bit rate above the level", false;
  }
  // With a random-access GOP of 8, a period of 64 passes and 60 is refused. Period 0 and low-delay
  // GOPs are exempt.
  if (!c.gop_lowdelay && c.gop_len > 0 && c.intra_period > 0 && c.intra_period % c.gop_len != 0)
    return *why = "intra period not a multiple of the GOP", false;
  // Counts 64x64 CTUs, rounding up: 1920x1080 has 30 columns and 17 rows.
  const int ctu_cols = (c.width + 63) / 64, ctu_rows = (c.height + 63) / 64;
  if (c.tiles_width_count > ctu_cols || c.tiles_height_count > ctu_rows) return *why = "more tiles than CTUs", false;
  if (c.input_format == KVZ_CSP_400 && c.vui.colormatrix != 2) return *why = "grey with a matrix", false;
  return true;
}

// The most reference pictures the level's decoded picture buffer holds for this picture size.
int DpbLimit(const kvz_config& c) {
  const LevelLimits* l = FindLevel(c.level);
  const uint64_t ps = uint64_t(c.width) * c.height;
  // A forced level places no limit on the buffer, just as it skips the size checks in Acceptable.
  if (!l || c.force_level) return 15;
  // Smaller pictures leave room for more references. 1920x1080 is within a quarter of level 5.1's
  // size, giving 15, but above three quarters of level 4's, giving 5.
  if (ps <= l->max_luma_ps / 4) return 15;
  if (ps <= l->max_luma_ps / 2) return 12;
  if (ps <= l->max_luma_ps * 3 / 4) return 8;
  return 5;
}

// Returns an encoder that the caller releases with EncoderClose, or null. The failure paths after
// allocation free whatever had been acquired by then.
kvz_encoder* EncoderOpen(const kvz_config* in) {
  std::string why;
  if (!in || !Acceptable(*in, &why)) {
    Record("encoder_open", why, 0);
    return nullptr;
  }
  kvz_encoder* e = new (std::nothrow) kvz_encoder();
  if (!e) return nullptr;
  e->cfg = *in;
  const kvz_config& c = e->cfg;
  e->fields = c.source_scan_type != 0;
  e->api = x265_api_get(g_depth.load());
  if (!e->api || !(e->param = e->api->param_alloc())) {
    Record("encoder_open", "x265", 0);
    delete e;
    return nullptr;
  }
  x265_param* p = e->param;
  // The preset has to come first, because it rewrites the whole parameter block and would undo the
  // settings below. A preset name x265 does not know falls back to "medium".
  if (e->api->param_default_preset(p, c.preset, nullptr) < 0) e->api->param_default_preset(p, "medium", nullptr);
  p->logLevel = X265_LOG_ERROR;
  const bool half_w = c.input_format == KVZ_CSP_420 || c.input_format == KVZ_CSP_422;
  const bool half_h = c.input_format == KVZ_CSP_420;
  // Rounds up to even where chroma is halved: 1919 becomes 1920. 4:2:2 halves only the width, so
  // its height may stay odd.
  e->coded_w = half_w ? (c.width + 1) & ~1 : c.width;
  // x265 sees each field as a picture of its own, so a 1080-line frame becomes two pictures of 540
  // lines.
  const int picture_h = e->fields ? c.height / 2 : c.height;
  e->coded_h = half_h ? (picture_h + 1) & ~1 : picture_h;
  p->sourceWidth = e->coded_w;
  p->sourceHeight = e->coded_h;
  // Two fields a frame double the picture rate: 25 frames a second become 50 fields.
  p->fpsNum = uint32_t(c.framerate_num) * (e->fields ? 2u : 1u);
  p->fpsDenom = uint32_t(c.framerate_denom);
  p->interlaceMode = c.source_scan_type;
  p->bField = 0;  // the layer hands x265 field pictures itself
  p->internalBitDepth = g_depth.load();
  p->sourceBitDepth = g_depth.load();
  p->internalCsp = c.input_format == KVZ_CSP_422 ? X265_CSP_I422 : c.input_format == KVZ_CSP_444 ? X265_CSP_I444
                   : c.input_format == KVZ_CSP_400 ? X265_CSP_I400 : X265_CSP_I420;
  if (c.target_bitrate > 0) {
    p->rc.rateControlMode = X265_RC_ABR;
    // x265 takes kilobits. The floor of 1 keeps a small target, such as 500 bits a second, from
    // becoming 0.
    p->rc.bitrate = std::max(1, c.target_bitrate / 1000);
  } else {
    p->rc.rateControlMode = X265_RC_CQP;
    p->rc.qp = c.qp;
  }
  // A period of 0 sets no interval of its own and gets a keyframe at least every 250 pictures.
  p->keyframeMax = c.intra_period > 0 ? c.intra_period : 250;
  p->keyframeMin = 1;
  p->bOpenGOP = 0;
  const bool random_access = !c.gop_lowdelay && c.gop_len > 1;
  // A GOP of 8 gives 7 B-pictures between anchors; a GOP of 16 would give 15 and is capped at 8.
  // Low-delay GOPs and GOP 0 get none.
  p->bframes = random_access ? std::min(c.gop_len - 1, 8) : 0;
  if (c.intra_period == 1) p->bframes = 0;
  p->bBPyramid = p->bframes > 1;
  // x265 refuses to open when the lookahead is not longer than the run of B-pictures, which a fast
  // preset's short lookahead could cause.
  if (p->bframes && p->lookaheadDepth <= p->bframes) p->lookaheadDepth = p->bframes + 1;
  // References within x265's and the level's picture buffer: B-pictures hold two more pictures back.
  const int dpb = DpbLimit(c) - (p->bframes ? 2 : 0);
  // For 1920x1080 at level 4 with the "medium" preset, the buffer limit is 5 - 2 = 3, so the 4
  // references asked for become 3. The result never drops below 1.
  p->maxNumReferences = std::max(1, std::min({c.ref_frames, dpb, p->bframes ? 4 : 15}));
  p->levelIdc = c.level;
  p->bHighTier = c.high_tier;
  p->uhdBluray = 0;
  // x265 does not put parameter sets into the stream itself; EncoderEncode places them before the
  // first picture through Headers.
  p->bRepeatHeaders = 0;
  p->bAnnexB = 1;
  p->bEmitInfoSEI = 0;
  p->bEnableAccessUnitDelimiters = 0;
  p->vui.bEnableVideoSignalTypePresentFlag = 1;
  p->vui.videoFormat = c.vui.videoformat;
  p->vui.bEnableVideoFullRangeFlag = c.vui.fullrange;
  // Code 2 means unspecified. As soon as one of the three is specified, all three are written to
  // the stream.
  const bool colour = c.vui.colorprim != 2 || c.vui.transfer != 2 || c.vui.colormatrix != 2;
  p->vui.bEnableColorDescriptionPresentFlag = colour;
  p->vui.colorPrimaries = c.vui.colorprim;
  p->vui.transferCharacteristics = c.vui.transfer;
  p->vui.matrixCoeffs = c.vui.colormatrix;
  // An explicit sample aspect ratio is sent only when both parts are given; otherwise the preset's
  // default stays.
  if (c.vui.sar_width > 0 && c.vui.sar_height > 0) {
    p->vui.aspectRatioIdc = X265_EXTENDED_SAR;
    p->vui.sarWidth = c.vui.sar_width;
    p->vui.sarHeight = c.vui.sar_height;
  }
  e->x265 = e->api->encoder_open(p);
  // Read back from the parameter block rather than from the config, and stored before the result
  // of the open is tested, so a refused open updates it as well.
  KvzX265Settings s;
  s.preset = c.preset;
  s.width = p->sourceWidth;
  s.height = p->sourceHeight;
  s.fps_num = int(p->fpsNum);
  s.fps_den = int(p->fpsDenom);
  s.depth = p->internalBitDepth;
  s.csp = p->internalCsp;
  s.rate_control = p->rc.rateControlMode;
  s.bitrate_kbps = p->rc.bitrate;
  s.qp = p->rc.qp;
  s.keyint = p->keyframeMax;
  s.bframes = p->bframes;
  s.refs = p->maxNumReferences;
  s.level = p->levelIdc;
  s.high_tier = p->bHighTier;
  s.interlace = p->interlaceMode;
  s.primaries = p->vui.colorPrimaries;
  s.transfer = p->vui.transferCharacteristics;
  s.matrix = p->vui.matrixCoeffs;
  s.full_range = p->vui.bEnableVideoFullRangeFlag;
  {
    std::lock_guard<std::mutex> hold(g_log_lock);
    g_last_open = s;
  }
  if (!e->x265) {
    Record("encoder_open", "x265 refused", 0);
    e->api->param_free(p);
    delete e;
    return nullptr;
  }
  Record("encoder_open", "", 1);
  return e;
}

// Null is accepted. The x265 encoder is closed before the parameter block it was opened with is
// freed.
void EncoderClose(kvz_encoder* e) {
  if (!e) return;
  if (e->x265) e->api->encoder_close(e->x265);
  if (e->param) e->api->param_free(e->param);
  delete e;
  Record("encoder_close", "", 1);
}

// VPS, SPS and PPS of the stream, each after a 4-byte start code. x265 is asked once; its NAL buffers
// are not ours to keep, so the bytes are.
bool Headers(kvz_encoder* e, kvz_data_chunk** head, kvz_data_chunk** tail, uint32_t* total) {
  if (e->header_bytes.empty()) {
    x265_nal* nals = nullptr;
    uint32_t count = 0;
    if (e->api->encoder_headers(e->x265, &nals, &count) < 0) return false;
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    for (uint32_t i = 0; i < count; ++i) {
      const x265_nal& n = nals[i];
      // NAL types 32 to 34 are VPS, SPS and PPS; anything else x265 returns here is left out. The
      // size test ensures the start code can be examined and that at least one byte follows it.
      if (n.type < 32 || n.type > 34 || n.sizeBytes < 5) continue;
      // x265 may write 3-byte or 4-byte start codes. Either is cut off, and a 4-byte one has been
      // chosen for all.
      const uint32_t skip = n.payload[0] == 0 && n.payload[1] == 0 && n.payload[2] == 1 ? 3 : 4;
      e->header_bytes.insert(e->header_bytes.end(), kStart, kStart + 4);
      e->header_bytes.insert(e->header_bytes.end(), n.payload + skip, n.payload + n.sizeBytes);
    }
  }
  return Append(head, tail, total, e->header_bytes.data(), e->header_bytes.size());
}

// The outputs are written only on success. headers_sent is not touched, so the first coded picture
// still carries the parameter sets after this call.
int EncoderHeaders(kvz_encoder* e, kvz_data_chunk** data_out, uint32_t* len_out) {
  if (!e || !data_out || !len_out) return Record("encoder_headers", "", 0);
  kvz_data_chunk *head = nullptr, *tail = nullptr;
  uint32_t total = 0;
  if (!Headers(e, &head, &tail, &total)) {
    ChunkFree(head);
    return Record("encoder_headers", "", 0);
  }
  *data_out = head;
  *len_out = total;
  return Record("encoder_headers", "", 1);
}

int SliceType(int x265_type) {
  if (IS_X265_TYPE_I(x265_type)) return KVZ_SLICE_I;
  if (x265_type == X265_TYPE_P) return KVZ_SLICE_P;
  return KVZ_SLICE_B;
}

// One x265 call: a picture (rows from `first_row` every `row_step` rows of `in`) or, with `in` null, a
// drain step. Appends what comes out; sets *got when a picture came out.
bool CodeOne(kvz_encoder* e, const kvz_picture* in, int first_row, int row_step, int64_t pts, kvz_data_chunk** head,
             kvz_data_chunk** tail, uint32_t* total, x265_picture* out, bool* got) {
  x265_picture pic;
  e->api->picture_init(e->param, &pic);
  x265_picture* pic_in = nullptr;
  if (in) {
    const int bps = in->bytes_per_sample;
    const int hs = in->chroma_format == KVZ_CSP_444 ? 0 : 1;
    const int vs = in->chroma_format == KVZ_CSP_420 ? 1 : 0;
    pic.bitDepth = g_depth.load();
    pic.colorSpace = e->param->internalCsp;
    pic.pts = pts;
    const int hs2 = in->chroma_format == KVZ_CSP_444 || in->chroma_format == KVZ_CSP_400 ? 0 : 1;
    // Rounds up for the field that starts on row 0: of 5 rows, the fields get 3 and 2.
    const int rows = (in->height - first_row + row_step - 1) / row_step;  // this picture's luma rows
    // When the sizes match, x265 reads the caller's planes in place; otherwise every plane goes
    // through the `padded` buffers.
    const bool direct = e->coded_w == in->width && e->coded_h == rows;
    for (int plane = 0; plane < (in->u ? 3 : 1); ++plane) {
      const uint8_t* base = plane == 0 ? in->y : plane == 1 ? in->u : in->v;
      const int sw = plane == 0 ? in->width : (in->width + hs2) >> hs2;  // samples a row given
      const int stride = plane == 0 ? in->stride : in->stride >> hs;
      const int plane_rows = plane == 0 ? in->height : (in->height + vs) >> vs;
      const int sh = (plane_rows - first_row + row_step - 1) / row_step;  // rows given
      const uint8_t* first = base + size_t(first_row) * stride * bps;
      // In bytes. A row_step of 2 doubles it, so x265 walks over the other field's rows without
      // any copying.
      const int step = stride * row_step * bps;
      if (direct) {
        pic.planes[plane] = const_cast<uint8_t*>(first);
        pic.stride[plane] = step;
        continue;
      }
      // The picture's rows, then its last column and row repeated into the samples x265 needs beyond it.
      const int cw = plane == 0 ? e->coded_w : e->coded_w >> hs, ch = plane == 0 ? e->coded_h : e->coded_h >> vs;
      std::vector<uint8_t>& buf = e->padded[plane];
      buf.resize(size_t(cw) * ch * bps);
      const int copy_w = std::min(sw, cw), copy_h = std::min(sh, ch);
      for (int r = 0; r < copy_h; ++r)
        std::memcpy(buf.data() + size_t(r) * cw * bps, first + size_t(r) * step, size_t(copy_w) * bps);
      PixconvRepeatEdges(buf.data(), ptrdiff_t(cw) * bps, copy_w, copy_h, cw, ch, bps);
      pic.planes[plane] = buf.data();
      pic.stride[plane] = cw * bps;
    }
    pic_in = &pic;
  }
  x265_nal* nals = nullptr;
  uint32_t count = 0;
  // A null picture asks x265 to flush a delayed one. The result is negative on error, 0 when no
  // picture is ready yet and positive when one came out.
  const int r = e->api->encoder_encode(e->x265, &nals, &count, pic_in, out);
  if (r < 0) return false;
  *got = r > 0;
  for (uint32_t i = 0; i < count; ++i)
    if (!Append(head, tail, total, nals[i].payload, nals[i].sizeBytes)) return false;
  return true;
}

int EncoderEncode(kvz_encoder* e, kvz_picture* pic_in, kvz_data_chunk** data_out, uint32_t* len_out,
                  kvz_picture** pic_out, kvz_picture** src_out, kvz_frame_info* info_out) {
  // Cleared before any check, so a failed call leaves null pointers and a zero length. `pic_out`
  // is never filled after this.
  if (data_out) *data_out = nullptr;
  if (len_out) *len_out = 0;
  if (pic_out) *pic_out = nullptr;
  if (src_out) *src_out = nullptr;
  if (!e || !data_out || !len_out) return Record("encoder_encode", "", 0);
  // The coded sizes and plane layout were fixed at open, so a picture of another size, chroma
  // format or sample width is refused before x265 sees it.
  if (pic_in && (pic_in->width != e->cfg.width || pic_in->height != e->cfg.height ||
                 pic_in->chroma_format != e->cfg.input_format || pic_in->bytes_per_sample != (g_depth.load() > 8 ? 2 : 1)))
    return Record("encoder_encode", "picture", 0);
  kvz_data_chunk *head = nullptr, *tail = nullptr;
  uint32_t total = 0;
  bool ok = true;
  if (!e->headers_sent) {
    // As Kvazaar does, the first output begins with the parameter sets.
    ok = Headers(e, &head, &tail, &total);
    e->headers_sent = true;
  }
  x265_picture out;
  e->api->picture_init(e->param, &out);
  bool got = false;
  int64_t out_pts = 0, out_dts = 0;
  int slice = KVZ_SLICE_I, poc = 0;
  if (ok && e->fields) {
    // Two field pictures a frame, in the stream's field order; x265 counts them one by one.
    const bool tff = e->cfg.source_scan_type == 1;
    if (pic_in) {
      // Only forward steps count, so a repeated or earlier pts keeps the last known frame
      // duration.
      if (e->have_pts && pic_in->pts > e->last_pts) e->frame_ticks = pic_in->pts - e->last_pts;
      e->last_pts = pic_in->pts;
      e->have_pts = true;
      e->field_times.emplace_back(e->field_counter, pic_in->pts);
    }
    // Both fields go in during one call, top row first for tff and second row first for bff. While
    // draining, the loop makes two flush steps instead.
    for (int f = 0; f < 2 && ok; ++f) {
      bool one = false;
      if (pic_in) {
        ok = CodeOne(e, pic_in, tff ? f : 1 - f, 2, e->field_counter++, &head, &tail, &total, &out, &one);
      } else {
        ok = CodeOne(e, nullptr, 0, 1, 0, &head, &tail, &total, &out, &one);
      }
      // Both steps may return a field. The bytes of both are appended, but the times, slice type
      // and poc come from the first.
      if (one && !got) {
        got = true;
        slice = SliceType(out.sliceType);
        poc = out.poc;
        // Back to the input's times: the frame holding this field, and the decode time as many fields
        // earlier as x265's decode order says.
        const int64_t field = out.pts;
        int64_t frame_pts = 0;
        // Fields 6 and 7 both match the entry stored with 6. The list is trimmed below to the last
        // 64 frames.
        for (const auto& t : e->field_times)
          if (t.first == field || t.first + 1 == field) frame_pts = t.second;
        out_pts = frame_pts;
        // Converts fields to input ticks, two fields to a frame. With a pts of 6, a dts of 4 and
        // 3600 ticks a frame, decoding falls 2 * 3600 / 2 = 3600 ticks earlier.
        out_dts = frame_pts - (out.pts - out.dts) * e->frame_ticks / 2;
      }
    }
    while (e->field_times.size() > 64) e->field_times.pop_front();
  } else if (ok) {
    ok = CodeOne(e, pic_in, 0, 1, pic_in ? pic_in->pts : 0, &head, &tail, &total, &out, &got);
    if (got) {
      slice = SliceType(out.sliceType);
      poc = out.poc;
      out_pts = out.pts;
      out_dts = out.dts;
    }
  }
  // Chunks already gathered are released here, since the caller's outputs are still null.
  if (!ok) {
    ChunkFree(head);
    return Record("encoder_encode", "", 0);
  }
  if (!got && total) {
    // Parameter sets alone wait for the first picture.
    e->headers_sent = false;
    // Clearing headers_sent above makes the next call add the sets again; that is cheap, as
    // Headers keeps their bytes.
    ChunkFree(head);
    head = nullptr;
    total = 0;
  }
  *data_out = head;
  *len_out = total;
  if (got) {
    if (src_out) {
      // Carries times, size and format but no samples, and belongs to the caller. If this
      // allocation fails, `src_out` is null while the call still succeeds.
      kvz_picture* s = new (std::nothrow) kvz_picture();
      if (s) {
        s->pts = out_pts;
        s->dts = out_dts;
        s->width = e->cfg.width;
        s->height = e->cfg.height;
        s->chroma_format = e->cfg.input_format;
        s->interlacing = kvz_interlacing(e->cfg.source_scan_type);
      }
      *src_out = s;
    }
    // Written only when a picture came out. Fields other than slice type and poc keep their
    // defaults.
    if (info_out) {
      *info_out = kvz_frame_info();
      info_out->slice_type = int8_t(slice);
      info_out->poc = poc;
    }
  }
  // Success does not mean output: while x265 is still buffering, this returns 1 with a null list
  // and a length of 0.
  return Record("encoder_encode", pic_in ? "picture" : "drain", 1);
}

// Filled by position, so the order has to follow the members of kvz_api.
const kvz_api kApi = {ConfigAlloc,  ConfigInit,    ConfigDestroy,  ConfigParse,   PictureAlloc,
                      PictureFree,  ChunkFree,     EncoderOpen,    EncoderClose,  EncoderHeaders,
                      EncoderEncode, PictureAllocCsp};

}  // namespace

const kvz_api* kvz_api_get(int bit_depth) {
  const int depth = g_depth.load();
  // 0 accepts whatever depth the layer has. The table is static, so the caller has nothing to
  // free.
  const kvz_api* api = bit_depth == 0 || bit_depth == depth ? &kApi : nullptr;
  Record("kvz_api_get", std::to_string(bit_depth), api ? 1 : 0);
  return api;
}

// Anything other than 8 selects 10. Changing it while an encoder is open makes EncoderEncode
// refuse that encoder's pictures, because their sample size is compared with the current depth.
void KvzLayerSetBitDepth(int depth) { g_depth.store(depth == 8 ? 8 : 10); }
int KvzLayerBitDepth() { return g_depth.load(); }

// Returns a copy made under the lock, so the caller can read it while other threads go on
// recording.
std::vector<KvzLayerCall> KvzLayerCalls() {
  std::lock_guard<std::mutex> hold(g_log_lock);
  return g_calls;
}

void KvzLayerClearCalls() {
  std::lock_guard<std::mutex> hold(g_log_lock);
  g_calls.clear();
}

// Holds default values until an open gets as far as calling x265.
KvzX265Settings KvzLayerLastOpen() {
  std::lock_guard<std::mutex> hold(g_log_lock);
  return g_last_open;
}
