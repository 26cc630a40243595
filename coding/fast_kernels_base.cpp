// The fast passes' kernels at the build's baseline vector width: SSE2 on x86-64; where
// the target has no vectors (32-bit x86 without SSE2) the compiler lowers them to
// plain scalar code, so every build has these.
#include "fast_passes.h"

#define KERNEL_BYTES 16
#include "fast_kernels.inc"

// No lane encoder: with 128-bit vectors (or none) keys with bounds take the serial chain.
const FastKernels FastKernelsBase = {"base", StepPeriod, DecodeSegment, EncodeSegment, ShiftSegment,
                                     0,      nullptr,    nullptr,       nullptr};
