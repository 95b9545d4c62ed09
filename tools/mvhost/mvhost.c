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
#define _GNU_SOURCE /* strcasestr */
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "mirovane/mirovane.h"
#include "mirovane/xcode.h"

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

/* The same code read in memory order, first byte first ("UYVY" for 0x59565955). */
static void MemoryOrderText(uint32_t fcc, char out[5]) {
  for (int i = 0; i < 4; ++i) {
    unsigned char c = (unsigned char)(fcc >> (8 * i));
    out[i] = (c >= 32 && c < 127) ? (char)c : '.';
  }
  out[4] = 0;
}

/* A listed code in its own order: pixel formats of Windows and QuickTime are listed in memory order
 * (UYVY as 0x59565955), the library's compressed formats from the most significant byte ("apch"). The
 * entry's own name or description spells the code, so the reading found there is the one to print;
 * otherwise the most significant byte comes first. */
static void ListedCodeText(uint32_t fcc, const char* name, const char* description, char out[5]) {
  char msb[5], mem[5];
  FourccText(fcc, msb);
  MemoryOrderText(fcc, mem);
  int msb_named = strstr(name, msb) != NULL || strstr(description, msb) != NULL;
  int mem_named = strstr(name, mem) != NULL || strstr(description, mem) != NULL;
  if (!msb_named && !mem_named) { /* names may spell the code in lower case ("uyvy Targa 3000") */
    msb_named = strcasestr(name, msb) != NULL || strcasestr(description, msb) != NULL;
    mem_named = strcasestr(name, mem) != NULL || strcasestr(description, mem) != NULL;
  }
  memcpy(out, mem_named && !msb_named ? mem : msb, 5);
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
    ListedCodeText(fcc, name, description, text);
    printf("  %s  0x%08X  %-28s %s\n", text, (unsigned)fcc, name, description);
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
static uint32_t g_last_convert = 0;
static int LastConvertSucceeded(void) { return g_last_convert == 0; }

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
  g_last_convert = result;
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


/* The demonstration picture: a natural-looking scene (sky, hills, a disc, bars, fine grain) as 32-bit
 * BGRA, the host format every codec here takes. */
static void MakeDemoPicture(uint8_t* bgra, int width, int height) {
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double u = (double)x / width, v = (double)y / height;
      double hill = 0.55 + 0.08 * sin(u * 9.0) + 0.05 * sin(u * 23.0 + 1.0);
      double r, g, b;
      if (v < hill) {
        r = 0.35 + 0.4 * v, g = 0.55 + 0.3 * v, b = 0.95 - 0.2 * v;
      } else {
        double t = 0.5 + 0.5 * sin(u * 80.0 + v * 40.0) * sin(v * 60.0);
        r = 0.25 + 0.2 * t, g = 0.45 + 0.25 * t * (1.0 - v), b = 0.15 + 0.1 * t;
      }
      double dx = u - 0.3, dy = v - 0.35;
      if (dx * dx * 3.2 + dy * dy < 0.015) r = 0.95, g = 0.8 - 2.0 * dy, b = 0.3;
      if (u > 0.7 && u < 0.95 && ((int)(v * 24) & 1)) r = g = b = (int)(u * 40) & 1 ? 0.9 : 0.1;
      noise = noise * 1103515245u + 12345u;
      double grain = ((noise >> 16) & 255) / 255.0 * 0.04 - 0.02;
      double c[3] = {b + grain, g + grain, r + grain};
      uint8_t* p = &bgra[((size_t)y * width + x) * 4];
      for (int i = 0; i < 3; ++i) {
        double t = c[i] < 0 ? 0 : c[i] > 1 ? 1 : c[i];
        p[i] = (uint8_t)(t * 255.0 + 0.5);
      }
      p[3] = 255;
    }
}

static double Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static double PsnrBgra(const uint8_t* a, const uint8_t* b, size_t pixels) {
  double se = 0;
  for (size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) {
      double d = (double)a[4 * i + c] - (double)b[4 * i + c];
      se += d * d;
    }
  if (se == 0) return INFINITY;
  return 10.0 * log10(255.0 * 255.0 * 3.0 * (double)pixels / se);
}

/* Runs `codec` on the frame until a quarter of a second has passed (at least twice); returns conversions
 * per second, or 0 when a conversion fails. An encoder that holds pictures back (long-GOP HEVC) is fed
 * until its first output, which is the one kept in `out` (it opens the stream: later ones need it). */
static double Rate(MvCodec* codec, uint32_t from, uint32_t to, int width, int height, const uint8_t* in,
                   uint32_t in_size, uint8_t* out, size_t capacity, uint32_t* out_size) {
  int count = 0, have_output = 0;
  uint8_t* scratch = NULL;
  uint32_t scratch_size = 0;
  double start = Now(), elapsed = 0;
  do {
    uint8_t* target = have_output && scratch ? scratch : out;
    uint32_t* size = have_output && scratch ? &scratch_size : out_size;
    uint32_t result = RunCodec(codec, from, to, width, height, in, in_size, target, capacity, size);
    /* An encoder that holds its first pictures back succeeds without output. */
    if (result == MV_FAIL && *size == 0 && from == 0 && !have_output && LastConvertSucceeded()) result = 0;
    /* A decoder that holds its pictures back (the MPEG-2 decoder over the media classes) gives the picture
     * when it is drained with an empty source. */
    if (result == MV_FAIL && *size == 0 && from != 0)
      result = RunCodec(codec, from, to, width, height, NULL, 0, target, capacity, size);
    if (result != 0) {
      free(scratch);
      return 0;
    }
    if (!have_output && *out_size > 0) {
      have_output = 1;
      if (from == 0) scratch = (uint8_t*)malloc(capacity);
    }
    ++count;
    elapsed = Now() - start;
  } while (elapsed < 0.25 || count < 2 || (!have_output && count < 400));
  free(scratch);
  if (!have_output || count < 2) return 0;
  return count / elapsed;
}

/* A 4 x 4 RGBA PNG (red rising to the right, green downwards, alpha alternating). */
static const uint8_t kDemoPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x06, 0x00, 0x00, 0x00, 0xA9, 0xF1, 0x9E, 0x7E, 0x00, 0x00, 0x00,
    0x2E, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x1D, 0xCA, 0x41, 0x01, 0xC0, 0x40, 0x10, 0xC2, 0x40, 0xA4, 0x21,
    0x2D, 0xD2, 0x70, 0xB6, 0xCD, 0x95, 0x07, 0xF3, 0x49, 0x12, 0xAE, 0x01, 0x74, 0x9A, 0x14, 0x5A, 0x0E, 0x9D,
    0x1A, 0x58, 0xF0, 0xEF, 0xF6, 0xC2, 0xF8, 0x9D, 0x85, 0x4E, 0x3F, 0xCC, 0x6D, 0x1F, 0xF9, 0x8D, 0xA7, 0x3C,
    0xA0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

/* A 32 x 32 MPEG-2 4:2:2 I picture (FFmpeg's test pattern), for the MPEG-2 codes that only decode here. */
static const uint8_t kDemoMpeg2[] = {
    0x00, 0x00, 0x01, 0xB3, 0x02, 0x00, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18, 0x00, 0x00, 0x01, 0xB5, 0x18, 0x5C,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0F,
    0xFF, 0xF8, 0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF3, 0x40, 0x80, 0x00, 0x00, 0x01, 0x01, 0x23, 0xF9, 0xC2,
    0x30, 0x06, 0x84, 0x20, 0x18, 0x06, 0x13, 0x40, 0xAA, 0x86, 0xA4, 0x95, 0x98, 0x0C, 0xF4, 0x96, 0x94, 0xA7,
    0xE4, 0x21, 0x05, 0x14, 0xE9, 0x4A, 0x78, 0xE4, 0x6F, 0xCD, 0xBD, 0x48, 0x06, 0xA0, 0x0B, 0x80, 0x0C, 0x00,
    0x76, 0x18, 0x50, 0x69, 0x64, 0x21, 0xA8, 0x41, 0x69, 0x0C, 0xD8, 0x96, 0x02, 0x7C, 0x5E, 0x0D, 0x7D, 0xB8,
    0x60, 0x18, 0xC5, 0xE0, 0xD2, 0x58, 0x0F, 0x06, 0x3B, 0x2C, 0xEB, 0x98, 0x01, 0xA9, 0x45, 0xA1, 0x00, 0x0E,
    0x80, 0xA8, 0xD0, 0x1B, 0x06, 0x06, 0x00, 0x1D, 0x94, 0x92, 0x1B, 0x64, 0xA0, 0x84, 0x92, 0x1E, 0x25, 0x06,
    0x25, 0x38, 0x09, 0x0D, 0x37, 0x84, 0x0F, 0xF9, 0xEE, 0xE0, 0x69, 0x41, 0xA0, 0x02, 0x50, 0x03, 0x70, 0x32,
    0xE4, 0x20, 0x43, 0x00, 0x60, 0x03, 0x91, 0x98, 0x95, 0xC3, 0x70, 0x14, 0x01, 0xB7, 0x0D, 0x18, 0x71, 0x28,
    0x0C, 0x81, 0xF0, 0x09, 0x9D, 0x43, 0x60, 0x10, 0x00, 0xC0, 0x84, 0x05, 0x40, 0x1F, 0x01, 0x40, 0x0A, 0xC0,
    0x60, 0x8E, 0x19, 0xC0, 0x76, 0x82, 0x11, 0x2F, 0xF0, 0x3E, 0x94, 0x14, 0x93, 0x39, 0xCC, 0x4B, 0xF7, 0x48,
    0x08, 0x00, 0x62, 0x18, 0x03, 0xA0, 0x13, 0x00, 0xEC, 0x84, 0x35, 0xB1, 0x0C, 0xA2, 0x11, 0x61, 0xB8, 0xF1,
    0xA4, 0xA4, 0x8D, 0xCD, 0xC7, 0xEF, 0xDD, 0xAF, 0x93, 0x01, 0x32, 0x4A, 0xC8, 0xE1, 0x18, 0x02, 0x62, 0x69,
    0x31, 0x4A, 0x02, 0xFC, 0x9A, 0x94, 0xE4, 0x31, 0x8A, 0xE7, 0xDF, 0x40, 0x01, 0xA6, 0x2D, 0x20, 0x0F, 0x80,
    0x61, 0xB2, 0x78, 0x41, 0x60, 0x3A, 0x21, 0xA7, 0x33, 0xB1, 0x58, 0x0A, 0x15, 0xB9, 0x6E, 0x6A, 0xD4, 0x32,
    0xFE, 0x7C, 0x08, 0x40, 0x18, 0x00, 0xFC, 0x07, 0x45, 0x92, 0x80, 0xB9, 0x43, 0x79, 0x45, 0xEE, 0x06, 0x4A,
    0x4A, 0x0B, 0x29, 0x39, 0xD0, 0x5A, 0x12, 0x30, 0xB2, 0x93, 0xB9, 0x89, 0xDB, 0x87, 0x5E, 0x84, 0x01, 0xC8,
    0x03, 0x20, 0x06, 0x59, 0x01, 0x89, 0x01, 0xD9, 0x09, 0x43, 0x46, 0x20, 0x0B, 0x81, 0x5F, 0xFA, 0x4B, 0x66,
    0x42, 0x10, 0x52, 0x46, 0xA7, 0xF1, 0xDB, 0x7F, 0x50, 0x01, 0xA1, 0x40, 0x37, 0x04, 0x1F, 0xE9, 0x02, 0xA5,
    0x8D, 0x01, 0x09, 0x08, 0x9A, 0x18, 0x05, 0x03, 0x00, 0xC9, 0x48, 0x18, 0x00, 0x77, 0xC0, 0xA1, 0x0B, 0x94,
    0x43, 0x01, 0xB2, 0x11, 0xF1, 0xE9, 0x7C, 0x8E, 0x8E, 0x33, 0xF5, 0x21, 0x2A, 0xB5, 0x80, 0x3D, 0x40, 0x18,
    0x04, 0x10, 0x13, 0x26, 0x95, 0x92, 0x03, 0x02, 0x60, 0x60, 0x61, 0x34, 0xA1, 0xA5, 0xA1, 0xF8, 0x0E, 0x80,
    0x6E, 0x42, 0x41, 0x44, 0xC0, 0x32, 0x84, 0xFE, 0x77, 0x6D, 0xC6, 0xF6, 0xDC, 0x93, 0xEF, 0xD2, 0x00, 0x40,
    0x00, 0xA0, 0x0A, 0x01, 0x42, 0x18, 0x0D, 0x8A, 0x21, 0x0C, 0x2F, 0x17, 0xF3, 0x3A, 0x9D, 0x87, 0x88, 0x27,
    0x5F, 0x36, 0x05, 0x08, 0x61, 0x84, 0x20, 0x07, 0x20, 0x30, 0x00, 0x7A, 0x8E, 0xC1, 0xA4, 0xC2, 0x61, 0x64,
    0xA0, 0xD1, 0xC8, 0xE5, 0x06, 0xEE, 0xA1, 0x09, 0xF8, 0x3E, 0xF9, 0x70, 0xC2, 0xF0, 0x01, 0xC8, 0xC5, 0x0C,
    0x25, 0x01, 0x82, 0x50, 0x23, 0x7F, 0xD8, 0x01, 0x96, 0x0C, 0x61, 0xA0, 0x8F, 0xFF, 0xA1, 0x0E, 0x3D, 0x77,
    0xA9, 0x91, 0xC6, 0x93, 0x3A, 0xDC, 0x68, 0x19, 0x1A, 0xC0, 0x24, 0xC0, 0x31, 0x48, 0x68, 0xD1, 0x80, 0x8E,
    0x00, 0x6B, 0x60, 0xE8, 0x00, 0x00, 0x01, 0x02, 0x23, 0xF9, 0x78, 0x09, 0x81, 0x0C, 0x03, 0x4A, 0x0F, 0x04,
    0xBF, 0xFD, 0xF6, 0x80, 0x2A, 0x07, 0x83, 0xC8, 0x96, 0x70, 0x13, 0x02, 0x18, 0x06, 0x94, 0x1E, 0x09, 0x7F,
    0xFB, 0xED, 0x00, 0x54, 0x0F, 0x07, 0x91, 0x2F, 0x29, 0x00, 0x13, 0xA4, 0x11, 0xFF, 0xF5, 0x37, 0x70, 0x02,
    0x86, 0x04, 0x10, 0x18, 0x0C, 0x56, 0x01, 0xC1, 0x30, 0x12, 0xC0, 0x0C, 0x32, 0x10, 0x08, 0x7F, 0xF6, 0x58,
    0x23, 0xFF, 0xEA, 0x64, 0x00, 0xA0, 0x10, 0xC0, 0x60, 0x30, 0x05, 0x44, 0xC0, 0x4B, 0x00, 0x30, 0xCB, 0xE0,
    0x93, 0x40, 0x71, 0xC3, 0x88, 0xF7, 0x50, 0x0A, 0x81, 0xE0, 0xF2, 0x25, 0xCB, 0x26, 0x80, 0xE3, 0x87, 0x11,
    0xEE, 0xA0, 0x15, 0x03, 0xC1, 0xE4, 0x4B, 0xEA, 0x00, 0xA7, 0xEE, 0x7F, 0x3F, 0x91, 0xAE, 0x22, 0x60, 0x21,
    0xFF, 0x99, 0x30, 0xE2, 0x42, 0x40, 0x06, 0x89, 0x98, 0x14, 0x22, 0xF2, 0x34, 0x13, 0x01, 0x0F, 0xFC, 0x89,
    0x80, 0x2A, 0xE0, 0x03, 0x44, 0xC0,
};

/* Decodes the built-in MPEG-2 picture as a stream of consecutive frames, drains the decoder, and returns
 * the pictures per second that came out (0 when none did). */
static double RateMpeg2Decode(MvCodec* codec, uint8_t* out, size_t capacity, uint32_t* out_size) {
  static DFRAME source, destination;
  codecSetItem(codec, MV_ITEM_WIDTH, 32);
  codecSetItem(codec, MV_ITEM_HEIGHT, 32);
  codecSetColorSpace(codec, 0x32767579u);
  int pictures = 0;
  uint32_t number = 0;
  double start = Now(), elapsed = 0;
  do {
    for (int flush = 0; flush < 2; ++flush) {
      memset(&source, 0, sizeof source);
      memset(&destination, 0, sizeof destination);
      source.record_size = destination.record_size = sizeof(DFRAME);
      source.buffer = flush ? NULL : (uint8_t*)kDemoMpeg2;
      source.buffer_size = source.data_length = flush ? 0 : (uint32_t)sizeof kDemoMpeg2;
      source.flags = MV_FRAME_PICTURE_I;
      source.header.frame_number = number++;
      destination.buffer = out;
      destination.buffer_size = (uint32_t)capacity;
      if (codecConvert(codec, &source, &destination) == 0 && destination.data_length) {
        *out_size = destination.data_length;
        ++pictures;
      }
    }
    elapsed = Now() - start;
  } while (elapsed < 0.25 || pictures < 2);
  return pictures / elapsed;
}

/* The Bayer codec's listed formats develop camera frames and write none: a row each develops a frame made
 * here from the demo picture. 'AB12': an ARRI file (its 4096-byte header as private data, GRBG 12-bit
 * samples packed as ARRI stores them); 'AH12': a dual-link HD-SDI frame carrying a GBRG 12-bit mosaic. */
static void Put32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
}

static uint16_t MosaicSample(const uint8_t* bgra, int w, int x, int y, int gbrg) {
  /* GRBG: row 0 G R, row 1 B G; GBRG: row 0 G B, row 1 R G. */
  int green = ((x + y) & 1) == 0;
  int red_row = gbrg ? (y & 1) : !(y & 1);
  int channel = green ? 1 : red_row ? 2 : 0;
  uint8_t v = bgra[((size_t)y * w + x) * 4 + channel];
  return (uint16_t)(v << 4 | v >> 4);
}

static uint32_t Carry9(uint32_t p) { return p | ((~p >> 8 & 1u) << 9); }

static int DemoBayer(uint32_t fourcc, const char* code, const char* name) {
  const int arri = fourcc == 0x32314241u; /* "AB12" */
  const int w = 2880, h = arri ? 1620 : 2160;
  uint8_t* picture = malloc((size_t)w * h * 4);
  uint8_t* back = malloc((size_t)w * h * 4);
  const size_t frame_bytes = arri ? (size_t)w * h * 3 / 2 : 0xADC000u;
  uint8_t* frame = calloc(1, frame_bytes);
  uint8_t header[4096] = {0};
  int failed = 1;
  MvCodec* dec = NULL;
  if (!picture || !back || !frame) goto done;
  MakeDemoPicture(picture, w, h);
  if (arri) {
    for (size_t i = 0; i < (size_t)w * h; i += 8) {
      uint32_t s[8];
      for (int k = 0; k < 8; ++k) s[k] = MosaicSample(picture, w, (int)((i + k) % w), (int)((i + k) / w), 0);
      uint8_t* o = frame + i / 8 * 12;
      /* Stream order swaps each pair of samples; 12-bit values most significant first in 32-bit words. */
      Put32(o, s[1] << 20 | s[0] << 8 | s[3] >> 4);
      Put32(o + 4, (s[3] & 15) << 28 | s[2] << 16 | s[5] << 4 | s[4] >> 8);
      Put32(o + 8, (s[4] & 255) << 24 | s[7] << 12 | s[6]);
    }
    memcpy(header, "ARRI", 4);
    Put32(header + 20, (uint32_t)w);
    Put32(header + 24, (uint32_t)h);
  } else {
    /* Link A carries the even mosaic rows, link B the odd ones; 9 bits of payload per 10-bit code. */
    const size_t offsets[2] = {0x28000, 0x596000};
    for (int y = 0; y < h; ++y) {
      uint8_t* line = frame + offsets[y & 1] + (size_t)(y / 2) * 5120;
      for (int g = 0; g < 320; ++g) {
        uint32_t v[12];
        for (int t = 0; t < 3; ++t) {
          uint32_t a = MosaicSample(picture, w, g * 9 + t * 3, y, 1), b = MosaicSample(picture, w, g * 9 + t * 3 + 1, y, 1),
                   c = MosaicSample(picture, w, g * 9 + t * 3 + 2, y, 1);
          v[4 * t] = a >> 3, v[4 * t + 1] = (a & 7) << 6 | b >> 6, v[4 * t + 2] = (b & 63) << 3 | c >> 9;
          v[4 * t + 3] = c & 511;
        }
        for (int k = 0; k < 4; ++k)
          Put32(line + g * 16 + 4 * k, Carry9(v[3 * k]) | Carry9(v[3 * k + 1]) << 10 | Carry9(v[3 * k + 2]) << 20);
      }
    }
  }
  dec = kqcodecOpen(0, fourcc, 0, MV_SELECT_ANY);
  if (!dec) goto done;
  codecSetItem(dec, MV_ITEM_WIDTH, w);
  codecSetItem(dec, MV_ITEM_HEIGHT, h);
  codecSetItem(dec, MV_ITEM_BIT_DEPTH, 12);
  if (arri) {
    uint32_t size = sizeof header;
    codecSetPrivateData(dec, header, &size);
  }
  uint32_t n = 0;
  double fps = Rate(dec, fourcc, 0, w, h, frame, (uint32_t)frame_bytes, back, (size_t)w * h * 4, &n);
  if (fps > 0 && n == (uint32_t)(w * h * 4)) {
    char label[MV_CODEC_NAME_MAX + 24];
    snprintf(label, sizeof label, "%s (%d x %d)", name, w, h);
    printf("  %-4s  %-28s %10u %10.2f %12s %12.0f   (developed, no encoder)\n", code, label, (unsigned)frame_bytes,
           PsnrBgra(picture, back, (size_t)w * h), "-", fps);
    failed = 0;
  }
done:
  if (failed) printf("  %-4s  %-28s   failed\n", code, name);
  kqcodecClose(dec);
  free(picture);
  free(back);
  free(frame);
  return failed;
}

/* Every codec the factory lists (and JPEG and ProRes 4444 XQ, which it opens without listing) compresses the
 * picture from BGRA and decompresses it back: one table row each. A codec that only decompresses (PNG, the
 * listed MPEG-2 I-frame codes) decodes a built-in frame instead; one that only compresses (MPEG-2) shows
 * its encoding. */
static int DemoTable(void) {
  enum { kW = 1280, kH = 720, kBigW = 1920, kBigH = 1080 };
  const size_t picture_bytes = (size_t)kBigW * kBigH * 4, capacity = (size_t)kBigW * kBigH * 16 + 1048576;
  uint8_t* picture = malloc(picture_bytes);
  uint8_t* coded = malloc(capacity);
  uint8_t* back = malloc(capacity);
  if (!picture || !coded || !back) return 1;
  MakeDemoPicture(picture, kW, kH);
  uint32_t fourccs[256];
  char names[256][MV_CODEC_NAME_MAX];
  int count = 0;
  for (uint32_t i = 0; count < 254; ++i) { /* two places stay for JPEG and ProRes 4444 XQ */
    uint32_t caps, caps2;
    uint32_t f = codecInfo(MV_SELECT_ANY, i, names[count], NULL, &caps, &caps2);
    if (f == MV_FAIL) break;
    fourccs[count++] = f;
  }
  /* The JPEG codec lists its formats by capture card (codecInfo modes 2 to 5), not here: its single images. */
  fourccs[count] = 0x6A706567u; /* "jpeg" */
  snprintf(names[count], MV_CODEC_NAME_MAX, "JPEG single image");
  ++count;
  fourccs[count] = 0x61703478u; /* "ap4x" */
  snprintf(names[count], MV_CODEC_NAME_MAX, "ProRes 4444 XQ");
  ++count;
  printf("\nEvery codec on a %d x %d picture, from 32-bit BGRA and back:\n", kW, kH);
  printf("  %-4s  %-28s %10s %10s %12s %12s\n", "code", "codec", "bytes", "PSNR dB", "encode fps", "decode fps");
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    char code[5];
    ListedCodeText(fourccs[i], names[i], "", code);
    if (fourccs[i] == 0x32314241u || fourccs[i] == 0x32314841u) { /* "AB12", "AH12" */
      failures += DemoBayer(fourccs[i], code, names[i]);
      continue;
    }
    if (strstr(names[i], " NVENC") != NULL) {
      /* The GPU encoder's entries: shown with the classes that serve their codes when no GPU is present. */
      printf("  %-4s  %-28s   (the NVIDIA GPU encoder: needs NVIDIA's driver and a device)\n", code, names[i]);
      continue;
    }
    MvCodec* enc = kqcodecOpen(1, fourccs[i], 0, MV_SELECT_ANY);
    MvCodec* dec = kqcodecOpen(0, fourccs[i], 0, MV_SELECT_ANY);
    if (dec && !enc && fourccs[i] == 0x706E6720u) { /* "png ": decoding only */
      codecSetItem(dec, MV_ITEM_WIDTH, 4);
      codecSetItem(dec, MV_ITEM_HEIGHT, 4);
      codecSetColorSpace(dec, 0);
      uint32_t n = 0;
      double fps = Rate(dec, fourccs[i], 0, 4, 4, kDemoPng, sizeof kDemoPng, back, capacity, &n);
      printf("  %-4s  %-28s %10u %10s %12s %12.0f   (a built-in 4 x 4 PNG)\n", code, names[i], n, "-", "-", fps);
      if (fps == 0) ++failures;
      kqcodecClose(dec);
      continue;
    }
    if (dec && !enc && (fourccs[i] == 0x3130676Du || fourccs[i] == 0x5047504Du || fourccs[i] == 0x4947504Du)) {
      /* The MPEG-2 class over the media classes decodes here; these codes are encoded elsewhere. */
      uint32_t n = 0;
      double fps = RateMpeg2Decode(dec, back, capacity, &n);
      printf("  %-4s  %-28s %10u %10s %12s %12.0f   (a built-in 32 x 32 MPEG-2 I picture into 'yuv2')\n", code,
             names[i], n, "-", "-", fps);
      if (fps == 0) ++failures;
      kqcodecClose(dec);
      continue;
    }
    if (enc && !dec) { /* compression only (the MPEG-2 encoder): at the raster the codec takes */
      codecSetItem(enc, MV_ITEM_WIDTH, kW);
      codecSetItem(enc, MV_ITEM_HEIGHT, kH);
      codecSetColorSpace(enc, 0);
      int cw = (int)codecGetItem(enc, MV_ITEM_WIDTH, 0), ch = (int)codecGetItem(enc, MV_ITEM_HEIGHT, 0);
      if (cw <= 0 || ch <= 0 || (size_t)cw * ch > (size_t)kBigW * kBigH) cw = kW, ch = kH;
      MakeDemoPicture(picture, cw, ch);
      uint32_t n = 0;
      double fps = Rate(enc, 0, fourccs[i], cw, ch, picture, (uint32_t)((size_t)cw * ch * 4), coded, capacity, &n);
      char label[MV_CODEC_NAME_MAX + 24];
      snprintf(label, sizeof label, "%s (%d x %d)", names[i], cw, ch);
      /* The 10-bit x264 class ('a264') is set up but does not convert frames yet. */
      const int not_converting_yet = fourccs[i] == 0x61323634u;
      if (fps == 0 && not_converting_yet) {
        printf("  %-4s  %-28s   compression only, not converting yet\n", code, names[i]);
      } else {
        printf("  %-4s  %-28s %10u %10s %12.0f %12s   (compression only)\n", code, label, n, "-", fps, "-");
        if (fps == 0) ++failures;
      }
      kqcodecClose(enc);
      continue;
    }
    if (!dec && fourccs[i] != 0x6A706567u && fourccs[i] != 0x61703478u) {
      /* Listed formats with no round trip to show: served only through an installed compression driver
       * (none is installed by default), or listed by a class that does not create them (the x264 class lists
       * AVC-Intra 100 codes). */
      printf("  %-4s  %-28s   (not opened here: a driver's format, or one its class does not create)\n", code,
             names[i]);
      kqcodecClose(enc);
      continue;
    }
    if (!enc || !dec) {
      printf("  %-4s  %-28s   cannot be opened both ways\n", code, names[i]);
      ++failures;
      kqcodecClose(enc);
      kqcodecClose(dec);
      continue;
    }
    if (fourccs[i] == 0x6A707863u) { /* "jpxc": JPEG XS coding needs an engine this build does not have */
      printf("  %-4s  %-28s   (needs a JPEG XS engine, not in this build)\n", code, names[i]);
      kqcodecClose(enc);
      kqcodecClose(dec);
      continue;
    }
    /* The demo's size, or the raster a codec keeps for itself (DV's standard definition); a codec that
     * refuses the demo's size (1080-line DNxHD) runs at 1920 x 1080. */
    int w = kW, h = kH;
    uint32_t coded_size = 0, back_size = 0;
    double enc_fps = 0, dec_fps = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt == 1) {
        kqcodecClose(enc);
        kqcodecClose(dec);
        enc = kqcodecOpen(1, fourccs[i], 0, MV_SELECT_ANY);
        dec = kqcodecOpen(0, fourccs[i], 0, MV_SELECT_ANY);
        if (!enc || !dec) break;
        w = kBigW, h = kBigH;
      }
      MvCodec* sides[2] = {enc, dec};
      for (int k = 0; k < 2; ++k) {
        codecSetItem(sides[k], MV_ITEM_WIDTH, w);
        codecSetItem(sides[k], MV_ITEM_HEIGHT, h);
        codecSetColorSpace(sides[k], 0);
      }
      if (attempt == 0) {
        int cw = (int)codecGetItem(enc, MV_ITEM_WIDTH, 0), ch = (int)codecGetItem(enc, MV_ITEM_HEIGHT, 0);
        if (cw > 0 && ch > 0 && (size_t)cw * ch <= (size_t)kW * kH) w = cw, h = ch;
        for (int k = 0; k < 2; ++k) {
          codecSetItem(sides[k], MV_ITEM_WIDTH, w);
          codecSetItem(sides[k], MV_ITEM_HEIGHT, h);
        }
      }
      MakeDemoPicture(picture, w, h);
      enc_fps = Rate(enc, 0, fourccs[i], w, h, picture, (uint32_t)((size_t)w * h * 4), coded, capacity, &coded_size);
      if (enc_fps > 0) {
        /* An encoder that publishes a decoder configuration record (hvcC) hands it to the decoder, as a host
         * passes a sample description. */
        QLXVIDEO record;
        /* Cleared first: a codec without a record answers 0 and writes nothing, and the last row's record
         * must not pass for this one's. */
        memset(&record, 0, sizeof record);
        uint32_t record_size = sizeof record;
        if (codecGetPrivateData(enc, &record, &record_size) == 0 && (record.flags & 0x0F000000u) == 0x02000000u)
          codecSetPrivateData(dec, &record, &record_size);
      }
      dec_fps = enc_fps > 0 ? Rate(dec, fourccs[i], 0, w, h, coded, coded_size, back, capacity, &back_size) : 0;
      if (enc_fps > 0) break;
    }
    char label[MV_CODEC_NAME_MAX + 24];
    if (w != kW || h != kH)
      snprintf(label, sizeof label, "%s (%d x %d)", names[i], w, h);
    else
      snprintf(label, sizeof label, "%s", names[i]);
    if (enc_fps > 0 && dec_fps == 0 && fourccs[i] == 0x68766341u) {
      /* 'hvcA' frames carry 4-byte lengths and their sets in the hvcC record, which the FFmpeg decoder
       * class does not read for this code: shown as compressed only. */
      printf("  %-4s  %-28s %10u   (compressed; this code's decoder takes no configuration record)\n", code, label,
             coded_size);
    } else if (enc_fps == 0 && fourccs[i] == 0x61323634u) {
      /* The 10-bit x264 class ('a264') is set up but does not convert frames yet. */
      printf("  %-4s  %-28s   compression not converting yet\n", code, names[i]);
    } else if (enc_fps == 0 || dec_fps == 0 || back_size < (size_t)w * 4 || back_size % ((size_t)w * 4) != 0 ||
               back_size > (size_t)w * h * 4) {
      printf("  %-4s  %-28s   failed\n", code, label);
      ++failures;
    } else {
      /* A decoder may give fewer lines than were coded (IMX's 512 lines come back as the 508 of the picture
       * area): compared with the source's lines where they match best. */
      const int rows = (int)(back_size / ((size_t)w * 4));
      double psnr = PsnrBgra(picture, back, (size_t)w * rows);
      for (int skip = -8; rows != h && skip <= h - rows + 8; ++skip) {
        /* source line skip + k against decoded line k, over the lines both have */
        const int first = skip < 0 ? -skip : 0, last = rows < h - skip ? rows : h - skip;
        if (last - first < rows / 2) continue;
        const double p = PsnrBgra(picture + (size_t)(skip + first) * w * 4, back + (size_t)first * w * 4,
                                  (size_t)w * (last - first));
        if (p > psnr) psnr = p;
      }
      if (rows != h) snprintf(label, sizeof label, "%s (%d x %d, %d back)", names[i], w, h, rows);
      if (isinf(psnr))
        printf("  %-4s  %-28s %10u %10s %12.0f %12.0f\n", code, label, coded_size, "lossless", enc_fps, dec_fps);
      else
        printf("  %-4s  %-28s %10u %10.2f %12.0f %12.0f\n", code, label, coded_size, psnr, enc_fps, dec_fps);
    }
    kqcodecClose(enc);
    kqcodecClose(dec);
  }
  free(picture);
  free(coded);
  free(back);
  return failures ? 1 : 0;
}

/* One transcode step of `context` from `in` (in_size bytes) into `out`; the bytes written, 0 on failure. */
static uint32_t XcodeStep(XCODE* context, const uint8_t* in, uint32_t in_size, uint8_t* out, size_t capacity) {
  static DFRAME src, dst;
  memset(&src, 0, sizeof src);
  memset(&dst, 0, sizeof dst);
  src.record_size = dst.record_size = sizeof(DFRAME);
  src.buffer = (uint8_t*)in;
  src.buffer_size = src.data_length = in_size;
  dst.buffer = out;
  dst.buffer_size = (uint32_t)capacity;
  DFRAME* s = &src;
  DFRAME* d = &dst;
  return xcodeConvert(context, &s, &d) == 0 ? dst.data_length : 0;
}

static QLXVIDEO XcodeRecord(uint32_t fourcc, int width, int height, uint16_t bits) {
  QLXVIDEO r;
  memset(&r, 0, sizeof r);
  r.header_size = 40;
  r.width = width;
  r.height = height;
  r.planes = 1;
  r.bit_count = bits;
  r.fourcc = r.fourcc2 = fourcc;
  return r;
}

/* The demo picture, as '2vuy' (BT.709, video range), through the transcoder: '2vuy' to 'apch', then 'apch'
 * to 'v210', each step by xcodeConvert on its own context. */
static int DemoTranscode(void) {
  enum { kW = 1920, kH = 1080 };
  const uint32_t fourccs[3] = {0x32767579u, 0x61706368u, 0x76323130u};
  const uint16_t bits[3] = {16, 24, 20};
  const size_t capacity = (size_t)kW * kH * 8 + 1048576;
  uint8_t* buffers[2] = {malloc(capacity), malloc(capacity)};
  uint8_t* picture = malloc((size_t)kW * kH * 4);
  if (!buffers[0] || !buffers[1] || !picture) return 1;
  MakeDemoPicture(picture, kW, kH);
  for (size_t i = 0; i < (size_t)kW * kH; i += 2) { /* pixel pairs: Cb Y0 Cr Y1 */
    const uint8_t* p = picture + 4 * i;
    double y[2], cb = 0, cr = 0;
    for (int k = 0; k < 2; ++k) {
      const double b = p[4 * k], g = p[4 * k + 1], r = p[4 * k + 2];
      y[k] = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      cb += (b - y[k]) / 1.8556 / 2;
      cr += (r - y[k]) / 1.5748 / 2;
    }
    uint8_t* q = buffers[0] + 2 * i;
    q[0] = (uint8_t)lround(128 + cb * 224 / 255);
    q[1] = (uint8_t)lround(16 + y[0] * 219 / 255);
    q[2] = (uint8_t)lround(128 + cr * 224 / 255);
    q[3] = (uint8_t)lround(16 + y[1] * 219 / 255);
  }
  uint32_t size = (uint32_t)((size_t)kW * kH * 2);
  printf("\nThe transcoder on a %d x %d picture (xcodeConvert, one context a step):\n", kW, kH);
  int failures = 0;
  for (int step = 0; step < 2 && size; ++step) {
    QLXVIDEO s = XcodeRecord(fourccs[step], kW, kH, bits[step]);
    QLXVIDEO d = XcodeRecord(fourccs[step + 1], kW, kH, bits[step + 1]);
    XCODE* context = xcodeOpenFlags(&s, &d, 0);
    char from[5], to[5];
    FourccText(fourccs[step], from);
    FourccText(fourccs[step + 1], to);
    uint32_t n = 0;
    int count = 0;
    double start = Now(), elapsed = 0;
    if (context) {
      do {
        n = XcodeStep(context, buffers[step & 1], size, buffers[(step + 1) & 1], capacity);
        ++count;
        elapsed = Now() - start;
      } while (n && (elapsed < 0.25 || count < 2));
      xcodeClose(context);
    }
    if (n)
      printf("  %-4s -> %-4s %10u bytes %8.0f fps\n", from, to, n, count / elapsed);
    else
      printf("  %-4s -> %-4s   %s\n", from, to, context ? "failed" : "refused");
    if (!n) ++failures;
    size = n;
  }
  free(buffers[0]);
  free(buffers[1]);
  free(picture);
  return failures ? 1 : 0;
}

int main(int argc, char** argv) {
  const char* command = argc > 1 ? argv[1] : "demo";
  /* The codecs' debug texts stay quiet unless the user asks for them (MIROVANE_LOG). */
  setenv("MIROVANE_LOG", "off", 0);
  if (strcmp(command, "version") == 0) {
    printf("Mirovane %s\n", MIROVANE_VERSION_STRING);
    return 0;
  }
  if (strcmp(command, "list") == 0) return ListCodecs();
  if (strcmp(command, "convert") == 0) return Convert(argc, argv);
  if (strcmp(command, "transcode") == 0) return DemoTranscode();
  if (strcmp(command, "demo") == 0) {
    printf("Mirovane %s\n", MIROVANE_VERSION_STRING);
    int status = ListCodecs();
    if (!status) status = DemoTable();
    const int transcode = DemoTranscode();
    return status ? status : transcode;
  }
  fprintf(stderr, "usage: mvhost [version|list|convert|transcode|demo]\n");
  return 2;
}
