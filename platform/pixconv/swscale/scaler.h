// Picture resizing (and format change on the way) over libswscale, for the engines that work at a raster
// other than the host's. One context is kept per object and rebuilt when the geometry changes; an object
// is for one thread at a time.
#pragma once
#include <cstdint>

enum class PixconvPictureFormat { kUyvy, kYuy2, kPlanar422, kPlanar420, kPlanar411, kBgra };

struct PixconvPicture {
  PixconvPictureFormat format = PixconvPictureFormat::kUyvy;
  int width = 0, height = 0;
  uint8_t* plane[3] = {nullptr, nullptr, nullptr};  // packed formats use plane 0 only
  int stride[3] = {0, 0, 0};
};

// The filter every resize uses (libswscale's bicubic); tests compare with libswscale at this value.
int PixconvScaleFilter();

class PixconvScaler {
 public:
  PixconvScaler() = default;
  ~PixconvScaler();
  PixconvScaler(const PixconvScaler&) = delete;
  PixconvScaler& operator=(const PixconvScaler&) = delete;
  // Scales src into dst. `matrix` (pixconv.h codes) applies when one side is BGRA. Returns 0, or -1 for a
  // picture it cannot work with.
  int Scale(const PixconvPicture& src, const PixconvPicture& dst, uint32_t matrix);

 private:
  struct SwsContext* ctx_ = nullptr;
  int key_[7] = {};
};

// Resizes 32-bit B, G, R, A pictures (libswscale's fast bilinear filter), for the RAW codecs' display
// rasters. One context is kept and rebuilt when the geometry changes; one thread at a time.
class PixconvRgbResizer {
 public:
  PixconvRgbResizer() = default;
  ~PixconvRgbResizer();
  PixconvRgbResizer(const PixconvRgbResizer&) = delete;
  PixconvRgbResizer& operator=(const PixconvRgbResizer&) = delete;
  // Returns 0, or -1 for a picture it cannot work with (strides shorter than a row, empty sizes).
  int Resize(uint8_t* dst, int dst_stride, int dst_width, int dst_height, const uint8_t* src, int src_stride,
             int src_width, int src_height);
  // The libswscale flags it resizes with (tests compare with libswscale at these).
  static int Flags();

 private:
  struct SwsContext* ctx_ = nullptr;
  int key_[4] = {};
};

// Resizes packed 8-bit 4:2:2 pictures, in the '2vuy' order (Cb Y0 Cr Y1) or the YUY2 order (Y0 Cb Y1 Cr),
// with libswscale's fast bilinear filter, for the transcoder. One context is kept and rebuilt when the
// geometry changes; one thread at a time. Widths are taken in whole pixel pairs.
class PixconvYuv422Resizer {
 public:
  explicit PixconvYuv422Resizer(bool yuy2_order) : yuy2_order_(yuy2_order) {}
  ~PixconvYuv422Resizer();
  PixconvYuv422Resizer(const PixconvYuv422Resizer&) = delete;
  PixconvYuv422Resizer& operator=(const PixconvYuv422Resizer&) = delete;
  // Returns 0, or -1 for a picture it cannot work with (strides shorter than a row, empty sizes).
  int Resize(uint8_t* dst, int dst_stride, int dst_width, int dst_height, const uint8_t* src, int src_stride,
             int src_width, int src_height);

 private:
  bool yuy2_order_;
  struct SwsContext* ctx_ = nullptr;
  int key_[4] = {};
};
