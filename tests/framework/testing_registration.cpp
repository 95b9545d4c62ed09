// Registers the test codec when the testing build of the library loads.
#include "framework/factory.h"
#include "tests/framework/test_codec.h"

namespace {
__attribute__((constructor)) void RegisterForTests() { mvFactoryAddRegistration(RegisterTestCodec); }
}  // namespace
