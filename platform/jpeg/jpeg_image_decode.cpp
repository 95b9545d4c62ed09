// The turbojpeg half of jpeg_image.h: turbojpeg returns its errors, so nothing jumps here.
#include <turbojpeg.h>

#include "platform/jpeg/jpeg_image.h"

namespace {

// One decompressor per thread, kept between frames (creating one costs more than a small field's decode).
struct Decompressor {
  tjhandle handle = nullptr;
  ~Decompressor() {
    if (handle) tjDestroy(handle);
  }
  tjhandle get() {
    if (!handle) handle = tjInitDecompress();
    return handle;
  }
  // After a failure the library's state is not to be trusted for the next image: start afresh.
  void reset() {
    if (handle) tjDestroy(handle);
    handle = nullptr;
  }
};

Decompressor& ThreadDecompressorState() {
  thread_local Decompressor d;
  return d;
}

tjhandle ThreadDecompressor() { return ThreadDecompressorState().get(); }

int32_t Failed(int32_t code) {
  ThreadDecompressorState().reset();
  return code;
}

}  // namespace

int32_t JpegReadHeader(const uint8_t* data, size_t size, JpegHeader* header) {
  if (!data || size < 4 || !header || size > 0x7FFFFFFFu) return kJpegErrArgument;
  tjhandle tj = ThreadDecompressor();
  if (!tj) return kJpegErrMemory;
  int w = 0, h = 0, subsamp = -1, colourspace = -1;
  if (tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &w, &h, &subsamp, &colourspace) != 0)
    return Failed(kJpegErrCorrupt);
  if (w <= 0 || h <= 0) return kJpegErrCorrupt;
  JpegHeader r;
  r.width = w;
  r.height = h;
  if (colourspace == TJCS_GRAY || subsamp == TJSAMP_GRAY) {
    r.grey = true;
  } else if (colourspace == TJCS_YCbCr && subsamp >= 0 && subsamp < TJ_NUMSAMP) {
    r.chroma_width = tjPlaneWidth(1, w, subsamp);
    r.chroma_height = tjPlaneHeight(1, h, subsamp);
    if (r.chroma_width <= 0 || r.chroma_height <= 0) return kJpegErrUnsupported;
  } else {
    return kJpegErrUnsupported;
  }
  *header = r;
  return kJpegOk;
}

int32_t JpegDecodePlanes(const uint8_t* data, size_t size, const JpegHeader& header, uint8_t* planes[3],
                         const int strides[3]) {
  if (!data || !planes || !strides || size > 0x7FFFFFFFu) return kJpegErrArgument;
  tjhandle tj = ThreadDecompressor();
  if (!tj) return kJpegErrMemory;
  unsigned char* dst[3] = {planes[0], header.grey ? nullptr : planes[1], header.grey ? nullptr : planes[2]};
  int s[3] = {strides[0], header.grey ? 0 : strides[1], header.grey ? 0 : strides[2]};
  if (tjDecompressToYUVPlanes(tj, data, static_cast<unsigned long>(size), dst, header.width, s, header.height,
                              TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS | TJFLAG_ACCURATEDCT) != 0)
    return Failed(kJpegErrCorrupt);
  return kJpegOk;
}
