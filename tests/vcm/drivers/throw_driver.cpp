// A driver whose format query fails by throwing (as a crashing driver would), after offering a format.
#include <stdexcept>

#include "tests/vcm/drivers/driver_common.h"

VCM_DRIVER_EXPORT intptr_t DriverProc(uintptr_t, void*, uint32_t message, intptr_t p1, intptr_t p2) {
  switch (message) {
    case kDrvLoad: case kDrvEnable: case kDrvDisable: case kDrvFree: case kDrvClose: case kDrvOpen: return 1;
    case kIcmGetInfo: return FillDriverInfo(p1, p2, VcmFourcc("THRW"), 0, "Throw", "Fails in the query");
    case kIcmCompressGetFormat: {
      auto* out = reinterpret_cast<VcmBitmapHeader*>(p2);
      if (!out) return sizeof(VcmBitmapHeader);
      *out = *reinterpret_cast<const VcmBitmapHeader*>(p1);
      out->compression = VcmFourcc("THRW");
      return kIcErrOk;
    }
    case kIcmCompressQuery: throw std::runtime_error("driver fault in the query");
    default: return kIcErrUnsupported;
  }
}
