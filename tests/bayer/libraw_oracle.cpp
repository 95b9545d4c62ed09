/*
 * Runs LibRaw on a bare mosaic held in memory and hands back its interpolated samples. Preparation
 * opens the buffer, sets neutral parameters and unpacks; processing then interpolates, and the
 * develop call joins both and copies the result out. The LibRaw object travels as an owning void
 * handle, which keeps LibRaw's header out of the callers.
 */
#include "tests/bayer/libraw_oracle.h"

#include <libraw/libraw.h>


namespace mvtest {

uint8_t LibRawPattern(uint32_t pattern_index) {
  switch (pattern_index) {
    case 1: return LIBRAW_OPENBAYER_RGGB;
    case 2: return LIBRAW_OPENBAYER_GBRG;
    case 3: return LIBRAW_OPENBAYER_GRBG;
    default: return LIBRAW_OPENBAYER_BGGR;
  }
}

// The cast back to LibRaw is needed for its destructor to run; deleting a void pointer is
// undefined.
void LibRawDeleter::operator()(void* raw) const { delete static_cast<LibRaw*>(raw); }

std::unique_ptr<void, LibRawDeleter> LibRawPrepare(const uint16_t* mosaic, int width, int height,
                                                   uint32_t pattern_index, int quality, std::string* message) {
  std::unique_ptr<void, LibRawDeleter> handle(new LibRaw(0));
  LibRaw* raw = static_cast<LibRaw*>(handle.get());
  // The size is in bytes, two a sample. The const_cast only satisfies the parameter type.
  int rc = raw->open_bayer(const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(mosaic)),
                           static_cast<unsigned>(width) * height * 2, static_cast<ushort>(width),
                           static_cast<ushort>(height), 0, 0, 0, 0, 0, LibRawPattern(pattern_index), 0, 0, 0);
  libraw_output_params_t& o = raw->imgdata.params;
  o.output_color = 0;
  o.gamm[0] = o.gamm[1] = 1.0;
  o.no_auto_bright = 1;
  for (float& m : o.user_mul) m = 1.0f;
  o.user_black = 0;
  // With black 0 and unit gains, a maximum of 65535 makes the scale 65535 / 65535 = 1, so samples
  // keep their values.
  o.user_sat = 65535;
  o.output_bps = 16;
  o.user_qual = quality;
  if (rc == LIBRAW_SUCCESS) rc = raw->unpack();
  if (rc != LIBRAW_SUCCESS) {
    if (message) *message = libraw_strerror(rc);
    return nullptr;
  }
  return handle;
}

bool LibRawProcess(void* raw) { return static_cast<LibRaw*>(raw)->dcraw_process() == LIBRAW_SUCCESS; }

bool LibRawDevelop(const uint16_t* mosaic, int width, int height, uint32_t pattern_index, int quality,
                   std::vector<uint16_t>* rgb, std::string* message) {
  auto handle = LibRawPrepare(mosaic, width, height, pattern_index, quality, message);
  if (!handle) return false;
  LibRaw* raw = static_cast<LibRaw*>(handle.get());
  const int rc = raw->dcraw_process();
  if (rc != LIBRAW_SUCCESS) {
    if (message) *message = libraw_strerror(rc);
    return false;
  }
  const auto& s = raw->imgdata.sizes;
  // The copy below indexes the image as width * height pixels, so another frame size would
  // misplace rows or overrun.
  if (s.iwidth != width || s.iheight != height) {
    if (message) *message = "LibRaw changed the frame size";
    return false;
  }
  rgb->resize(static_cast<size_t>(width) * height * 3);
  // LibRaw holds four components a pixel; the first three are taken.
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
    for (int c = 0; c < 3; ++c) (*rgb)[i * 3 + c] = raw->imgdata.image[i][c];
  return true;
}

}  // namespace mvtest
