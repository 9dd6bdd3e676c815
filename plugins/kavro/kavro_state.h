// The plug-in's process-wide state: the slot table behind the script ids,
// the free-id stack and the brush lock. Zero at load; main thread only.
#pragma once

#include <cstdint>

#include "plugins/kavro/tavlin_instance.h"
#include "runtime/plugins/plugin_interface.h"

// One script id: id = slot index + 1.
struct TavlinSlot {
    uint32_t free;   // 1 after FreeTavlin
    float x, y;      // drawing position on the brush
    TavlinInstance instance;
};

extern TavlinSlot *gSlots;           // SV array
extern uint32_t *gFreeIds;           // SV array, a stack of freed slot indices
extern vlPluginWord gBrushLock;      // HostLockBrush's handle, 0 when none
extern vlBrushLockInfo gBrushLockInfo;

// The live slot of a script id, or NULL.
TavlinSlot *FindLiveSlot(int32_t id);
// Frees every live instance and the two arrays (ClosePlugin), and releases
// a brush still locked.
void FreeSlots();
