// Whether a kernel may take its AVX2 path in this run: the processor has
// AVX2 and the environment variable VL_NO_SIMD is unset, empty or "0".
// Each caller asks once and keeps the answer.
#pragma once

#include <cstdlib>
#include <cstring>

inline bool Avx2PathAllowed() {
    const char *env = std::getenv("VL_NO_SIMD");
    if (env != nullptr && *env != '\0' && std::strcmp(env, "0") != 0) return false;
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
