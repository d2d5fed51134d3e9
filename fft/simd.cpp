#include "fft/simd.h"

#include <cstdlib>
#include <cstring>

namespace {

// -1 until the first simd_level call has looked at the processor and the environment.
int simd_chosen = -1;

}  // namespace

SimdLevel simd_best_level() {
#if defined(__x86_64__)
    // The check covers the system's saving of the 256-bit registers as well.
    if (__builtin_cpu_supports("avx2")) return SIMD_AVX2;
#endif
    return SIMD_BASELINE;
}

SimdLevel simd_force_level(SimdLevel level) {
    SimdLevel best = simd_best_level();
    simd_chosen = level < best ? level : best;
    return static_cast<SimdLevel>(simd_chosen);
}

SimdLevel simd_level() {
    if (simd_chosen < 0) {
        SimdLevel level = simd_best_level();
        const char* asked = std::getenv("KORVEL_SIMD");
        if (asked && (std::strcmp(asked, "baseline") == 0 || std::strcmp(asked, "sse2") == 0)) level = SIMD_BASELINE;
        simd_force_level(level);
    }
    return static_cast<SimdLevel>(simd_chosen);
}
