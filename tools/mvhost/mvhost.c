/* mvhost: an example host of libmirovane.so, using only its public C interface.
 *
 *   mvhost version      the library version
 *   mvhost list         the registered codecs
 *   mvhost convert <from> <to> <width> <height> <input file> <output file>
 *                       converts one frame: a compressed <from> decodes into the pixel format <to>, or
 *                       pixels of format <from> encode into the compressed format <to>; between two
 *                       uncompressed formats it decodes <from> into a host format both sides take (v210,
 *                       8-bit 4:2:2 or 32-bit BGRA) and encodes that into <to>. A FOURCC is four
 *                       characters read from the first as the most significant byte ("apch", "v210"),
 *                       "m:" and four characters in memory order ("m:UYVY" = 0x59565955), or a number
 *                       (0x59565955 for memory-order UYVY, 0 for 32-bit BGRA).
 *   mvhost demo         (default) the demonstration run
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mirovane/mirovane.h"

static void FourccText(uint32_t fcc, char out[5]) {
  for (int i = 0; i < 4; ++i) {
    unsigned char c = (unsigned char)(fcc >> (24 - 8 * i));
    out[i] = (c >= 32 && c < 127) ? (char)c : '.';
  }
  out[4] = 0;
}

static int ParseFourcc(const char* text, uint32_t* fcc) {
  if (strlen(text) == 6 && text[0] == 'm' && text[1] == ':') {
    *fcc = (uint32_t)(unsigned char)text[2] | ((uint32_t)(unsigned char)text[3] << 8) |
           ((uint32_t)(unsigned char)text[4] << 16) | ((uint32_t)(unsigned char)text[5] << 24);
    return 1;
  }
  if (strlen(text) == 4 && !(text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))) {
    *fcc = ((uint32_t)(unsigned char)text[0] << 24) | ((uint32_t)(unsigned char)text[1] << 16) |
           ((uint32_t)(unsigned char)text[2] << 8) | (uint32_t)(unsigned char)text[3];
    return 1;
  }
  char* end = NULL;
  errno = 0;
  unsigned long v = strtoul(text, &end, 0);
  if (errno || !end || *end || v > 0xFFFFFFFFul) return 0;
  *fcc = (uint32_t)v;
  return 1;
}

static int ListCodecs(void) {
  int count = 0;
  for (uint32_t index = 0; index < 4096; ++index) {
    char name[MV_CODEC_NAME_MAX] = {0};
    char description[MV_CODEC_DESCRIPTION_MAX] = {0};
    uint32_t caps = 0, caps2 = 0;
    uint32_t fcc = codecInfo(MV_SELECT_ANY, index, name, description, &caps, &caps2);
    if (fcc == MV_FAIL) break;
    char text[5];
    FourccText(fcc, text);
    printf("  %s  %-24s %s\n", text, name, description);
    ++count;
  }
  printf("%d codec entr%s\n", count, count == 1 ? "y" : "ies");
  return 0;
}

static uint8_t* ReadWholeFile(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  if (fseek(f, 0, SEEK_END) != 0) {
    fclose(f);
    return NULL;
  }
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  uint8_t* data = n > 0 ? malloc((size_t)n) : NULL;
  if (data && fread(data, 1, (size_t)n, f) != (size_t)n) {
    free(data);
    data = NULL;
  }
  fclose(f);
  *size = data ? (size_t)n : 0;
  return data;
}

/* Opens the codec that serves a conversion from `from` to `to`: a decompressor of `from` delivering `to`,
 * or else a compressor of `to` taking `from`. */
static MvCodec* OpenFor(uint32_t from, uint32_t to, int width, int height) {
  MvCodec* codec = kqcodecOpen(0, from, 0, MV_SELECT_ANY);
  uint32_t host = to;
  if (!codec) {
    codec = kqcodecOpen(1, to, 0, MV_SELECT_ANY);
    host = from;
  }
  if (!codec) return NULL;
  codecSetItem(codec, MV_ITEM_WIDTH, width);
  codecSetItem(codec, MV_ITEM_HEIGHT, height);
  codecSetColorSpace(codec, host);
  return codec;
}

/* One conversion through a codec into a fresh buffer of `capacity` bytes; returns 0 and the data. */
static uint32_t RunCodec(MvCodec* codec, uint32_t from, uint32_t to, int width, int height, const uint8_t* data,
                         uint32_t size, uint8_t* out, size_t capacity, uint32_t* out_size) {
  static DFRAME source, destination;
  memset(&source, 0, sizeof source);
  memset(&destination, 0, sizeof destination);
  source.record_size = destination.record_size = sizeof(DFRAME);
  source.fourcc = from;
  source.width = destination.width = width;
  source.height = destination.height = height;
  source.buffer = (uint8_t*)data;
  source.buffer_size = source.data_length = size;
  destination.fourcc = to;
  destination.buffer = out;
  destination.buffer_size = (uint32_t)capacity;
  destination.flags = MV_FRAME_PICTURE_I;
  uint32_t result = codecConvert(codec, &source, &destination);
  *out_size = destination.data_length;
  return result != 0 ? result : (destination.data_length ? 0 : MV_FAIL);
}

/* The host formats a pair of uncompressed formats can meet in, deepest first: v210, 8-bit 4:2:2, BGRA. */
static const uint32_t kHostFormats[] = {0x76323130u, 0x32767579u, 0};

/* A decoder of `from` (direction 0) or an encoder of `to` (direction 1) set to the host format, or null when
 * it does not take that host format. */
static MvCodec* OpenSide(uint8_t direction, uint32_t fourcc, uint32_t host, int width, int height) {
  MvCodec* codec = kqcodecOpen(direction, fourcc, 0, MV_SELECT_ANY);
  if (!codec) return NULL;
  codecSetItem(codec, MV_ITEM_WIDTH, width);
  codecSetItem(codec, MV_ITEM_HEIGHT, height);
  if (codecSetColorSpace(codec, host) != host) {
    kqcodecClose(codec);
    return NULL;
  }
  return codec;
}

static int Convert(int argc, char** argv) {
  uint32_t from, to;
  if (argc != 8 || !ParseFourcc(argv[2], &from) || !ParseFourcc(argv[3], &to)) {
    fprintf(stderr, "usage: mvhost convert <from> <to> <width> <height> <input file> <output file>\n");
    return 2;
  }
  int width = atoi(argv[4]), height = atoi(argv[5]);
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
    fprintf(stderr, "mvhost: bad picture size\n");
    return 2;
  }
  size_t in_size = 0;
  uint8_t* input = ReadWholeFile(argv[6], &in_size);
  if (!input || in_size > 0xFFFFFFFFu) {
    fprintf(stderr, "mvhost: cannot read %s\n", argv[6]);
    free(input);
    return 1;
  }
  /* Room for any pixel format of the picture and for compressed frames larger than their source. */
  size_t out_capacity = (size_t)width * (size_t)height * 16 + 1048576;
  uint8_t* output = malloc(out_capacity);
  uint8_t* middle = malloc(out_capacity);
  uint32_t out_size = 0, result = MV_FAIL;
  int served = 0;
  /* Uncompressed to uncompressed: decode into a host format, encode from it (a side that is already the
   * host format needs no codec). */
  for (size_t i = 0; output && middle && !served && i < sizeof kHostFormats / sizeof kHostFormats[0]; ++i) {
    uint32_t host = kHostFormats[i];
    MvCodec* decoder = from == host ? NULL : OpenSide(0, from, host, width, height);
    MvCodec* encoder = to == host ? NULL : OpenSide(1, to, host, width, height);
    if ((from == host || decoder) && (to == host || encoder) && !(from == host && to == host)) {
      served = 1;
      const uint8_t* data = input;
      uint32_t size = (uint32_t)in_size;
      result = 0;
      if (decoder) {
        result = RunCodec(decoder, from, host, width, height, data, size, encoder ? middle : output, out_capacity,
                          &out_size);
        data = middle;
        size = out_size;
      }
      if (result == 0 && encoder) result = RunCodec(encoder, host, to, width, height, data, size, output, out_capacity, &out_size);
    }
    if (decoder) kqcodecClose(decoder);
    if (encoder) kqcodecClose(encoder);
  }
  if (!served && output) {
    MvCodec* codec = OpenFor(from, to, width, height);
    if (codec) {
      served = 1;
      result = RunCodec(codec, from, to, width, height, input, (uint32_t)in_size, output, out_capacity, &out_size);
      kqcodecClose(codec);
    }
  }
  int status = 0;
  if (!served) {
    fprintf(stderr, "mvhost: no codec converts %s to %s\n", argv[2], argv[3]);
    status = 1;
  } else if (result != 0) {
    fprintf(stderr, "mvhost: the conversion failed (0x%08X)\n", result);
    status = 1;
  } else {
    FILE* f = fopen(argv[7], "wb");
    if (!f || fwrite(output, 1, out_size, f) != out_size) {
      fprintf(stderr, "mvhost: cannot write %s\n", argv[7]);
      status = 1;
    }
    if (f) fclose(f);
    if (!status) printf("%s -> %s: %u bytes\n", argv[2], argv[3], out_size);
  }
  free(middle);
  free(output);
  free(input);
  return status;
}

/* A 4 x 4 RGBA PNG (red rising to the right, green downwards, alpha alternating). */
static const uint8_t kDemoPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x06, 0x00, 0x00, 0x00, 0xA9, 0xF1, 0x9E, 0x7E, 0x00, 0x00, 0x00,
    0x2E, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x1D, 0xCA, 0x41, 0x01, 0xC0, 0x40, 0x10, 0xC2, 0x40, 0xA4, 0x21,
    0x2D, 0xD2, 0x70, 0xB6, 0xCD, 0x95, 0x07, 0xF3, 0x49, 0x12, 0xAE, 0x01, 0x74, 0x9A, 0x14, 0x5A, 0x0E, 0x9D,
    0x1A, 0x58, 0xF0, 0xEF, 0xF6, 0xC2, 0xF8, 0x9D, 0x85, 0x4E, 0x3F, 0xCC, 0x6D, 0x1F, 0xF9, 0x8D, 0xA7, 0x3C,
    0xA0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

/* One step of the demonstration chain: the codec that turns `from` into `to` (a decoder of `from` set to the
 * host format `to`, or an encoder of `to` fed `from`). */
static uint32_t DemoStep(uint8_t compress, uint32_t codec_fourcc, uint32_t host, int width, int height,
                         const uint8_t* in, uint32_t in_size, uint8_t* out, size_t capacity, uint32_t* out_size) {
  MvCodec* codec = kqcodecOpen(compress, codec_fourcc, 0, MV_SELECT_ANY);
  if (!codec) return MV_FAIL;
  codecSetItem(codec, MV_ITEM_WIDTH, width);
  codecSetItem(codec, MV_ITEM_HEIGHT, height);
  codecSetColorSpace(codec, host);
  uint32_t r = RunCodec(codec, compress ? host : codec_fourcc, compress ? codec_fourcc : host, width, height, in,
                        in_size, out, capacity, out_size);
  kqcodecClose(codec);
  return r;
}

/* The uncompressed codecs on a small picture: 32-bit BGRA through UYVY, v210, 48-bit RGB and a stereo frame
 * back to BGRA, and a PNG decoded. */
static int DemoUncompressed(void) {
  enum { kW = 96, kH = 54 };
  static uint8_t picture[kW * kH * 4], a[kW * kH * 16], b[kW * kH * 16];
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &picture[(y * kW + x) * 4];
      p[0] = (uint8_t)(x * 255 / (kW - 1)), p[1] = (uint8_t)(y * 255 / (kH - 1)), p[2] = (uint8_t)((x + y) * 255 / (kW + kH - 2)), p[3] = 255;
    }
  struct Step {
    const char* what;
    uint8_t compress;
    uint32_t fourcc, host;
  };
  /* Each pair encodes BGRA (host 0) or 8-bit 4:2:2 and decodes back. */
  const struct Step chain[] = {
      {"BGRA -> UYVY", 1, 0x59565955u, 0},         {"UYVY -> v210", 1, 0x30313276u, 0x32767579u},
      {"v210 -> BGRA", 0, 0x30313276u, 0},         {"BGRA -> RG48", 1, 0x52473438u, 0},
      {"RG48 -> BGRA", 0, 0x52473438u, 0},         {"BGRA -> 3D 8-bit stereo", 1, 0x33643038u, 0},
      {"3D 8-bit stereo -> BGRA (left view)", 0, 0x33643038u, 0},
  };
  const uint8_t* in = picture;
  uint32_t in_size = sizeof picture, out_size = 0;
  uint8_t* buffers[2] = {a, b};
  printf("\nUncompressed codecs on a %d x %d picture:\n", kW, kH);
  for (size_t i = 0; i < sizeof chain / sizeof chain[0]; ++i) {
    uint8_t* out = buffers[i % 2];
    uint32_t r = DemoStep(chain[i].compress, chain[i].fourcc, chain[i].host, kW, kH, in, in_size, out, sizeof a, &out_size);
    if (r != 0) {
      printf("  %-38s failed (0x%08X)\n", chain[i].what, r);
      return 1;
    }
    printf("  %-38s %6u bytes\n", chain[i].what, out_size);
    in = out;
    in_size = out_size;
  }
  int worst = 0;
  for (size_t i = 0; i < sizeof picture; ++i) {
    int d = abs((int)in[i] - (int)picture[i]);
    if (d > worst) worst = d;
  }
  printf("  back in BGRA: largest difference from the original %d codes\n", worst);
  uint32_t r = DemoStep(0, 0x706E6720u, 0, 4, 4, kDemoPng, sizeof kDemoPng, a, sizeof a, &out_size);
  if (r != 0) {
    printf("  PNG decode failed (%u)\n", r);
    return 1;
  }
  printf("  PNG 4 x 4 -> BGRA                      %6u bytes; last pixel B %u G %u R %u A %u\n", out_size, a[60], a[61],
         a[62], a[63]);
  return 0;
}

int main(int argc, char** argv) {
  const char* command = argc > 1 ? argv[1] : "demo";
  if (strcmp(command, "version") == 0) {
    printf("Mirovane %s\n", MIROVANE_VERSION_STRING);
    return 0;
  }
  if (strcmp(command, "list") == 0) return ListCodecs();
  if (strcmp(command, "convert") == 0) return Convert(argc, argv);
  if (strcmp(command, "demo") == 0) {
    printf("Mirovane %s\n", MIROVANE_VERSION_STRING);
    int status = ListCodecs();
    return status ? status : DemoUncompressed();
  }
  fprintf(stderr, "usage: mvhost [version|list|convert|demo]\n");
  return 2;
}
