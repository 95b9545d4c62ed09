// Registers the test codec, and installs the stand-in JPEG XS engine, when the testing build of the
// library loads.
#include "framework/factory.h"
#include "tests/framework/test_codec.h"
#include "tests/support/jpegxs_test_engine.h"

namespace {
__attribute__((constructor)) void RegisterForTests() {
  mvFactoryAddRegistration(RegisterTestCodec);
  static mvtest::JxsTestEngine* engine = new mvtest::JxsTestEngine;  // lives as long as the library
  kqJpegXsSetEngine(engine);
}
}  // namespace
