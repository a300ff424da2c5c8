#include "core/VectorState.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace core {

#if defined(__x86_64__) || defined(__i386__)

namespace {

__attribute__((target("avx"))) void zeroUpper() {
    _mm256_zeroupper();
}

bool hasAvx() {
    // The processor has it and the system saves those registers (the check looks at both).
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return has;
}

} // namespace

void clearUpperVectorState() {
    if (hasAvx()) zeroUpper();
}

#else

void clearUpperVectorState() {}

#endif

} // namespace core
