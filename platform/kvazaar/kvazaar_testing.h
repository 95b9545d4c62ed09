// What tests see of the HEVC encoder layer: the input bit depth to build (8 reaches the 8-bit codes), the
// calls made with their arguments and results, and the x265 settings an open took.
#pragma once
#include <string>
#include <vector>

struct KvzLayerCall {
  std::string name;     // "config_parse", "encoder_open", ...
  std::string args;     // "bitrate=5000000" for config_parse, "" for the others
  int result = 0;
};

struct KvzX265Settings {
  std::string preset;
  int width = 0, height = 0, fps_num = 0, fps_den = 0;
  int depth = 0, csp = 0;
  int rate_control = 0;   // x265's mode: X265_RC_ABR or X265_RC_CQP
  int bitrate_kbps = 0, qp = 0;
  int keyint = 0, bframes = 0, refs = 0;
  int level = 0, high_tier = 0;
  int interlace = 0;      // 0, 1 top field first, 2 bottom field first (field pictures)
  int primaries = 2, transfer = 2, matrix = 2, full_range = 0;
};

// The input bit depth the layer serves: 10 unless a test set it (before the first kvz_api_get).
void KvzLayerSetBitDepth(int depth);
int KvzLayerBitDepth();

std::vector<KvzLayerCall> KvzLayerCalls();
void KvzLayerClearCalls();
KvzX265Settings KvzLayerLastOpen();
