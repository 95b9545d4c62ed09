/* A host written in C that sees only the public header and loads the library with dlopen, as hosts do.
 * It loads the testing build of the library (the shipped one plus a test codec).
 *
 *   c_host_test <library> <scratch folder> basic    forwarders, selectors, failures, exceptions
 *   c_host_test <library> <scratch folder> timing   the mean-time line with TimeCodecs = 2
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mirovane/mirovane.h"

static int failures = 0;
#define CHECK(cond)                                                  \
  do {                                                               \
    if (!(cond)) {                                                   \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                    \
    }                                                                \
  } while (0)

#define FCC(a, b, c, d) (((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d))

/* The library's functions, resolved by name. */
static MvCodec* (*p_open)(uint8_t, uint32_t, uint32_t, uint32_t);
static uint32_t (*p_close)(MvCodec*);
static uint32_t (*p_info)(uint32_t, uint32_t, char*, char*, uint32_t*, uint32_t*);
static uint32_t (*p_convert)(MvCodec*, DFRAME*, DFRAME*);
static uint32_t (*p_set_flags)(MvCodec*, uint32_t);
static uint32_t (*p_get_flags)(MvCodec*);
static uint32_t (*p_set_item)(MvCodec*, uint32_t, int64_t);
static uint64_t (*p_get_item)(MvCodec*, uint32_t, int64_t);
static uint32_t (*p_set_cs)(MvCodec*, uint32_t);
static uint32_t (*p_get_cs)(MvCodec*);
static int32_t (*p_can_c)(MvCodec*, uint32_t);
static int32_t (*p_can_d)(MvCodec*, uint32_t);
static uint32_t (*p_modal)(MvCodec*);
static uint32_t (*p_get_pd)(MvCodec*, void*, uint32_t*);
static uint32_t (*p_set_pd)(MvCodec*, void*, uint32_t*);
static uint32_t (*p_get_md)(MvCodec*, void*, uint32_t, uint32_t);
static uint32_t (*p_set_md)(MvCodec*, uint32_t, const void*, uint32_t);
static uint32_t (*p_hevc)(MvCodec*, QLXVIDEO*, QLXVIDEO*);
static const char* (*p_audio)(uint16_t, uint32_t);

static void* Need(void* lib, const char* name) {
  void* f = dlsym(lib, name);
  if (!f) {
    fprintf(stderr, "missing export %s\n", name);
    exit(2);
  }
  return f;
}

static char log_path[4096];

static char* ReadLog(void) {
  FILE* f = fopen(log_path, "rb");
  if (!f) return calloc(1, 1);
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* text = calloc(1, (size_t)n + 1);
  if (fread(text, 1, (size_t)n, f) != (size_t)n) text[0] = 0;
  fclose(f);
  return text;
}

static int Count(const char* text, const char* what) {
  int n = 0;
  for (const char* p = strstr(text, what); p; p = strstr(p + 1, what)) ++n;
  return n;
}

static void ClearLog(void) {
  FILE* f = fopen(log_path, "wb");
  if (f) fclose(f);
}

static uint8_t source_data[64], dest_data[64];

static void Frames(DFRAME* src, DFRAME* dst) {
  memset(src, 0, sizeof *src);
  memset(dst, 0, sizeof *dst);
  for (int i = 0; i < 64; ++i) source_data[i] = (uint8_t)i;
  src->record_size = dst->record_size = sizeof(DFRAME);
  src->buffer = source_data;
  src->buffer_size = src->data_length = 64;
  dst->buffer = dest_data;
  dst->buffer_size = 64;
}

static void Basic(void) {
  /* Every forwarder refuses a null codec with its own result. */
  CHECK(p_close(NULL) == 0xFFFFFFFFu);
  CHECK(p_set_flags(NULL, 1) == 0xFFFFFFFFu);
  CHECK(p_get_flags(NULL) == 0xFFFFFFFFu);
  CHECK(p_set_item(NULL, 2, 1) == 0xFFFFFFFFu);
  CHECK(p_get_item(NULL, 2, 0) == ~(uint64_t)0);
  CHECK(p_set_cs(NULL, 1) == 0);
  CHECK(p_get_cs(NULL) == 0);
  CHECK(p_can_c(NULL, 0) == 0);
  CHECK(p_can_d(NULL, 0) == 0);
  CHECK(p_modal(NULL) == 0xFFFFFFFFu);
  CHECK(p_get_pd(NULL, NULL, NULL) == 0xFFFFFFFFu);
  CHECK(p_set_pd(NULL, NULL, NULL) == 0xFFFFFFFFu);
  CHECK(p_get_md(NULL, NULL, 0, 0) == 0xFFFFFFFFu);
  CHECK(p_set_md(NULL, 0, NULL, 0) == 0xFFFFFFFFu);
  CHECK(p_convert(NULL, NULL, NULL) == 0xFFFFFFFFu);
  CHECK(p_hevc(NULL, NULL, NULL) == 0xFFFFFFFFu);

  /* The type names, odd spellings included, and never null. */
  CHECK(strcmp(p_audio(1, 0x12345678), "PCM") == 0);
  CHECK(strcmp(p_audio(0, 0x736F7774), "PCM-16LE") == 0);
  CHECK(strcmp(p_audio(0, 0x74776F73), "PCM-16BE") == 0);
  CHECK(strcmp(p_audio(0, 0x61616368), "ACC-HE") == 0);
  CHECK(strcmp(p_audio(0, 0x11223344), "") == 0);

  /* The factory lists the test codec. */
  char name[MV_CODEC_NAME_MAX], description[MV_CODEC_DESCRIPTION_MAX];
  uint32_t caps = 0, caps2 = 1;
  CHECK(p_info(0x7FFFFFFFu, 0, name, description, &caps, &caps2) == FCC('t', 'O', 'K', ' '));
  CHECK(strcmp(name, "Test codec") == 0);
  CHECK(caps == 0x10000023u && caps2 == 0);

  /* The first construction wrote "TimeCodecs" back as 0. */
  ClearLog();
  MvCodec* codec = p_open(1, FCC('t', 'O', 'K', ' '), 0, 0x7FFFFFFFu);
  CHECK(codec != NULL);
  CHECK(p_get_item(codec, 0x5E2, 0) == 0x1000) /* direction 1, flags 0: the factory saw 0x1000 */;
  CHECK(p_close(codec) == 0);
  codec = p_open(0, FCC('t', 'O', 'K', ' '), 0x1000, 0x7FFFFFFFu);
  CHECK(p_get_item(codec, 0x5E2, 0) == 0) /* direction 0 clears the compress bit */;
  p_close(codec);

  /* Selector fallback: one retry with the other selector, never a third. */
  ClearLog();
  codec = p_open(0, FCC('t', 'S', 'L', 'A'), 0, 0x7FFFFFFFu);
  CHECK(codec != NULL);
  CHECK(codec && p_get_item(codec, 0x5E1, 0) == 3);
  p_close(codec);
  codec = p_open(0, FCC('t', 'S', 'L', '3'), 0, 3);
  CHECK(codec != NULL);
  CHECK(codec && p_get_item(codec, 0x5E1, 0) == 0x7FFFFFFFu);
  p_close(codec);
  char* text = ReadLog();
  CHECK(Count(text, "TESTCODEC new") == 4);
  free(text);
  ClearLog();
  CHECK(p_open(0, FCC('t', 'N', 'O', 'P'), 0, 5) == NULL);
  text = ReadLog();
  CHECK(Count(text, "TESTCODEC new 5\n") == 1);
  CHECK(Count(text, "TESTCODEC new 2147483647\n") == 1);
  CHECK(Count(text, "TESTCODEC new") == 2);
  free(text);
  /* No format is refused by the whole factory: the driver bridge, asked last, makes an object for any
   * code, whose Open fails without a driver. So a code the test codec refuses is asked for once more,
   * with the other selector, and then given up. */
  ClearLog();
  CHECK(p_open(0, FCC('t', 'R', 'F', 'S'), 0, 5) == NULL);
  text = ReadLog();
  CHECK(Count(text, "TESTCODEC new") == 2);
  free(text);

  /* A failed conversion leaves the destination's data length 0. */
  DFRAME src, dst;
  Frames(&src, &dst);
  codec = p_open(1, FCC('t', 'F', 'A', 'I'), 0, 0x7FFFFFFFu);
  CHECK(p_convert(codec, &src, &dst) != 0);
  CHECK(dst.data_length == 0);
  p_close(codec);

  /* An exception inside a conversion returns all ones and logs the wrapper's message. */
  ClearLog();
  Frames(&src, &dst);
  codec = p_open(1, FCC('t', 'E', 'X', 'C'), 0, 0x7FFFFFFFu);
  CHECK(p_convert(codec, &src, &dst) == 0xFFFFFFFFu);
  CHECK(dst.data_length == 0);
  p_close(codec);
  codec = p_open(1, FCC('t', 'E', 'X', '2'), 0, 0x7FFFFFFFu);
  CHECK(p_convert(codec, &src, &dst) == 0xFFFFFFFFu);
  p_close(codec);
  text = ReadLog();
  CHECK(strstr(text, "ERROR(codecUBase): exception-Mirovane::ConvertSAFE() \n") != NULL);
  CHECK(strstr(text, "ERROR(codecUIF): exception-codecConvert() \n") != NULL);
  free(text);

  /* A successful conversion copies the data and the header block. */
  Frames(&src, &dst);
  src.header.frame_number = 41;
  codec = p_open(1, FCC('t', 'O', 'K', ' '), 0, 0x7FFFFFFFu);
  CHECK(p_convert(codec, &src, &dst) == 0);
  CHECK(dst.data_length == 64 && memcmp(dest_data, source_data, 64) == 0);
  CHECK(dst.header.frame_number == 41);
  p_close(codec);

  /* The testing library's stand-in JPEG XS engine: a UYVY picture through 'jxyl' and back, unchanged. */
  {
    enum { kW = 64, kH = 480, kBytes = kW * kH * 2 };
    static uint8_t picture[kBytes], coded[kBytes * 2], back[kBytes];
    for (int i = 0; i < kBytes; ++i) picture[i] = (uint8_t)(i * 7 + (i >> 9));
    MvCodec* enc = p_open(1, 0x6A78796Cu, 0, 0x7FFFFFFFu);
    MvCodec* dec = p_open(0, 0x6A78796Cu, 0, 0x7FFFFFFFu);
    CHECK(enc != NULL && dec != NULL);
    if (enc && dec) {
      MvCodec* both[2] = {enc, dec};
      for (int k = 0; k < 2; ++k) {
        p_set_item(both[k], 2, kH);
        p_set_item(both[k], 3, kW);
        p_set_item(both[k], 4, 8);
        p_set_cs(both[k], 0x59565955u);
      }
      DFRAME s, c, b;
      memset(&s, 0, sizeof s);
      memset(&c, 0, sizeof c);
      memset(&b, 0, sizeof b);
      s.record_size = c.record_size = b.record_size = sizeof(DFRAME);
      s.buffer = picture;
      s.buffer_size = s.data_length = kBytes;
      c.buffer = coded;
      c.buffer_size = sizeof coded;
      b.buffer = back;
      b.buffer_size = sizeof back;
      CHECK(p_convert(enc, &s, &c) == 0);
      CHECK(p_convert(dec, &c, &b) == 0);
      CHECK(b.data_length == kBytes && memcmp(picture, back, kBytes) == 0);
    }
    p_close(enc);
    p_close(dec);
  }
}

static void Timing(void) {
  ClearLog();
  MvCodec* codec = p_open(0, FCC('t', 'O', 'K', ' '), 0, 0x7FFFFFFFu);
  CHECK(codec != NULL);
  if (!codec) return;
  DFRAME src, dst;
  char expected[64];
  snprintf(expected, sizeof expected, "\nCDCr tOK ->RGBA 0x%08X: ", (unsigned)(uintptr_t)codec);
  for (int i = 1; i <= 94; ++i) {
    Frames(&src, &dst);
    CHECK(p_convert(codec, &src, &dst) == 0);
    char* text = ReadLog();
    int lines = Count(text, expected);
    if (i < 47) CHECK(lines == 0);
    if (i >= 47 && i < 94) CHECK(lines == 1);
    if (i == 94) CHECK(lines == 2);
    if (i == 47) {
      /* "%0.2fms": digits, a point, two digits, "ms". */
      const char* p = strstr(text, expected) + strlen(expected);
      while (*p >= '0' && *p <= '9') ++p;
      CHECK(p[0] == '.' && p[1] >= '0' && p[1] <= '9' && p[2] >= '0' && p[2] <= '9' && p[3] == 'm' && p[4] == 's');
    }
    free(text);
  }
  p_close(codec);
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  snprintf(log_path, sizeof log_path, "%s/log.txt", argv[2]);
  char config_path[4096];
  snprintf(config_path, sizeof config_path, "%s/config.ini", argv[2]);
  setenv("MIROVANE_LOG", log_path, 1);
  setenv("MIROVANE_CONFIG", config_path, 1);
  int timing = strcmp(argv[3], "timing") == 0;
  if (timing) {
    FILE* f = fopen(config_path, "wb");
    fputs("[Sternfield\\Codecs]\nTimeCodecs=dword:00000002\n", f);
    fclose(f);
  } else {
    remove(config_path);
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  p_open = Need(lib, "kqcodecOpen");
  p_close = Need(lib, "kqcodecClose");
  p_info = Need(lib, "codecInfo");
  p_convert = Need(lib, "codecConvert");
  p_set_flags = Need(lib, "codecSetFlags");
  p_get_flags = Need(lib, "codecGetFlags");
  p_set_item = Need(lib, "codecSetItem");
  p_get_item = Need(lib, "codecGetItem");
  p_set_cs = Need(lib, "codecSetColorSpace");
  p_get_cs = Need(lib, "codecGetColorSpace");
  p_can_c = Need(lib, "codecCanCompressColorSpace");
  p_can_d = Need(lib, "codecCanDecompressColorSpace");
  p_modal = Need(lib, "codecDoModalSettings");
  p_get_pd = Need(lib, "codecGetPrivateData");
  p_set_pd = Need(lib, "codecSetPrivateData");
  p_get_md = Need(lib, "codecGetMetaData");
  p_set_md = Need(lib, "codecSetMetaData");
  p_hevc = Need(lib, "codecsetHevcAvcc");
  p_audio = Need(lib, "kqc_AudioTypeString");
  if (timing) {
    Timing();
  } else {
    Basic();
    FILE* f = fopen(config_path, "rb");
    char text[4096] = {0};
    if (f) {
      if (fread(text, 1, sizeof text - 1, f) == 0) text[0] = 0;
      fclose(f);
    }
    CHECK(strstr(text, "TimeCodecs=dword:00000000") != NULL);
  }
  dlclose(lib);
  if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}
