// ffnvcodec's loader with its library opening routed through our module loader (so the driver is found as
// every module is) and its messages going to the caller's error text. Every file of this layer that needs
// the loader's function tables includes this header, never the loader directly.
#pragma once
#include "platform/kq_types.h"
#include "platform/os_module.h"

void NvLoaderLog(void* ctx, const char* format, const char* what);

#define FFNV_LIB_HANDLE KQHandle
#define FFNV_LOAD_FUNC(path) kqOSLoadLibrary((path), 0)
#define FFNV_SYM_FUNC(lib, sym) kqOSGetProcAddress((lib), (sym))
#define FFNV_FREE_FUNC(lib) kqOSFreeLibrary(lib)
#define FFNV_LOG_FUNC(logctx, msg, ...) NvLoaderLog((logctx), (msg), __VA_ARGS__)
#define FFNV_DEBUG_LOG_FUNC(logctx, msg, ...)
#include <ffnvcodec/dynlink_loader.h>
