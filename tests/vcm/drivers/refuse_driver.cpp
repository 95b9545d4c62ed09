// A driver that opens and describes itself but refuses every format.
#include "tests/vcm/drivers/driver_common.h"

VCM_DRIVER_EXPORT intptr_t DriverProc(uintptr_t, void*, uint32_t message, intptr_t p1, intptr_t p2) {
  switch (message) {
    case kDrvLoad: case kDrvEnable: case kDrvDisable: case kDrvFree: case kDrvClose: case kDrvOpen: return 1;
    case kIcmGetInfo: return FillDriverInfo(p1, p2, VcmFourcc("RFSE"), 0, "Refuse", "Refuses every format");
    default: return kIcErrBadFormat;
  }
}
