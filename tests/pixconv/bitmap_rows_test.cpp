// The bridge's bitmap rows: 32 <-> 24-bit with the rows reversed, and rows widened.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pixconv/bitmap_rows.h"

namespace {

TEST(BitmapRows, InvertConversionsReverseTheRowsAndKeepThePixels) {
  const int w = 5, h = 3;
  // The 24-bit rows have room for one pixel more than the picture, filled with 0xEE so that a
  // write past the fifth pixel shows.
  std::vector<uint8_t> bgra(size_t(w) * h * 4), rgb(size_t(w + 1) * 3 * h, 0xEE), back(size_t(w) * h * 4, 0);
  for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = uint8_t(i * 13 + 1);
  const int rgb_stride = (w + 1) * 3;  // a padded row
  ASSERT_EQ(0, ccnvt_rgba32_rgb24_invert(rgb.data(), rgb_stride, bgra.data(), w * 4, w, h));
  // Row 0 must come from source row 2. The three colour bytes keep their order and the fourth is
  // dropped.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(bgra[size_t((h - 1 - y) * w * 4 + x * 4 + c)], rgb[size_t(y * rgb_stride + x * 3 + c)]);
  EXPECT_EQ(0xEE, rgb[size_t(w * 3)]);  // the padding is left alone
  ASSERT_EQ(0, ccnvt_rgba24_rgb32_invert(back.data(), w * 4, rgb.data(), rgb_stride, w, h));
  // The second reversal undoes the first, so the rows are back in place. Alpha was lost in the
  // 24-bit form and returns as 255.
  for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(i % 4 == 3 ? 255 : bgra[i], back[i]) << i;
  // A row needs 15 bytes, and a stride of 14 is refused.
  EXPECT_EQ(-1, ccnvt_rgba32_rgb24_invert(rgb.data(), w * 3 - 1, bgra.data(), w * 4, w, h));
  EXPECT_EQ(-1, ccnvt_rgba24_rgb32_invert(nullptr, w * 4, rgb.data(), rgb_stride, w, h));
}

TEST(BitmapRows, WidenersRepeatPixels) {
  for (int bpp : {3, 4}) {
    const int sw = 3, dw = 7, rows = 2;
    std::vector<uint8_t> src(size_t(sw) * bpp * rows), dst(size_t(dw) * bpp * rows);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i);
    auto widen = bpp == 3 ? kqExpand_Width_RGB24 : kqExpand_Width_RGB32;
    ASSERT_EQ(0, widen(dst.data(), dw * bpp, dw, src.data(), sw * bpp, sw, rows));
    // Column x repeats source pixel x * 3 / 7 rounded down, so the seven columns take pixels 0, 0,
    // 0, 1, 1, 2, 2.
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < dw; ++x)
        for (int c = 0; c < bpp; ++c)
          ASSERT_EQ(src[size_t(y * sw * bpp + (x * sw / dw) * bpp + c)], dst[size_t(y * dw * bpp + x * bpp + c)]);
    EXPECT_EQ(-1, widen(dst.data(), dw * bpp - 1, dw, src.data(), sw * bpp, sw, rows));
  }
}

}  // namespace
