// The trajectory of a move: steps per axis, the movement effects' phases
// and wave tables. Distances and step counts are computed in 64 bits and
// positions saturate, so extreme coordinates and speeds cannot overflow.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "display/moveobject/move_record.h"

namespace {

int32_t Sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

int32_t SignOf(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

bool IsSine(const vlMove *m) {
    return (m->fx == MOVEFX_SINE || m->fx == MOVEFX_BIGSINE) && (m->direction == 2 || m->direction == 6);
}

bool IsCurve(const vlMove *m) {
    // A vertical move has no curve: the curve's period is the horizontal distance.
    return (m->fx == MOVEFX_LOWERCURVE || m->fx == MOVEFX_UPPERCURVE) && m->direction != 0 && m->direction != 4 &&
           m->wave[0] != 0.0;
}

bool Vertical(const vlMove *m) { return m->direction == 0 || m->direction == 4; }

// One axis towards `limit` by `step`, stopping at it: the new position.
int32_t Towards(int32_t position, int64_t limit, int64_t step) {
    if (position < limit) return Sat(position + step > limit ? limit : position + step);
    if (position > limit) return Sat(position - step < limit ? limit : position - step);
    return position;
}

// The bounce limits in units of the base step, from the target, for the
// phases 1 to 8 (phases 6 and 8 go back to the target).
constexpr int32_t kBounceUnits[9] = {0, 16, -8, 4, -2, 1, 0, 8, 0};

}  // namespace

void PrepareMoveSteps(vlMove *m, int32_t targetHeight) {
    const int64_t dx = int64_t(m->x2) - m->x, dy = int64_t(m->y2) - m->y;
    const int32_t sx = SignOf(dx), sy = SignOf(dy);
    static const int32_t kDirections[3][3] = {{7, 0, 1}, {6, 0, 2}, {5, 4, 3}};  // [sy + 1][sx + 1]
    m->direction = kDirections[sy + 1][sx + 1];
    // A step beyond the whole distance moves no farther. Kept within it, a
    // bouncing or damped move at a huge speed does not overshoot by billions
    // of pixels and then settle back a pixel a frame (which never ended).
    const int64_t distance = std::max<int64_t>({Abs64(dx), Abs64(dy), 10});
    if (m->baseStep > distance) m->baseStep = static_cast<int32_t>(distance);
    const int64_t speed = m->baseStep > 0 ? m->baseStep : 1;
    m->xStep = m->yStep = 0;
    m->remainder = m->remainderCount = 0;
    if (dy == 0) {
        m->xStep = Sat(speed);
    } else if (dx == 0) {
        m->yStep = Sat(speed);
    } else if (m->width > m->height) {
        const int64_t n = (Abs64(dx) + speed - 1) / speed;
        m->xStep = Sat(speed);
        m->yStep = Sat(Abs64(dy) / n);
        m->remainder = Sat(Abs64(dy) % n);
    } else {
        const int64_t n = (Abs64(dy) + speed - 1) / speed;
        m->yStep = Sat(speed);
        m->xStep = Sat(Abs64(dx) / n);
        m->remainder = Sat(Abs64(dx) % n);
        // The overshoots of such a move are measured in its x step.
        m->baseStep = m->xStep;
    }
    if (m->baseStep < 1) m->baseStep = 1;
    m->phase = 0;
    m->waveIndex = 0;
    for (double &w : m->wave) w = 0.0;
    if (IsSine(m)) {
        const double amplitude = m->fx == MOVEFX_SINE ? 50.0 : targetHeight / 2.0;
        for (int32_t k = 0; k < kMoveWaveEntries; k++) m->wave[k] = m->y + amplitude * std::sin(0.08 * (k + 1));
        m->waveStep = Sat(speed / 4);
        if (m->waveStep < 1) m->waveStep = 1;
        const int64_t n = (Abs64(dx) + speed - 1) / speed;
        m->waveIndex = int32_t((kMoveWaveEntries - (int64_t(m->waveStep) * n) % kMoveWaveEntries) % kMoveWaveEntries);
    } else if ((m->fx == MOVEFX_LOWERCURVE || m->fx == MOVEFX_UPPERCURVE) && dx != 0) {
        m->wave[0] = M_PI / double(Abs64(dx));
    }
    const int64_t xs = m->xStep, ys = m->yStep;
    m->xSlowDistance = Sat(6 * xs);
    m->ySlowDistance = Sat(6 * ys);
    m->xSlowAmount = Sat((xs + 5) / 10);
    m->ySlowAmount = Sat((ys + 5) / 10);
    if (m->xSlowAmount < 1) m->xSlowAmount = 1;
    if (m->ySlowAmount < 1) m->ySlowAmount = 1;
}

void AdvanceMove(vlMove *m, int32_t *finished) {
    *finished = 0;
    const int32_t dirX = m->direction == 1 || m->direction == 2 || m->direction == 3   ? 1
                         : m->direction == 5 || m->direction == 6 || m->direction == 7 ? -1
                                                                                        : 0;
    const int32_t dirY = m->direction == 3 || m->direction == 4 || m->direction == 5   ? 1
                         : m->direction == 7 || m->direction == 0 || m->direction == 1 ? -1
                                                                                        : 0;
    if (m->phase == 9) {
        m->y = m->y2;
        *finished = 1;
        return;
    }
    if (m->phase == 0) {
        if (m->fx == MOVEFX_SMOOTHOUT) {
            if (dirX && Abs64(int64_t(m->x2) - m->x) <= m->xSlowDistance && m->xStep > 1)
                m->xStep = m->xStep - m->xSlowAmount < 1 ? 1 : m->xStep - m->xSlowAmount;
            if (dirY && Abs64(int64_t(m->y2) - m->y) <= m->ySlowDistance && m->yStep > 1)
                m->yStep = m->yStep - m->ySlowAmount < 1 ? 1 : m->yStep - m->ySlowAmount;
        }
        // The minor axis takes one remainder pixel per step while any are left.
        int64_t extraX = 0, extraY = 0;
        if (m->remainderCount < m->remainder) {
            if (m->width > m->height && dirY) extraY = 1;
            else if (dirX) extraX = 1;
            m->remainderCount++;
        }
        if (dirX) m->x = Towards(m->x, m->x2, int64_t(m->xStep) + extraX);
        if (IsSine(m)) {
            m->y = Sat(int64_t(std::trunc(m->wave[m->waveIndex])));
            m->waveIndex += m->waveStep;
            while (m->waveIndex > kMoveWaveEntries - 1) m->waveIndex -= kMoveWaveEntries;
        } else if (IsCurve(m)) {
            m->waveIndex = Sat(int64_t(m->waveIndex) + m->xStep);
            const double offset = std::trunc(std::sin((double(m->waveIndex) + 1.0) * m->wave[0]) * 150.0);
            m->y = Sat(m->fx == MOVEFX_LOWERCURVE ? int64_t(m->y2) + int64_t(offset) : int64_t(m->y2) - int64_t(offset));
        } else if (dirY) {
            m->y = Towards(m->y, m->y2, int64_t(m->yStep) + extraY);
        }
        if (IsCurve(m)) {
            if (m->x == m->x2) {
                m->y = m->y2;
                *finished = 1;
            }
            return;
        }
        if (IsSine(m)) {
            if (m->x == m->x2) m->phase = 9;
            return;
        }
        if (m->x != m->x2 || m->y != m->y2) return;
        if (m->fx == MOVEFX_BOUNCE) {
            m->phase = 1;
        } else if (m->fx == MOVEFX_DAMPED) {
            m->phase = 7;
            const int32_t s = Vertical(m) ? m->yStep : m->xStep;
            const int32_t next = s - s / 4;
            (Vertical(m) ? m->yStep : m->xStep) = next < 1 ? 1 : next;
        } else {
            *finished = 1;
        }
        return;
    }
    // Bounce phases: every moving axis with the common step (the y step of
    // a vertical move, else the x step) towards the phase's limit.
    int32_t &step = Vertical(m) ? m->yStep : m->xStep;
    if (step < 1) step = 1;
    const int64_t units = int64_t(kBounceUnits[m->phase]) * m->baseStep;
    const int64_t limitX = int64_t(m->x2) + dirX * units, limitY = int64_t(m->y2) + dirY * units;
    if (dirX) m->x = Towards(m->x, limitX, step);
    if (dirY) m->y = Towards(m->y, limitY, step);
    const bool reached = (!dirX || m->x == Sat(limitX)) && (!dirY || m->y == Sat(limitY));
    if (!reached) return;
    switch (m->phase) {
    case 1:
    case 2:
    case 3:
    case 4: step -= step / 2; m->phase++; break;
    case 5: step = 1; m->phase = 6; break;
    case 7: step -= step / 2; m->phase = 8; break;
    default:
        m->x = m->x2;
        m->y = m->y2;
        *finished = 1;
        break;
    }
    if (step < 1) step = 1;
}
