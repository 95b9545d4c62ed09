// Scalar reference macroblock kernels: one body per source layout, instantiated per format and picture
// chroma. The SIMD forms (macroblock_kernels_sse2.cpp) are tested equal to these.
#include "prores/pixel/encode/macroblock_kernels.h"

#include "prores/pixel/encode/input_convert.h"

namespace mv::prores {

// Turns 16x16 source pixels into macroblock blocks in plain scalar code. A layout struct decodes
// one pixel, LoadYcc or LoadRgb walks the rows and places the samples through the index helpers,
// and thin named functions bind a layout to a chroma format so that the kernel table can point at
// them. The RGB path also multiplies by coefficients computed here, which are cached per layout
// and matrix on first use. The float and RGB paths hold a rounding scope while they convert,
// because their results depend on the rounding mode.
RgbCoefficients MakeRgbCoefficients(double lumaScale, double chromaScale, uint32_t matrixCode) {
  double kr = 0.299, kb = 0.114;
  if (matrixCode == 1) {
    kr = 0.2126;
    kb = 0.0722;
  } else if (matrixCode == 9) {
    kr = 0.2627;
    kb = 0.0593;
  }
  // Deriving kg keeps the weights summing to one (BT.709: 0.7152), so the chroma rows sum to zero
  // and grey gets no chroma, apart from float rounding.
  const double kg = 1.0 - kr - kb;
  auto f = [](double v) { return static_cast<float>(v); };
  RgbCoefficients c;
  c.yR = f(lumaScale * kr);
  c.yG = f(lumaScale * kg);
  c.yB = f(lumaScale * kb);
  // This is 0.5 * (B - Y') / (1 - kb) multiplied out, which leaves exactly 0.5 for blue itself.
  // With BT.601 the red weight is -0.5 * 0.299 / 0.886, about -0.1687, before scaling.
  c.cbR = f(chromaScale * (-0.5 * kr / (1.0 - kb)));
  c.cbG = f(chromaScale * (-0.5 * kg / (1.0 - kb)));
  c.cbB = f(chromaScale * 0.5);
  c.crR = f(chromaScale * 0.5);
  c.crG = f(chromaScale * (-0.5 * kg / (1.0 - kr)));
  c.crB = f(chromaScale * (-0.5 * kb / (1.0 - kr)));
  return c;
}

namespace {

// Y'CbCr layouts: the samples of pixel x of a row on the input scale. For the pair formats the chroma is
// the pair's.
struct Layout2vuy {
  static void Pixel(const uint8_t* row, int x, int16_t& y, int16_t& cb, int16_t& cr) {
    // Pixels 2k and 2k + 1 share four bytes, Cb Y'0 Cr Y'1. Pixel 5 uses the pair at byte 8 and
    // takes its luma from byte 11.
    const uint8_t* p = row + (x >> 1) * 4;
    y = Sample8(p[1 + (x & 1) * 2]);
    cb = Sample8(p[0]);
    cr = Sample8(p[2]);
  }
};
struct LayoutYuvs {
  static void Pixel(const uint8_t* row, int x, int16_t& y, int16_t& cb, int16_t& cr) {
    const uint8_t* p = row + (x >> 1) * 4;
    // Luma sits on the even bytes here, so pixel 5 reads byte 10.
    y = Sample8(p[(x & 1) * 2]);
    cb = Sample8(p[1]);
    cr = Sample8(p[3]);
  }
};
struct LayoutV216 {
  static void Pixel(const uint8_t* row, int x, int16_t& y, int16_t& cb, int16_t& cr) {
    const uint8_t* p = row + (x >> 1) * 8;
    // The pair's luma words are at bytes 2 and 6. Sample16 adds in int, so code 65535 gives 4096,
    // is held at 4095 and ends as 2047 instead of wrapping.
    y = Sample16(Le16At(p + 2 + (x & 1) * 4));
    cb = Sample16(Le16At(p));
    cr = Sample16(Le16At(p + 4));
  }
};
struct LayoutV408 {
  static void Pixel(const uint8_t* row, int x, int16_t& y, int16_t& cb, int16_t& cr) {
    const uint8_t* p = row + x * 4;
    cb = Sample8(p[0]);
    y = Sample8(p[1]);
    cr = Sample8(p[2]);
  }
};
struct LayoutY408 {
  static void Pixel(const uint8_t* row, int x, int16_t& y, int16_t& cb, int16_t& cr) {
    const uint8_t* p = row + x * 4;
    y = Sample8(p[1]);
    cb = Sample8(p[2]);
    cr = Sample8(p[3]);
  }
};
struct LayoutR408 {
  static void Pixel(const uint8_t* row, int x, int16_t& y, int16_t& cb, int16_t& cr) {
    const uint8_t* p = row + x * 4;
    // Code 0 gives 16 * -112 = -1792, and codes from 239 up are held at 2032.
    y = SampleR408Luma(p[1]);
    cb = Sample8(p[2]);
    cr = Sample8(p[3]);
  }
};
struct LayoutY416 {
  static void Pixel(const uint8_t* row, int x, int16_t& y, int16_t& cb, int16_t& cr) {
    const uint8_t* p = row + x * 8;
    y = Sample16(Le16At(p + 2));
    cb = Sample16(Le16At(p + 4));
    cr = Sample16(Le16At(p + 6));
  }
};
struct LayoutR4fl {
  static void Pixel(const uint8_t* row, int x, int16_t& y, int16_t& cb, int16_t& cr) {
    const uint8_t* p = row + x * 16;
    float v[3];
    // Copying skips the first float and puts no alignment demand on the source row.
    std::memcpy(v, p + 4, 12);
    // Luma 0.0 lands on -1792, while chroma is neutral at 2048 / 4080, about 0.502, so the two
    // need different offsets.
    y = SampleFloat(v[0], 1792);
    cb = SampleFloat(v[1], 2048);
    cr = SampleFloat(v[2], 2048);
  }
};

// The matrix code is unnamed because these samples are already Y'CbCr; the parameter stays so that
// the signature fits MacroblockKernel.
template <class Layout, bool k444>
void LoadYcc(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t) {
  for (int r = 0; r < 16; ++r) {
    // Widening before the multiply keeps the offset out of 32-bit overflow and lets a negative
    // stride walk upwards.
    const uint8_t* row = src + static_cast<ptrdiff_t>(r) * srcRowBytes;
    for (int x = 0; x < 16; ++x) {
      int16_t y, cb, cr;
      Layout::Pixel(row, x, y, cb, cr);
      blocks[LumaIndex(r, x)] = y;
      if (k444) {
        // Row 9, column 10 belongs to the right-bottom quadrant: Cb goes to 10 * 64 + 8 + 2 = 650
        // and Cr to 714.
        blocks[Chroma444Index(r, x)] = cb;
        blocks[Chroma444Index(r, x) + 64] = cr;
      } else if ((x & 1) == 0) {
        // Chroma comes from the even pixel alone, with no averaging here. Row 9, pixel 6 is chroma
        // column 3: Cb at 6 * 64 + 8 + 3 = 395, Cr at 459.
        blocks[Chroma422Index(r, x >> 1)] = cb;
        blocks[Chroma422Index(r, x >> 1) + 64] = cr;
      }
    }
  }
}

// R'G'B' layouts: the three components of pixel x as unsigned codes, the full-scale value, and the black
// offset subtracted before conversion.
struct RgbArgb {
  static constexpr double kFullScale = 255;
  static constexpr int kOffset = 0;
  static void Pixel(const uint8_t* row, int x, int& r, int& g, int& b) {
    const uint8_t* p = row + x * 4;
    r = p[1];
    g = p[2];
    b = p[3];
  }
};
struct RgbR10k {
  static constexpr double kFullScale = 1023;
  static constexpr int kOffset = 0;
  static void Pixel(const uint8_t* row, int x, int& r, int& g, int& b) {
    // The word is big-endian with red in the top ten bits; the two lowest bits are ignored.
    uint32_t w = Be32At(row + x * 4);
    r = (w >> 22) & 1023;
    g = (w >> 12) & 1023;
    b = (w >> 2) & 1023;
  }
};
struct RgbR210 {
  static constexpr double kFullScale = 1023;
  static constexpr int kOffset = 0;
  static void Pixel(const uint8_t* row, int x, int& r, int& g, int& b) {
    // Here the two unused bits are at the top, so each shift is two less than in RgbR10k.
    uint32_t w = Be32At(row + x * 4);
    r = (w >> 20) & 1023;
    g = (w >> 10) & 1023;
    b = w & 1023;
  }
};
struct RgbN302 {
  static constexpr double kFullScale = 1023;
  static constexpr int kOffset = 0;
  static void Pixel(const uint8_t* row, int x, int& r, int& g, int& b) {
    // Same bit fields as RgbR10k, but the word is read little-endian.
    uint32_t w = Le32At(row + x * 4);
    r = (w >> 22) & 1023;
    g = (w >> 12) & 1023;
    b = (w >> 2) & 1023;
  }
};
struct RgbB64a {
  static constexpr double kFullScale = 65535;
  static constexpr int kOffset = 0;
  static void Pixel(const uint8_t* row, int x, int& r, int& g, int& b) {
    const uint8_t* p = row + x * 8;
    r = Be16At(p + 2);
    g = Be16At(p + 4);
    b = Be16At(p + 6);
  }
};
// Pixel is inherited and only the constants are hidden, which works because LoadRgb reads them
// through Layout. Code 4096 becomes 0 and 60160 becomes the full-scale 56064; lower codes go
// negative, so code 0 yields luma -256 before the black offset.
struct RgbB64v : RgbB64a {
  static constexpr double kFullScale = 56064;
  static constexpr int kOffset = 4096;
};

// Each layout gets its own three static sets, built on the first call and kept for the program's
// life, so the returned reference stays valid. Code 6 stands for any code other than 1 and 9,
// which all take the BT.601 branch.
template <class Layout>
const RgbCoefficients& LoaderCoefficientsFor(uint32_t matrixCode) {
  static const RgbCoefficients k709 = LoaderCoefficients(Layout::kFullScale, 1);
  static const RgbCoefficients k2020 = LoaderCoefficients(Layout::kFullScale, 9);
  static const RgbCoefficients k601 = LoaderCoefficients(Layout::kFullScale, 6);
  return matrixCode == 1 ? k709 : matrixCode == 9 ? k2020 : k601;
}

template <class Layout, bool k444>
void LoadRgb(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  const RgbCoefficients& c = LoaderCoefficientsFor<Layout>(matrixCode);
  // RoundToInt follows the current rounding mode, so the scope must cover the whole loop.
  RoundToNearestScope rounding;
  for (int row = 0; row < 16; ++row) {
    const uint8_t* line = src + static_cast<ptrdiff_t>(row) * srcRowBytes;
    for (int x = 0; x < 16; ++x) {
      int ri, gi, bi;
      Layout::Pixel(line, x, ri, gi, bi);
      const float r = static_cast<float>(ri - Layout::kOffset);
      const float g = static_cast<float>(gi - Layout::kOffset);
      const float b = static_cast<float>(bi - Layout::kOffset);
      // Float addition is not associative: regrouping these terms could change the last bit and
      // tip a sample to the next integer.
      const float y = (r * c.yR + g * c.yG) + b * c.yB;
      // For 8-bit white the sum is 255 * 3504 / 255 = 3504, which becomes 1712; black becomes
      // -1792.
      blocks[LumaIndex(row, x)] = static_cast<int16_t>(SaturateInt16(RoundToInt(y)) - 1792);
      // Luma is already stored at this point, so an odd pixel of a 4:2:2 picture adds nothing to
      // the chroma.
      if (!k444 && (x & 1)) continue;
      // Chroma is centred on zero by its weights and needs no offset: pure 8-bit blue gives Cb
      // 3584 * 0.5 = 1792.
      const float cb = (r * c.cbR + g * c.cbG) + b * c.cbB;
      const float cr = (r * c.crR + g * c.crG) + b * c.crB;
      const int idx = k444 ? Chroma444Index(row, x) : Chroma422Index(row, x >> 1);
      blocks[idx] = SaturateInt16(RoundToInt(cb));
      blocks[idx + 64] = SaturateInt16(RoundToInt(cr));
    }
  }
}

// SampleFloat relies on a nearest-even mode that LoadYcc does not set, so the scope is opened
// here. The integer layouts round by shifting and do without it.
template <bool k444>
void LoadR4fl(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  RoundToNearestScope rounding;
  LoadYcc<LayoutR4fl, k444>(src, srcRowBytes, blocks, matrixCode);
}

}  // namespace

// The templates are local to this unit; these functions give their instances the external names
// the header declares.
void Load2vuyMacroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadYcc<Layout2vuy, false>(src, srcRowBytes, blocks, matrixCode);
}
void LoadYuvsMacroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadYcc<LayoutYuvs, false>(src, srcRowBytes, blocks, matrixCode);
}
void LoadV216Macroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadYcc<LayoutV216, false>(src, srcRowBytes, blocks, matrixCode);
}
void LoadV408Macroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadYcc<LayoutV408, false>(src, srcRowBytes, blocks, matrixCode);
}
void LoadV408Macroblock444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadYcc<LayoutV408, true>(src, srcRowBytes, blocks, matrixCode);
}
void MacroblockKernel_y408_422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadYcc<LayoutY408, false>(src, srcRowBytes, blocks, matrixCode);
}
void MacroblockKernel_y408_444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadYcc<LayoutY408, true>(src, srcRowBytes, blocks, matrixCode);
}
void MacroblockKernel_r408_422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadYcc<LayoutR408, false>(src, srcRowBytes, blocks, matrixCode);
}
void MacroblockKernel_r408_444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadYcc<LayoutR408, true>(src, srcRowBytes, blocks, matrixCode);
}
void LoadY416Macroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadYcc<LayoutY416, false>(src, srcRowBytes, blocks, matrixCode);
}
void LoadY416Macroblock444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadYcc<LayoutY416, true>(src, srcRowBytes, blocks, matrixCode);
}
void LoadR4flMacroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadR4fl<false>(src, srcRowBytes, blocks, matrixCode);
}
void LoadR4flMacroblock444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadR4fl<true>(src, srcRowBytes, blocks, matrixCode);
}
void LoadArgbMacroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadRgb<RgbArgb, false>(src, srcRowBytes, blocks, matrixCode);
}
void LoadArgbMacroblock444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadRgb<RgbArgb, true>(src, srcRowBytes, blocks, matrixCode);
}
// The 10-bit RGB layouts are bound to 4:4:4 only, and MacroblockKernelId has no 4:2:2 entry for
// them.
void LoadR10kMacroblock444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadRgb<RgbR10k, true>(src, srcRowBytes, blocks, matrixCode);
}
void MacroblockKernel_r210_444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadRgb<RgbR210, true>(src, srcRowBytes, blocks, matrixCode);
}
void MacroblockKernel_n302_444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadRgb<RgbN302, true>(src, srcRowBytes, blocks, matrixCode);
}
void LoadB64aMacroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadRgb<RgbB64a, false>(src, srcRowBytes, blocks, matrixCode);
}
void MacroblockKernel_b64a_444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadRgb<RgbB64a, true>(src, srcRowBytes, blocks, matrixCode);
}
void LoadB64vMacroblock422(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadRgb<RgbB64v, false>(src, srcRowBytes, blocks, matrixCode);
}
void MacroblockKernel_b64v_444(const uint8_t* src, int32_t srcRowBytes, int16_t* blocks, uint32_t matrixCode) {
  LoadRgb<RgbB64v, true>(src, srcRowBytes, blocks, matrixCode);
}

// Writes every id, so the array needs kMacroblockKernelCount entries. Call it before
// InitMacroblockKernelsSse2, which replaces only the Y'CbCr entries and leaves the RGB ones as set
// here; the other order would overwrite the SIMD forms.
void InitMacroblockKernelsScalar(MacroblockKernel* k) {
  k[kKernel2vuy422] = Load2vuyMacroblock422;
  k[kKernelYuvs422] = LoadYuvsMacroblock422;
  k[kKernelV216_422] = LoadV216Macroblock422;
  k[kKernelV408_422] = LoadV408Macroblock422;
  k[kKernelV408_444] = LoadV408Macroblock444;
  k[kKernelY408_422] = MacroblockKernel_y408_422;
  k[kKernelY408_444] = MacroblockKernel_y408_444;
  k[kKernelR408_422] = MacroblockKernel_r408_422;
  k[kKernelR408_444] = MacroblockKernel_r408_444;
  k[kKernelY416_422] = LoadY416Macroblock422;
  k[kKernelY416_444] = LoadY416Macroblock444;
  k[kKernelR4fl422] = LoadR4flMacroblock422;
  k[kKernelR4fl444] = LoadR4flMacroblock444;
  k[kKernelArgb422] = LoadArgbMacroblock422;
  k[kKernelArgb444] = LoadArgbMacroblock444;
  k[kKernelR10k444] = LoadR10kMacroblock444;
  k[kKernelR210_444] = MacroblockKernel_r210_444;
  k[kKernelN302_444] = MacroblockKernel_n302_444;
  k[kKernelB64a422] = LoadB64aMacroblock422;
  k[kKernelB64a444] = MacroblockKernel_b64a_444;
  k[kKernelB64v422] = LoadB64vMacroblock422;
  k[kKernelB64v444] = MacroblockKernel_b64v_444;
}

}  // namespace mv::prores
