// Clearing the upper halves of the vector registers: a thread whose upper halves were left in
// use has them free again afterwards, as the processor itself reports (XGETBV with ECX = 1
// tells which register states are in use).
#include "core/VectorState.h"

#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>

namespace {

constexpr unsigned UpperHalvesInUse = 1u << 2; // the AVX state

bool canTell() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(0xD, 1, &a, &b, &c, &d)) return false;
    __builtin_cpu_init();
    return (a & (1u << 2)) != 0 && __builtin_cpu_supports("avx");
}

unsigned inUse() {
    unsigned a = 0, d = 0;
    asm volatile("xgetbv" : "=a"(a), "=d"(d) : "c"(1));
    return a;
}

// Leaves ymm0's upper half all ones, as the library code that set this off does.
void dirtyUpperHalves() {
    asm volatile("vpcmpeqd %%ymm0, %%ymm0, %%ymm0" ::: "xmm0");
}

// The test's own clearing, to see that this processor reports clean halves as such (some may
// report them in use regardless).
void clearHere() {
    asm volatile("vzeroupper" ::: "memory");
}

} // namespace

TEST(VectorState, UpperHalvesAreFreeAfterClearing) {
    if (!canTell()) GTEST_SKIP() << "this processor cannot say which register states are in use";
    clearHere();
    if ((inUse() & UpperHalvesInUse) != 0)
        GTEST_SKIP() << "this processor reports the upper halves in use even when they are clear";
    dirtyUpperHalves();
    ASSERT_NE(inUse() & UpperHalvesInUse, 0u) << "the upper halves should be in use now";
    core::clearUpperVectorState();
    EXPECT_EQ(inUse() & UpperHalvesInUse, 0u);
    // Clearing clean registers is harmless.
    core::clearUpperVectorState();
    EXPECT_EQ(inUse() & UpperHalvesInUse, 0u);
}

#endif
