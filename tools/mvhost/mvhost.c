/* mvhost: an example host of libmirovane.so, using only its public C interface.
 *
 *   mvhost version        the library version
 *   mvhost list           the registered codecs
 *   mvhost demo           (default) the demonstration run
 */
#include <stdio.h>
#include <string.h>

#include "mirovane/mirovane.h"

static void PrintFourcc(uint32_t fcc) {
  char s[5];
  for (int i = 0; i < 4; ++i) {
    unsigned char c = (unsigned char)(fcc >> (24 - 8 * i));
    s[i] = (c >= 32 && c < 127) ? (char)c : '.';
  }
  s[4] = 0;
  printf("%s", s);
}

static int ListCodecs(void) {
  int count = 0;
  /* Selector 0x7FFFFFFF walks every registration entry; an index past the end returns all ones. */
  for (uint32_t index = 0; index < 4096; ++index) {
    char name[MV_CODEC_NAME_MAX] = {0};
    char description[MV_CODEC_DESCRIPTION_MAX] = {0};
    uint32_t caps = 0, caps2 = 0;
    uint32_t fcc = codecInfo(0x7FFFFFFFu, index, name, description, &caps, &caps2);
    if (fcc == 0xFFFFFFFFu) break;
    printf("  ");
    PrintFourcc(fcc);
    printf("  %-24s %s\n", name, description);
    ++count;
  }
  printf("%d codec entr%s\n", count, count == 1 ? "y" : "ies");
  return 0;
}

int main(int argc, char** argv) {
  const char* command = argc > 1 ? argv[1] : "demo";
  if (strcmp(command, "version") == 0) {
    printf("Mirovane %s\n", MIROVANE_VERSION_STRING);
    return 0;
  }
  if (strcmp(command, "list") == 0) return ListCodecs();
  if (strcmp(command, "demo") == 0) {
    printf("Mirovane %s\n", MIROVANE_VERSION_STRING);
    return ListCodecs();
  }
  fprintf(stderr, "usage: mvhost [version|list|demo]\n");
  return 2;
}
