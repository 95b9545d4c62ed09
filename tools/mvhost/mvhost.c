/* mvhost: an example host of libmirovane.so, using only its public C interface.
 *
 *   mvhost version      the library version
 *   mvhost list         the registered codecs
 *   mvhost convert <from> <to> <width> <height> <input file> <output file>
 *                       converts one frame: a compressed <from> decodes into the pixel format <to>, or
 *                       pixels of format <from> encode into the compressed format <to>. A FOURCC is four
 *                       characters read from the first as the most significant byte ("apch", "v210"),
 *                       or a number (0x59565955 for memory-order UYVY, 0 for 32-bit BGRA).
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
  MvCodec* codec = OpenFor(from, to, width, height);
  if (!codec) {
    fprintf(stderr, "mvhost: no codec converts %s to %s\n", argv[2], argv[3]);
    free(input);
    return 1;
  }
  /* Room for any pixel format of the picture and for compressed frames larger than their source. */
  size_t out_capacity = (size_t)width * (size_t)height * 16 + 1048576;
  static DFRAME source, destination;
  memset(&source, 0, sizeof source);
  memset(&destination, 0, sizeof destination);
  uint8_t* output = malloc(out_capacity);
  source.record_size = destination.record_size = sizeof(DFRAME);
  source.fourcc = from;
  source.width = destination.width = width;
  source.height = destination.height = height;
  source.buffer = input;
  source.buffer_size = source.data_length = (uint32_t)in_size;
  destination.fourcc = to;
  destination.buffer = output;
  destination.buffer_size = (uint32_t)out_capacity;
  destination.flags = MV_FRAME_PICTURE_I;
  uint32_t result = output ? codecConvert(codec, &source, &destination) : MV_FAIL;
  int status = 0;
  if (result != 0 || destination.data_length == 0) {
    fprintf(stderr, "mvhost: the conversion failed (0x%08X)\n", result);
    status = 1;
  } else {
    FILE* f = fopen(argv[7], "wb");
    if (!f || fwrite(output, 1, destination.data_length, f) != destination.data_length) {
      fprintf(stderr, "mvhost: cannot write %s\n", argv[7]);
      status = 1;
    }
    if (f) fclose(f);
    if (!status) printf("%s -> %s: %u bytes\n", argv[2], argv[3], destination.data_length);
  }
  kqcodecClose(codec);
  free(output);
  free(input);
  return status;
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
    return ListCodecs();
  }
  fprintf(stderr, "usage: mvhost [version|list|convert|demo]\n");
  return 2;
}
