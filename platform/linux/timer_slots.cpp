#include "platform/linux/timer_slots.h"

#include <atomic>
#include <new>

#include "platform/linux/memory.h"

namespace {

constexpr uint32_t kChunkSize = 256;
constexpr uint32_t kMaxChunks = 256; // up to 65535 timers at once

struct Slot {
    std::atomic<uint32_t> generation; // 0 while free
    std::atomic<uint32_t> pending;    // generation of the expiry not yet taken, or 0
    vlTimerNode *node;                // main thread only
    uint32_t nextFree;                // free-list link (index), main thread only
};

struct Chunk {
    Slot slots[kChunkSize];
};

static_assert(std::atomic<uint32_t>::is_always_lock_free, "signal handlers need lock-free atomics");
static_assert(std::atomic<Chunk *>::is_always_lock_free, "signal handlers need lock-free atomics");

// Chunks are published once and never freed: a handler may look at them
// at any time.
std::atomic<Chunk *> gChunks[kMaxChunks];
// Main thread only.
uint32_t gSlotCount = 1; // index 0 is never handed out
// Free slots are reused oldest first, so a signal that was already being
// handled when its timer was removed is long over before the slot returns.
uint32_t gFreeHead = 0; // 0: no free slot
uint32_t gFreeTail = 0;
uint32_t gLastGeneration = 0;

Slot *SlotAt(uint32_t index)
{
    if (index == 0 || index >= kChunkSize * kMaxChunks)
        return nullptr;
    Chunk *c = gChunks[index / kChunkSize].load(std::memory_order_acquire);
    return c ? &c->slots[index % kChunkSize] : nullptr;
}

uint32_t TokenIndex(uint64_t token)
{
    return static_cast<uint32_t>(token & 0xFFFFFFFFu);
}

uint32_t TokenGeneration(uint64_t token)
{
    return static_cast<uint32_t>(token >> 32);
}

uint32_t NextGeneration()
{
    if (++gLastGeneration == 0)
        gLastGeneration = 1;
    return gLastGeneration;
}

} // namespace

uint64_t AcquireTimerSlot(vlTimerNode *node)
{
    uint32_t index = gFreeHead;
    Slot *slot = nullptr;
    if (index != 0) {
        slot = SlotAt(index);
        gFreeHead = slot->nextFree;
        if (gFreeHead == 0)
            gFreeTail = 0;
    } else {
        if (gSlotCount >= kChunkSize * kMaxChunks)
            return 0;
        index = gSlotCount;
        uint32_t ci = index / kChunkSize;
        if (!gChunks[ci].load(std::memory_order_relaxed)) {
            void *mem = AllocMemory(sizeof(Chunk), 1);
            if (!mem)
                return 0;
            gChunks[ci].store(new (mem) Chunk(), std::memory_order_release);
        }
        gSlotCount++;
        slot = SlotAt(index);
    }
    uint32_t gen = NextGeneration();
    slot->node = node;
    slot->nextFree = 0;
    slot->pending.store(0);
    slot->generation.store(gen);
    return (static_cast<uint64_t>(gen) << 32) | index;
}

void ReleaseTimerSlot(uint64_t token)
{
    Slot *slot = SlotAt(TokenIndex(token));
    if (!slot || slot->generation.load() != TokenGeneration(token))
        return;
    slot->generation.store(0);
    slot->pending.store(0);
    slot->node = nullptr;
    slot->nextFree = 0;
    if (gFreeTail != 0)
        SlotAt(gFreeTail)->nextFree = TokenIndex(token);
    else
        gFreeHead = TokenIndex(token);
    gFreeTail = TokenIndex(token);
}

bool MarkTimerSlotPending(uint64_t token)
{
    Slot *slot = SlotAt(TokenIndex(token));
    uint32_t gen = TokenGeneration(token);
    if (!slot || gen == 0 || slot->generation.load() != gen)
        return false;
    // Storing the generation (not just 1) keeps a late mark of a removed
    // timer from hiding the first expiry of the slot's next owner.
    return slot->pending.exchange(gen) != gen;
}

vlTimerNode *TakePendingTimer(uint64_t token)
{
    Slot *slot = SlotAt(TokenIndex(token));
    uint32_t gen = TokenGeneration(token);
    if (!slot || gen == 0)
        return nullptr;
    uint32_t expected = gen;
    if (!slot->pending.compare_exchange_strong(expected, 0))
        return nullptr;
    if (slot->generation.load() != gen)
        return nullptr;
    return slot->node;
}

void TakeAllPendingTimers(void (*fired)(vlTimerNode *node))
{
    for (uint32_t index = 1; index < gSlotCount; index++) {
        Slot *slot = SlotAt(index);
        uint32_t gen = slot->generation.load();
        if (gen == 0 || slot->pending.load() != gen)
            continue;
        uint32_t expected = gen;
        if (slot->pending.compare_exchange_strong(expected, 0) && slot->node)
            fired(slot->node);
    }
}
