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
