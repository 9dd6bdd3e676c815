// Trajectories of moves from random effects, speeds, start and target
// positions and object sizes: every move arrives exactly at its target
// within a bound of steps that follows from its distance and speed, and
// no step overflows.
#include <cstdint>
#include <cstdlib>

#include "display/moveobject/move_record.h"
#include "display/fuzz/fuzz_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlFuzzBytes r{{data, size}};
    vlMove m{};
    m.fx = int32_t(r.Byte() % 9);
    // Bounces and smooth-outs end with steps of one pixel over up to a few
    // speeds of distance: extreme coordinates go with the other effects
    // and with large speeds, so that every input stays fast.
    const bool slowEnd = m.fx >= MOVEFX_BOUNCE && m.fx <= MOVEFX_DAMPED;
    const bool wide = !slowEnd && (r.Byte() & 1);
    const uint32_t word = uint32_t(r.Word());
    m.baseStep = wide ? int32_t((1u << 22) + word % (0x7FFFFFFFu - (1u << 22))) : int32_t(1 + word % 1024);
    auto coordinate = [&]() { return wide ? r.Word() : int32_t(r.Byte() % 600) - 300; };
    m.x = coordinate();
    m.y = coordinate();
    m.x2 = coordinate();
    m.y2 = coordinate();
    // A move that starts on its target never steps.
    if (m.x == m.x2 && m.y == m.y2) return 0;
    m.width = int32_t(r.Byte() % 64) + 1;
    m.height = int32_t(r.Byte() % 64) + 1;
    PrepareMoveSteps(&m, int32_t(r.Byte()) * 8);
    const int64_t dx = std::llabs(int64_t(m.x2) - m.x), dy = std::llabs(int64_t(m.y2) - m.y);
    const int64_t speed = wide ? (1 << 22) : 1;
    const int64_t limit = (dx + dy) / speed + 12 * int64_t(wide ? 1 : m.baseStep) + 1000;
    int32_t finished = 0;
    int64_t steps = 0;
    while (!finished && steps < limit) {
        AdvanceMove(&m, &finished);
        steps++;
    }
    if (!finished || m.x != m.x2 || m.y != m.y2) std::abort();
    return 0;
}
