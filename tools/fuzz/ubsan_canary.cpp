// A fuzz target with a deliberate signed overflow on every input whose first
// byte is 2 or more (its seed is one). The sanitizer builds must stop on the
// report: ctest expects this target's run to fail, so a build whose
// sanitizers only print and go on fails this test.
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    int32_t sum = INT32_MAX - 1;
    sum += data[0];  // overflows for a first byte of 2 or more
    asm volatile("" : : "r"(sum));  // the sum is used
    return 0;
}
