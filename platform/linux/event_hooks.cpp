#include <atomic>

#include "platform/linux/event_seams.h"
#include "platform/linux/memory.h"

namespace {

std::atomic<vlPostEventHook> gPostEvent{nullptr};

// Event types from 23 on belong to plug-ins, whose data stays theirs.
constexpr uint32_t kFirstPluginType = 23;

}  // namespace

void SetPostEventHook(vlPostEventHook hook) { gPostEvent.store(hook, std::memory_order_release); }

void PostInputEvent(vlDisplay *display, uint32_t type, int32_t a, int32_t b, int32_t c, void *data) {
    vlPostEventHook hook = gPostEvent.load(std::memory_order_acquire);
    if (hook != nullptr) hook(display, type, a, b, c, data);
    else if (type < kFirstPluginType) FreeMemory(data);
}
