// The builds without 256-bit kernels (no x86, or a compiler that cannot build them):
// the baseline kernels serve every processor.
#include "fast_passes.h"

const FastKernels* Avx2Kernels() { return nullptr; }
