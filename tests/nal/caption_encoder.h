// H.264 streams made at test time by libavcodec's libx264 encoder from pictures that carry A/53 caption
// side data, so that x264 writes them as "GA94" SEI the way broadcast streams have them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace naltest {

// One access unit (Annex B) per picture, in coded order; B-frames off so coded order is display order.
// `captions[i]` are picture i's cc triplets (empty: no side data). `x264Params` goes to the encoder's
// x264-params option. Empty on failure.
std::vector<std::vector<uint8_t>> EncodeX264WithCaptions(int width, int height,
                                                         const std::vector<std::vector<uint8_t>>& captions,
                                                         const std::string& x264Params = "");

// Distinct cc triplets for picture `i`: a valid CEA-608 field-1 and field-2 pair and `dtvcc` DTVCC triplets.
std::vector<uint8_t> TestTriplets(int i, int dtvcc = 2);

}  // namespace naltest
