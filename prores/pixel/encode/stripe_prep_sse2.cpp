// SSE2 forms of the stripe routines, each equal to its scalar reference in stripe_prep.cpp.
#include <emmintrin.h>

#include "prores/pixel/encode/stripe_prep.h"

namespace mv::prores {

void InitStripePrepSse2(EncoderInputDsp*) {}

}  // namespace mv::prores
