// The strongest check of the engine's writers and block kernels: I pictures assembled here from the
// header writers and intra macroblocks coded with the engine's transform, quantiser and coefficient coder
// decode in libavcodec's mpeg2video decoder without a message, and its pixels match the engine's own
// reconstruction (DequantiseIntra + IdctToPixels) within 2, over both code tables, both scans, every
// intra_dc_precision, both quantiser scale types, 4:2:0 and 4:2:2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "codecs/mpeg2/engine/coefficient_coding.h"
#include "codecs/mpeg2/engine/headers.h"
#include "codecs/mpeg2/engine/mpg_encoder.h"
#include "codecs/mpeg2/engine/mpg_fourcc.h"
#include "codecs/mpeg2/engine/prediction.h"
#include "codecs/mpeg2/engine/transform.h"
#include "tests/support/mpeg2_oracle.h"
#include "tests/support/test_support.h"

namespace mv::mpeg2 {
namespace {

using mvtest::Mpeg2Picture;

// A natural-looking picture as 8-bit Y'CbCr (BT.601 video range), chroma averaged down.
Mpeg2Picture MakePicture(int w, int h, bool is420, uint32_t seed) {
  const std::vector<uint8_t> rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, seed));
  Mpeg2Picture p;
  p.width = w, p.height = h;
  p.chromaWidth = (w + 1) / 2;
  p.chromaHeight = is420 ? (h + 1) / 2 : h;
  std::vector<double> cb(static_cast<size_t>(w) * h), cr(cb.size());
  p.plane[0].resize(static_cast<size_t>(w) * h);
  for (int i = 0; i < w * h; ++i) {
    const double r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    p.plane[0][i] = static_cast<uint8_t>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
    cb[i] = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
    cr[i] = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
  }
  const int sy = is420 ? 2 : 1;
  for (int c = 1; c < 3; ++c) {
    const std::vector<double>& src = c == 1 ? cb : cr;
    p.plane[c].resize(static_cast<size_t>(p.chromaWidth) * p.chromaHeight);
    for (int y = 0; y < p.chromaHeight; ++y) {
      for (int x = 0; x < p.chromaWidth; ++x) {
        double s = 0;
        int n = 0;
        for (int dy = 0; dy < sy; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            const int yy = std::min(y * sy + dy, h - 1), xx = std::min(2 * x + dx, w - 1);
            s += src[static_cast<size_t>(yy) * w + xx];
            ++n;
          }
        }
        p.plane[c][static_cast<size_t>(y) * p.chromaWidth + x] = static_cast<uint8_t>(std::clamp(std::lround(s / n), 0L, 255L));
      }
    }
  }
  return p;
}

struct Choice {
  uint32_t intraVlc, alternateScan, dcPrecision, qScaleType;
  int32_t quantiser;
  uint32_t framePredFrameDct;
};

// Codes `picture` as one I picture through the engine's writers; the engine's reconstruction is left in
// `recon` (cropped). Returns the stream, or nothing when the writer overflowed.
std::vector<uint8_t> CodeIntraPicture(MpgEncoder* e, const Mpeg2Picture& picture, const Choice& c, Mpeg2Picture* recon) {
  MpgCodingState* s = CurrentState(e);
  const bool is420 = s->chroma_format == 1;
  // The picture into the current planes, edges repeated out to whole macroblocks.
  const int cw = s->codedWidth, ch = s->codedHeight;
  const int ccw = cw / 2, cch = is420 ? ch / 2 : ch;
  for (int p = 0; p < 3; ++p) {
    const int pw = p ? picture.chromaWidth : picture.width, ph = p ? picture.chromaHeight : picture.height;
    const int stride = p ? s->chromaStride : s->lumaStride;
    const int rows = p ? cch : ch, cols = p ? ccw : cw;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) {
        s->current[p][y * stride + x] = picture.plane[p][static_cast<size_t>(std::min(y, ph - 1)) * pw + std::min(x, pw - 1)];
      }
    }
  }
  if (!EnsureRunLevelTables(e)) return {};
  s->picture_coding_type = 1;
  s->temporal_reference = 0;
  for (uint32_t& f : s->f_code) f = 15;
  s->picture_structure = 3;
  s->intra_dc_precision = c.dcPrecision;
  s->q_scale_type = c.qScaleType;
  s->intra_vlc_format = c.intraVlc;
  s->alternate_scan = c.alternateScan;
  s->frame_pred_frame_dct = c.framePredFrameDct;
  s->quantiserScale = c.quantiser;
  s->dcDivisor = 8 >> c.dcPrecision;
  s->dcRounding = s->dcDivisor / 2;

  std::vector<uint32_t> area(static_cast<size_t>(cw) * ch);
  SetBitArea(&s->writer, area.data(), area.size() * 4);
  PutSequenceHeader(e);
  PutSequenceExtension(e);
  PutSequenceDisplayExtension(e);
  PutGopHeader(e, 0, 1);
  PutPictureHeader(e);
  PutPictureCodingExtension(e);
  if (!is420) PutIntraMatrixExtension(e);  // chroma blocks then use chromaIntraMatrix

  const uint32_t* lookup = c.intraVlc ? e->codeTableB : e->codeTableA;
  const uint32_t eobLength = c.intraVlc ? 4 : 2, eobCode = c.intraVlc ? 6 : 2;
  const int32_t* scan = c.alternateScan ? kAlternateScanOrder : kZigzagScan;
  const int32_t maxDc = (256 << c.dcPrecision) - 1;
  MpgBitWriter* w = &s->writer;
  for (int row = 0; row < s->mbHeight; ++row) {
    PutSliceHeader(e, static_cast<uint32_t>(row));
    int32_t predictor[3];
    for (int32_t& p : predictor) p = 1 << (7 + c.dcPrecision);
    for (int col = 0; col < s->mbWidth; ++col) {
      PutAddressIncrement(e, 1);
      PutBits(e, 1, 1);  // macroblock_type: intra
      if (!c.framePredFrameDct) PutBits(e, 0, 1);  // dct_type: frame
      struct BlockAt {
        int plane, x, y;
      } blocks[8];
      int count = 0;
      for (int k = 0; k < 4; ++k) blocks[count++] = {0, col * 16 + (k & 1) * 8, row * 16 + (k >> 1) * 8};
      const int cy = is420 ? row * 8 : row * 16;
      blocks[count++] = {1, col * 8, cy};
      blocks[count++] = {2, col * 8, cy};
      if (!is420) {
        blocks[count++] = {1, col * 8, cy + 8};
        blocks[count++] = {2, col * 8, cy + 8};
      }
      for (int k = 0; k < count; ++k) {
        const BlockAt& b = blocks[k];
        const int stride = b.plane ? s->chromaStride : s->lumaStride;
        uint8_t* at = s->current[b.plane] + b.y * stride + b.x;
        const bool chromaWeights = b.plane != 0 && !is420;
        int16_t blk[64];
        ForwardDctPixels(at, stride, blk);
        const int32_t dc = std::clamp((blk[0] + s->dcRounding) / s->dcDivisor, 0, maxDc);
        blk[0] = static_cast<int16_t>(dc);
        uint32_t nonZero;
        QuantiseIntra(blk, s->quantiserScale, chromaWeights ? s->chromaIntraReciprocals : s->intraReciprocals, &nonZero);
        PutIntraCoefficients(w, blk, &predictor[b.plane], b.plane ? kDcSizeChromaCodes : kDcSizeLumaCodes, lookup, scan,
                             eobLength, eobCode);
        blk[0] = static_cast<int16_t>(dc * s->dcDivisor);
        DequantiseIntra(blk, static_cast<uint32_t>(s->quantiserScale), chromaWeights ? s->chromaIntraMatrix : s->intraMatrix);
        IdctToPixels(blk, at, stride);
      }
    }
  }
  FinishBits(w);
  if (w->overflow) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(area.data());
  std::vector<uint8_t> stream(bytes, bytes + w->bytesOut);
  recon->width = picture.width, recon->height = picture.height;
  recon->chromaWidth = picture.chromaWidth, recon->chromaHeight = picture.chromaHeight;
  for (int p = 0; p < 3; ++p) {
    const int pw = p ? picture.chromaWidth : picture.width, ph = p ? picture.chromaHeight : picture.height;
    const int stride = p ? s->chromaStride : s->lumaStride;
    recon->plane[p].resize(static_cast<size_t>(pw) * ph);
    for (int y = 0; y < ph; ++y) std::copy_n(s->current[p] + y * stride, pw, recon->plane[p].data() + static_cast<size_t>(y) * pw);
  }
  return stream;
}

// The largest difference seen between FFmpeg's pixels and the engine's reconstruction, for the log.
int gLargestDifference = 0;

void ExpectDecodesAsReconstructed(const std::vector<uint8_t>& stream, const Mpeg2Picture& recon, const Mpeg2Picture& source,
                                  double minPsnr, const std::string& what) {
  ASSERT_FALSE(stream.empty()) << what;
  const mvtest::Mpeg2OracleResult r = mvtest::DecodeMpeg2({stream}, {recon});
  for (const std::string& line : r.log) ADD_FAILURE() << what << ": " << line;
  EXPECT_TRUE(r.clean()) << what << ": " << r.decode.error << r.mismatch;
  EXPECT_EQ(r.errorFlags, 0) << what;
  ASSERT_EQ(r.frameCount, 1) << what;
  for (int p = 0; p < 3; ++p) {
    ASSERT_EQ(r.maxDiff[p].size(), 1u) << what;
    EXPECT_LE(r.maxDiff[p][0], 2) << what << " plane " << p;
    gLargestDifference = std::max(gLargestDifference, r.maxDiff[p][0]);
    const size_t n = recon.plane[p].size();
    EXPECT_GE(mvtest::Psnr(recon.plane[p].data(), source.plane[p].data(), n), minPsnr) << what << " plane " << p;
  }
}

TEST(Mpeg2IntraStreams, EveryCodingChoiceDecodesInFfmpeg) {
  const int linearQ[] = {2, 8, 30, 62}, nonLinearQ[] = {1, 4, 10, 24, 56, 112};
  int index = 0;
  for (bool is420 : {true, false}) {
    const Mpeg2Picture source = MakePicture(176, 112, is420, is420 ? 3 : 4);
    for (uint32_t vlc : {0u, 1u}) {
      for (uint32_t alt : {0u, 1u}) {
        for (uint32_t precision = 0; precision < 4; ++precision) {
          for (uint32_t type : {0u, 1u}) {
            const int32_t q = type ? nonLinearQ[index % 6] : linearQ[index % 4];
            const Choice c{vlc, alt, precision, type, q, static_cast<uint32_t>(index & 1)};
            ++index;
            // Interlaced formats, so that frame_pred_frame_dct 0 (a dct_type bit per macroblock) is allowed too.
            MpgEncoder* e = CreateMpgEncoder(is420 ? kFccXdvb : kFccXd5b, 112, 176, 50000000, 25, 1);
            ASSERT_NE(e, nullptr);
            Mpeg2Picture recon;
            const std::vector<uint8_t> stream = CodeIntraPicture(e, source, c, &recon);
            char what[160];
            std::snprintf(what, sizeof what, "%s vlc %u alt %u dc %u qtype %u q %d fpfd %u", is420 ? "4:2:0" : "4:2:2", vlc,
                          alt, precision, type, q, c.framePredFrameDct);
            ExpectDecodesAsReconstructed(stream, recon, source, q >= 56 ? 20.0 : 26.0, what);
            DestroyMpgEncoder(e);
          }
        }
      }
    }
  }
  std::printf("%d coding choices: FFmpeg's pixels within %d of the engine's reconstruction\n", index, gLargestDifference);
}

// coded_block_pattern of ISO/IEC 13818-2 Table B-9, (code, length) by pattern 0..63 (0 only beside
// coded_block_pattern_1 in 4:2:2).
const uint32_t kCodedBlockPattern[64][2] = {
    {1, 9},  {11, 5}, {9, 5},  {13, 6}, {13, 4}, {23, 7}, {19, 7}, {31, 8}, {12, 4}, {22, 7}, {18, 7}, {30, 8}, {19, 5},
    {27, 8}, {23, 8}, {19, 8}, {11, 4}, {21, 7}, {17, 7}, {29, 8}, {17, 5}, {25, 8}, {21, 8}, {17, 8}, {15, 6}, {15, 8},
    {13, 8}, {3, 9},  {15, 5}, {11, 8}, {7, 8},  {7, 9},  {10, 4}, {20, 7}, {16, 7}, {28, 8}, {14, 6}, {14, 8}, {12, 8},
    {2, 9},  {16, 5}, {24, 8}, {20, 8}, {16, 8}, {14, 5}, {10, 8}, {6, 8},  {6, 9},  {18, 5}, {26, 8}, {22, 8}, {18, 8},
    {13, 5}, {9, 8},  {5, 8},  {5, 9},  {12, 5}, {8, 8},  {4, 8},  {4, 9},  {7, 3},  {10, 5}, {8, 5},  {12, 6}};

// A P picture after the I picture whose reconstruction is in the current planes: every macroblock
// predicted from that picture without motion ("no MC, coded"), or, when no block has a level, as a zero
// vector without coefficients. Exercises the residual prediction, the residual DCT, the non-intra
// quantisers, the inter coefficient coder and the reconstruction.
std::vector<uint8_t> CodeForwardPicture(MpgEncoder* e, const Mpeg2Picture& picture, const Choice& c, Mpeg2Picture* recon) {
  MpgCodingState* s = CurrentState(e);
  const bool is420 = s->chroma_format == 1;
  const size_t lumaBytes = static_cast<size_t>(s->lumaStride) * s->lumaRows;
  const size_t chromaBytes = static_cast<size_t>(s->chromaStride) * s->chromaRows;
  for (int p = 0; p < 3; ++p) std::copy_n(s->current[p], p ? chromaBytes : lumaBytes, s->fwdRef[p]);
  // The new picture, edges repeated.
  const int cw = s->codedWidth, ch = s->codedHeight;
  std::vector<uint8_t> src[3];
  for (int p = 0; p < 3; ++p) {
    const int pw = p ? picture.chromaWidth : picture.width, ph = p ? picture.chromaHeight : picture.height;
    const int stride = p ? s->chromaStride : s->lumaStride;
    const int rows = p ? (is420 ? ch / 2 : ch) : ch, cols = p ? cw / 2 : cw;
    src[p].assign(p ? chromaBytes : lumaBytes, 0);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) {
        src[p][static_cast<size_t>(y) * stride + x] = picture.plane[p][static_cast<size_t>(std::min(y, ph - 1)) * pw + std::min(x, pw - 1)];
      }
    }
  }
  s->picture_coding_type = 2;
  s->temporal_reference = 1;
  s->f_code[0] = s->f_code[1] = 1;
  s->f_code[2] = s->f_code[3] = 15;
  s->q_scale_type = c.qScaleType;
  s->alternate_scan = c.alternateScan;
  s->frame_pred_frame_dct = 1;
  s->quantiserScale = c.quantiser;
  std::vector<uint32_t> area(static_cast<size_t>(cw) * ch);
  SetBitArea(&s->writer, area.data(), area.size() * 4);
  PutPictureHeader(e);
  PutPictureCodingExtension(e);
  const int32_t* scan = c.alternateScan ? kAlternateScanOrder : kZigzagScan;
  MpgBitWriter* w = &s->writer;
  const int blocksPerMb = is420 ? 6 : 8;
  for (int row = 0; row < s->mbHeight; ++row) {
    PutSliceHeader(e, static_cast<uint32_t>(row));
    for (int col = 0; col < s->mbWidth; ++col) {
      struct BlockAt {
        int plane, x, y;
      } blocks[8];
      int count = 0;
      for (int k = 0; k < 4; ++k) blocks[count++] = {0, col * 16 + (k & 1) * 8, row * 16 + (k >> 1) * 8};
      const int cy = is420 ? row * 8 : row * 16;
      blocks[count++] = {1, col * 8, cy};
      blocks[count++] = {2, col * 8, cy};
      if (!is420) {
        blocks[count++] = {1, col * 8, cy + 8};
        blocks[count++] = {2, col * 8, cy + 8};
      }
      int16_t coef[8][64];
      bool coded[8];
      uint32_t pattern = 0;
      for (int k = 0; k < blocksPerMb; ++k) {
        const BlockAt& b = blocks[k];
        const int stride = b.plane ? s->chromaStride : s->lumaStride;
        const size_t at = static_cast<size_t>(b.y) * stride + b.x;
        int16_t residual[64];
        PredictResidual8(src[b.plane].data() + at, stride, s->fwdRef[b.plane] + at, stride, residual, 16, nullptr, 0, 0, 0);
        ForwardDctResidual(residual, 16, coef[k]);
        uint32_t nonZero;
        QuantiseInter(coef[k], s->quantiserScale, s->nonIntraReciprocals, &nonZero);
        coded[k] = nonZero != 0;
        if (coded[k]) pattern |= 1u << (blocksPerMb - 1 - k);
      }
      PutAddressIncrement(e, 1);
      if (pattern == 0) {
        PutBits(e, 1, 3);  // MC, not coded
        PutMotionCode(e, 0, 1);
        PutMotionCode(e, 0, 1);
      } else {
        PutBits(e, 1, 2);  // no MC, coded
        const uint32_t p420 = is420 ? pattern : pattern >> 2;
        PutBits(e, kCodedBlockPattern[p420][0], static_cast<int>(kCodedBlockPattern[p420][1]));
        if (!is420) PutBits(e, pattern & 3, 2);
      }
      for (int k = 0; k < blocksPerMb; ++k) {
        const BlockAt& b = blocks[k];
        const int stride = b.plane ? s->chromaStride : s->lumaStride;
        const size_t at = static_cast<size_t>(b.y) * stride + b.x;
        int16_t residual[64] = {};
        if (coded[k]) {
          PutInterCoefficients(w, coef[k], e->codeTableA, scan, 2, 2);
          DequantiseInter(coef[k], static_cast<uint32_t>(s->quantiserScale), s->nonIntraMatrix);
          IdctToResidual(coef[k], residual, 16);
        }
        ReconstructBlock8(s->fwdRef[b.plane] + at, stride, residual, 16, s->current[b.plane] + at, stride, 0, 0);
      }
    }
  }
  FinishBits(w);
  if (w->overflow) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(area.data());
  std::vector<uint8_t> stream(bytes, bytes + w->bytesOut);
  *recon = picture;
  for (int p = 0; p < 3; ++p) {
    const int pw = p ? picture.chromaWidth : picture.width, ph = p ? picture.chromaHeight : picture.height;
    const int stride = p ? s->chromaStride : s->lumaStride;
    for (int y = 0; y < ph; ++y) std::copy_n(s->current[p] + y * stride, pw, recon->plane[p].data() + static_cast<size_t>(y) * pw);
  }
  return stream;
}

TEST(Mpeg2IntraStreams, ForwardPredictedPictureDecodesInFfmpeg) {
  int index = 0;
  int largest = 0;
  for (bool is420 : {true, false}) {
    for (uint32_t alt : {0u, 1u}) {
      for (uint32_t type : {0u, 1u}) {
        const int32_t q = type ? (index % 2 ? 3 : 12) : (index % 2 ? 2 : 16);
        ++index;
        MpgEncoder* e = CreateMpgEncoder(is420 ? kFccXdvb : kFccXd5b, 112, 176, 50000000, 25, 1);
        ASSERT_NE(e, nullptr);
        const Mpeg2Picture first = MakePicture(176, 112, is420, 21);
        // The second picture: three quarters of the first and a quarter of another, so that residuals of
        // every size occur.
        Mpeg2Picture second = MakePicture(176, 112, is420, 22);
        for (int p = 0; p < 3; ++p) {
          for (size_t k = 0; k < second.plane[p].size(); ++k) {
            second.plane[p][k] = static_cast<uint8_t>((first.plane[p][k] * 3 + second.plane[p][k]) / 4);
          }
        }
        const Choice intra{1, alt, 1, type, 4, 1};
        Mpeg2Picture reconI, reconP;
        const std::vector<uint8_t> stream = CodeIntraPicture(e, first, intra, &reconI);
        ASSERT_FALSE(stream.empty());
        const Choice inter{0, alt, 1, type, q, 1};
        const std::vector<uint8_t> p = CodeForwardPicture(e, second, inter, &reconP);
        ASSERT_FALSE(p.empty());
        // One picture per packet, as a demuxer gives them.
        const mvtest::Mpeg2OracleResult r = mvtest::DecodeMpeg2({stream, p}, {reconI, reconP});
        const std::string what = std::string(is420 ? "4:2:0" : "4:2:2") + " alt " + std::to_string(alt) + " qtype " +
                                 std::to_string(type) + " q " + std::to_string(q);
        for (const std::string& line : r.log) ADD_FAILURE() << what << ": " << line;
        EXPECT_TRUE(r.clean()) << what << ": " << r.decode.error << r.mismatch;
        ASSERT_EQ(r.frameCount, 2) << what;
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(r.maxDiff[c].size(), 2u) << what;
          EXPECT_LE(r.maxDiff[c][1], 2) << what << " plane " << c;
          largest = std::max(largest, r.maxDiff[c][1]);
          EXPECT_GE(mvtest::Psnr(reconP.plane[c].data(), second.plane[c].data(), reconP.plane[c].size()), 28.0) << what;
        }
        EXPECT_EQ(r.decode.frames[1].pictureType, 'P') << what;
        DestroyMpgEncoder(e);
      }
    }
  }
  std::printf("P pictures: FFmpeg's pixels within %d of the engine's reconstruction\n", largest);
}

// trace_headers prints one line per syntax element: "... <name>   <bits> = <value>".
bool TraceHas(const std::string& trace, const std::string& name, const std::string& value) {
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const size_t at = line.find(" " + name + " ");
    const std::string tail = " = " + value;
    if (at != std::string::npos && line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
      return true;
    }
  }
  return false;
}

TEST(Mpeg2IntraStreams, FullSizePicturesAndTheirHeaders) {
  struct Case {
    uint32_t fourcc;
    int w, h;
    uint32_t rate, scale;
    int32_t q;
    std::vector<std::pair<std::string, std::string>> fields;
  } cases[] = {
      {kFccXd5b, 1920, 1080, 30000, 1001, 4,
       {{"horizontal_size_value", "1920"}, {"vertical_size_value", "1080"}, {"frame_rate_code", "4"},
        {"aspect_ratio_information", "3"}, {"profile_and_level_indication", "130"}, {"chroma_format", "2"},
        {"progressive_sequence", "0"}, {"vbv_buffer_size_value", "64"}, {"vbv_buffer_size_extension", "1"},
        {"load_intra_quantiser_matrix", "1"}, {"top_field_first", "1"}, {"colour_primaries", "1"}}},
      // The default set-up: no matrices sent, so the decoder's default weights must be the engine's.
      {kFccMpg2, 720, 486, 30000, 1001, 6,
       {{"frame_rate_code", "4"}, {"profile_and_level_indication", "133"}, {"load_intra_quantiser_matrix", "0"},
        {"low_delay", "1"}, {"video_format", "2"}, {"matrix_coefficients", "5"}, {"intra_dc_precision", "2"}}},
  };
  for (const Case& k : cases) {
    MpgEncoder* e = CreateMpgEncoder(k.fourcc, static_cast<uint32_t>(k.h), static_cast<uint32_t>(k.w), 50000000, k.rate, k.scale);
    ASSERT_NE(e, nullptr);
    MpgCodingState* s = CurrentState(e);
    const Mpeg2Picture source = MakePicture(k.w, k.h, s->chroma_format == 1, 11);
    // The set-up's own coding choices for its I pictures.
    const Choice c{s->intraVlcFormat[0], s->alternateScan[0], s->intra_dc_precision, 0, k.q, s->framePredFrameDct[0]};
    Mpeg2Picture recon;
    const std::vector<uint8_t> stream = CodeIntraPicture(e, source, c, &recon);
    ExpectDecodesAsReconstructed(stream, recon, source, 30.0, std::to_string(k.w) + "x" + std::to_string(k.h));
    if (mvtest::HaveFfmpeg()) {
      const std::string trace = mvtest::TraceMpeg2Headers(stream);
      ASSERT_FALSE(trace.empty());
      for (const auto& [name, value] : k.fields) {
        EXPECT_TRUE(TraceHas(trace, name, value)) << name << " = " << value;
      }
    }
    DestroyMpgEncoder(e);
  }
}

}  // namespace
}  // namespace mv::mpeg2
