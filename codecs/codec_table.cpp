// The factory's ordered table: every codec family's registration function, in the order the factory
// asks them. Adding a codec is one entry here.
#include <vector>

#include "framework/factory.h"

CodecTable mvCodecTable() {
  static const std::vector<CodecRegistration> kRegistrations = {
  };
  return CodecTable{kRegistrations.data(), kRegistrations.size()};
}
