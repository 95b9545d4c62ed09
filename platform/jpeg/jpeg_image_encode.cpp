// The libjpeg half of jpeg_image.h: encoding from planes, and the rewrite of an image from its DCT
// coefficients (jpeg_read_coefficients / jpeg_write_coefficients). libjpeg reports errors through a
// handler that must not return; ours jumps back into EncodeRaw or RewriteRaw, which hold no C++ object, so
// no destructor is skipped.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
// jerror.h after jpeglib.h: it needs its types.
#include <jerror.h>

#include "platform/jpeg/jpeg_image.h"

namespace {

// The libjpeg error manager with the state of our handlers behind it. pub must stay the first
// member: cinfo->err points at pub, and OnJpegError and OnJpegEmit cast that pointer back to the
// whole struct.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  int warnings;  // messages of level -1: corrupt data the library would carry on over
};

// Replaces libjpeg's default handler, which would end the process. The jump is valid only while
// the function that called setjmp is still running, so EncodeRaw and RewriteRaw set it before they
// create a libjpeg object.
extern "C" void OnJpegError(j_common_ptr cinfo) {
  ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}
extern "C" void OnJpegMessage(j_common_ptr) {}
// Counts warnings instead of printing them; messages of level 0 and up are dropped.
extern "C" void OnJpegEmit(j_common_ptr cinfo, int level) {
  if (level < 0) ++reinterpret_cast<ErrorManager*>(cinfo->err)->warnings;
}

// Destination manager over a JpegBuffer, growing it by doubling.
struct Destination {
  // Must stay first, as the callbacks cast cinfo->dest back to Destination.
  jpeg_destination_mgr pub;
  JpegBuffer* buffer;
  size_t start;  // bytes of the buffer before this image
  // Set before the jump when memory ran out, so the code after setjmp can tell kJpegErrMemory from
  // other errors.
  bool failed;
};

// Doubles from the present capacity, or from 65536 for an empty buffer: a need of 165536 goes
// 65536, 131072, 262144. On failure the old block and its capacity stay as they were and still
// belong to the buffer. On success the block may have moved, so pointers into it must be taken
// again.
bool Grow(JpegBuffer* b, size_t need) {
  if (b->capacity >= need) return true;
  size_t cap = b->capacity ? b->capacity : 65536;
  while (cap < need) cap *= 2;
  void* p = std::realloc(b->data, cap);
  if (!p) return false;
  b->data = static_cast<uint8_t*>(p);
  b->capacity = cap;
  return true;
}

extern "C" void DestInit(j_compress_ptr cinfo) {
  Destination* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer->data + d->start;
  d->pub.free_in_buffer = d->buffer->capacity - d->start;
}

extern "C" boolean DestEmpty(j_compress_ptr cinfo) {
  Destination* d = reinterpret_cast<Destination*>(cinfo->dest);
  const size_t used = d->buffer->capacity;  // the whole buffer is full
  if (!Grow(d->buffer, used * 2)) {
    d->failed = true;
    // ERREXIT ends in error_exit and so in the longjmp; the lines below run only after a
    // successful Grow.
    ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  }
  d->pub.next_output_byte = d->buffer->data + used;
  d->pub.free_in_buffer = d->buffer->capacity - used;
  return TRUE;
}

extern "C" void DestTerm(j_compress_ptr cinfo) {
  Destination* d = reinterpret_cast<Destination*>(cinfo->dest);
  // This total includes the images before this one, because DestInit counted only the bytes after
  // start as free.
  d->buffer->size = d->buffer->capacity - d->pub.free_in_buffer;
}

void SetTables(j_compress_ptr cinfo, const JpegQuantiser& q) {
  if (q.luma && q.chroma) {
    unsigned int luma[64], chroma[64];
    for (int i = 0; i < 64; ++i) {
      luma[i] = q.luma[i];
      chroma[i] = q.chroma[i];
    }
    // libjpeg scales each entry by the percentage, rounds it and, with TRUE, holds it to 1..255:
    // at 300 percent a 16 becomes 48, while a 99 becomes 297 and is held at 255.
    jpeg_add_quant_table(cinfo, 0, luma, q.scale_percent, TRUE);
    jpeg_add_quant_table(cinfo, 1, chroma, q.scale_percent, TRUE);
  } else {
    jpeg_set_quality(cinfo, q.quality < 1 ? 1 : q.quality > 100 ? 100 : q.quality, TRUE);
  }
}

// The jump target. Plain data only from here down.
int32_t EncodeRaw(const JpegPlanesIn* in, const JpegQuantiser* quant, JpegBuffer* out) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  Destination dest;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnJpegError;
  err.pub.output_message = OnJpegMessage;
  dest.buffer = out;
  dest.start = out->size;
  dest.failed = false;
  // Errors land here from whatever libjpeg call was running. Putting size back drops the
  // half-written image and keeps the images already in the buffer.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    out->size = dest.start;
    return dest.failed ? kJpegErrMemory : kJpegErrLibrary;
  }
  jpeg_create_compress(&cinfo);
  dest.pub.init_destination = DestInit;
  dest.pub.empty_output_buffer = DestEmpty;
  dest.pub.term_destination = DestTerm;
  cinfo.dest = &dest.pub;

  cinfo.image_width = static_cast<JDIMENSION>(in->width);
  cinfo.image_height = static_cast<JDIMENSION>(in->height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_YCbCr);
  cinfo.raw_data_in = TRUE;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.optimize_coding = FALSE;
  const int h0 = in->chroma == JpegChroma::k444 ? 1 : 2;
  const int v0 = in->chroma == JpegChroma::k420 ? 2 : 1;
  // Set after jpeg_set_colorspace, which writes sampling factors of its own and would undo these.
  cinfo.comp_info[0].h_samp_factor = h0;
  cinfo.comp_info[0].v_samp_factor = v0;
  for (int c = 1; c < 3; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  SetTables(&cinfo, *quant);
  jpeg_start_compress(&cinfo, TRUE);

  JSAMPROW rows[3][16];
  JSAMPARRAY arrays[3] = {rows[0], rows[1], rows[2]};
  const int mcu_lines = 8 * v0;
  const int chroma_height = JpegChromaHeight(in->height, in->chroma);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y0 = static_cast<int>(cinfo.next_scanline);
    for (int i = 0; i < mcu_lines; ++i) {
      int y = y0 + i;
      if (y >= in->height) y = in->height - 1;
      // The library reads whole blocks, so it goes past in->width; rows need the samples
      // JpegPaddedWidth counts.
      rows[0][i] = const_cast<JSAMPROW>(in->plane[0] + in->stride[0] * y);
    }
    const int cy0 = y0 / v0;
    for (int i = 0; i < 8; ++i) {
      int y = cy0 + i;
      if (y >= chroma_height) y = chroma_height - 1;
      rows[1][i] = const_cast<JSAMPROW>(in->plane[1] + in->stride[1] * y);
      rows[2][i] = const_cast<JSAMPROW>(in->plane[2] + in->stride[2] * y);
    }
    if (jpeg_write_raw_data(&cinfo, arrays, static_cast<JDIMENSION>(mcu_lines)) == 0) {
      jpeg_destroy_compress(&cinfo);
      out->size = dest.start;
      return kJpegErrLibrary;
    }
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return kJpegOk;
}

// The jump target of the rewrite. Plain data only from here down.
int32_t RewriteRaw(const uint8_t* data, size_t size, int max_width, int max_height, JpegBuffer* out) {
  jpeg_decompress_struct in;
  jpeg_compress_struct cout;
  ErrorManager err;
  Destination dest;
  std::memset(&in, 0, sizeof in);
  std::memset(&cout, 0, sizeof cout);
  in.err = jpeg_std_error(&err.pub);
  // Both objects share one manager, so an error in either reaches the same jump and warnings add
  // up in one count.
  cout.err = &err.pub;
  err.pub.error_exit = OnJpegError;
  err.pub.emit_message = OnJpegEmit;
  err.warnings = 0;
  dest.buffer = out;
  dest.start = out->size;
  dest.failed = false;
  volatile bool compress_made = false;  // read after the jump
  if (setjmp(err.jump)) {
    if (compress_made) jpeg_destroy_compress(&cout);
    jpeg_destroy_decompress(&in);
    out->size = dest.start;
    return dest.failed ? kJpegErrMemory : kJpegErrCorrupt;
  }
  jpeg_create_decompress(&in);
  jpeg_mem_src(&in, data, static_cast<unsigned long>(size));
  // The coefficient arrays are allocated by the header's size: a header larger than the frame is refused
  // before they are.
  if (jpeg_read_header(&in, TRUE) != JPEG_HEADER_OK || in.image_width == 0 || in.image_height == 0 ||
      in.image_width > static_cast<JDIMENSION>(max_width) || in.image_height > static_cast<JDIMENSION>(max_height) ||
      in.data_precision != 8) {
    jpeg_destroy_decompress(&in);
    return kJpegErrUnsupported;
  }
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
  // A warning means damaged data that libjpeg filled in by itself; the image is refused before
  // output begins.
  if (!coefficients || err.warnings) {
    jpeg_destroy_decompress(&in);
    return kJpegErrCorrupt;
  }
  jpeg_create_compress(&cout);
  compress_made = true;
  dest.pub.init_destination = DestInit;
  dest.pub.empty_output_buffer = DestEmpty;
  dest.pub.term_destination = DestTerm;
  cout.dest = &dest.pub;
  jpeg_copy_critical_parameters(&in, &cout);  // sampling, quantisation tables; one baseline scan
  cout.optimize_coding = FALSE;
  // The coefficient arrays belong to `in` and are read as late as jpeg_finish_compress, so `in` is
  // finished and destroyed only after that.
  jpeg_write_coefficients(&cout, coefficients);
  jpeg_finish_compress(&cout);
  jpeg_destroy_compress(&cout);
  jpeg_finish_decompress(&in);
  const int warnings = err.warnings;
  jpeg_destroy_decompress(&in);
  // DestTerm has already counted the new image into size, so it is taken out again.
  if (warnings) {
    out->size = dest.start;
    return kJpegErrCorrupt;
  }
  return kJpegOk;
}

}  // namespace

int JpegChromaWidth(int width, JpegChroma chroma) { return chroma == JpegChroma::k444 ? width : (width + 1) / 2; }
int JpegChromaHeight(int height, JpegChroma chroma) { return chroma == JpegChroma::k420 ? (height + 1) / 2 : height; }

int JpegPaddedWidth(int width, JpegChroma chroma, int component) {
  const int mcu = chroma == JpegChroma::k444 ? 8 : 16;
  // Rounds up to whole MCUs: a width of 1366 gives 1376 luma and 688 chroma samples for k422, and
  // 1368 of both for k444.
  const int luma = (width + mcu - 1) / mcu * mcu;
  if (component == 0) return luma;
  return chroma == JpegChroma::k444 ? luma : luma / 2;
}

int32_t JpegEncodePlanes(const JpegPlanesIn& in, const JpegQuantiser& quant, JpegBuffer* out) {
  if (!out || in.width <= 0 || in.height <= 0 || in.width > 65500 || in.height > 65500) return kJpegErrArgument;
  for (int c = 0; c < 3; ++c)
    if (!in.plane[c]) return kJpegErrArgument;
  // Leaves at least 65536 free bytes behind the present images, so DestInit starts with a real
  // block and room in it.
  if (!Grow(out, out->size + 65536)) return kJpegErrMemory;
  return EncodeRaw(&in, &quant, out);
}

int32_t JpegRewriteCoefficients(const uint8_t* data, size_t size, int max_width, int max_height, JpegBuffer* out) {
  if (!data || size < 4 || !out || max_width <= 0 || max_height <= 0) return kJpegErrArgument;
  if (!Grow(out, out->size + 65536)) return kJpegErrMemory;
  return RewriteRaw(data, size, max_width, max_height, out);
}
