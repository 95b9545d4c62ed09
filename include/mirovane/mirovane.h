/* Mirovane: the public C interface of libmirovane.so. Usable from C and C++. */
#ifndef MIROVANE_MIROVANE_H
#define MIROVANE_MIROVANE_H

#include <stdint.h>

#define MIROVANE_VERSION_MAJOR 0
#define MIROVANE_VERSION_MINOR 1
#define MIROVANE_VERSION_PATCH 0
#define MIROVANE_VERSION_STRING "0.1.0"

#if defined(MIROVANE_BUILDING_LIBRARY)
#define MV_EXPORT __attribute__((visibility("default")))
#else
#define MV_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the name and description buffers that codecInfo and instCodec fill (terminator included). */
#define MV_CODEC_NAME_MAX 64
#define MV_CODEC_DESCRIPTION_MAX 256

struct CCodec;
typedef struct CCodec MvCodec;

MV_EXPORT uint32_t instCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                             uint32_t* caps2, MvCodec** out, uint32_t fourcc, uint32_t flags);
MV_EXPORT uint32_t codecInfo(uint32_t mode, uint32_t index, char* name, char* description, uint32_t* caps,
                             uint32_t* caps2);

#ifdef __cplusplus
}
#endif

#endif
