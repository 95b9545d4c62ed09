/*
 * Resolves the packetiser's entry points into one process-wide table. BindOnce runs under a once
 * flag, and g_bound is set only after every lookup has succeeded, so a caller gets either a
 * complete table or null, and a failed attempt is not repeated.
 */
#include "platform/ambrin/ambrin.h"

#include <mutex>

#include "platform/log.h"
#include "platform/os_module.h"

namespace {

AmbrinApi g_api;
const AmbrinApi* g_bound = nullptr;
std::once_flag g_once;

template <typename F>
bool Bind(KQHandle module, const char* name, F* slot) {
  *slot = reinterpret_cast<F>(kqOSGetProcAddress(module, name));
  if (!*slot) ErrOut("\nAmbrin: the packetiser has no entry %s", name);
  return *slot != nullptr;
}

void BindOnce() {
  KQHandle module = kqOSLoadLibrary("libambrin.so", 0);
  if (!module) {
    ErrOut("\nAmbrin: no Dolby Vision packetiser (libambrin.so) is installed");
    return;
  }
  AmbrinApi a{};
  // The results are combined with &= instead of &&, so a failed lookup does not stop the later
  // ones and each missing entry gets its own log line.
  bool ok = Bind(module, "Ambrin_export_create", &a.export_create);
  ok &= Bind(module, "Ambrin_export_init", &a.export_init);
  ok &= Bind(module, "Ambrin_export_destroy", &a.export_destroy);
  ok &= Bind(module, "Ambrin_export_analyze", &a.export_analyze);
  ok &= Bind(module, "Ambrin_export_push_au", &a.export_push_au);
  ok &= Bind(module, "Ambrin_image_create", &a.image_create);
  ok &= Bind(module, "Ambrin_image_destroy", &a.image_destroy);
  ok &= Bind(module, "Ambrin_image_get_num_bytes", &a.image_get_num_bytes);
  ok &= Bind(module, "Ambrin_image_get_data", &a.image_get_data);
  ok &= Bind(module, "Ambrin_image_set_pts", &a.image_set_pts);
  ok &= Bind(module, "Ambrin_image_set_dts", &a.image_set_dts);
  if (!ok) {
    // The lookups went into the local table, so unloading here leaves no stale pointers in g_api.
    kqOSFreeLibrary(module);
    return;
  }
  // Kept loaded for the life of the process: exporters may call back from threads of their own.
  g_api = a;
  g_bound = &g_api;
}

}  // namespace

const AmbrinApi* AmbrinBind() {
  std::call_once(g_once, BindOnce);
  return g_bound;
}
