// Registers the test codec, and installs the stand-in JPEG XS engine, when the testing build of the
// library loads; the engine is removed again when it unloads.
#include "framework/factory.h"
#include "tests/framework/test_codec.h"
#include "tests/support/jpegxs_test_engine.h"

namespace {
mvtest::JxsTestEngine g_jpegxs_engine;

__attribute__((constructor)) void RegisterForTests() {
  mvFactoryAddRegistration(RegisterTestCodec);
  kqJpegXsSetEngine(&g_jpegxs_engine);
}

__attribute__((destructor)) void UnregisterForTests() { kqJpegXsSetEngine(nullptr); }
}  // namespace
