// Slots whose service belongs to a command library that is not built yet.
// Each answers that service's failure, so a plug-in sees what it sees when
// the object or file it asks for does not exist; the library named above
// each one sets the slot to its own function when the player installs it.
#include "runtime/plugins/plugin_host_pending.h"

#include "base/error_codes.h"

// Brushes: the brush library fills HostLockBrush, HostUnlockBrush,
// HostGetBrushARGB, HostFreeARGB and HostCreateBrush.
vlPluginWord NoBrushLock(const vlPluginObjectRef *, vlPluginWord, vlBrushLockInfo *)
{
    return 0;
}

void NoBrushToUnlock(vlPluginWord)
{
}

uint32_t *NoBrushPixels(const vlPluginObjectRef *, const vlPluginTag *)
{
    return nullptr;
}

void NoBrushPixelsToFree(uint32_t *)
{
}

int32_t NoBrushCreated(vlVmState *, vlPluginObjectRef *, int32_t, int32_t, const vlPluginBrushSource *)
{
    return ERR_UNIMPLCMD;
}

// Satellite displays: the display library fills HostAttachSatellite,
// DetachSatellite, RefreshSatelliteDisplay, ResizeSatelliteDisplay and the
// system table's PostSatelliteInput.
void *NoSatellite(int32_t, vlPluginFunction, void *, const vlPluginTag *)
{
    return nullptr;
}

void NoSatelliteToChange(void *)
{
}

int32_t NoSatelliteToResize(void *, int32_t, int32_t)
{
    return ERR_UNIMPLCMD;
}

int32_t NoSatelliteInput(void *, int32_t, const int32_t *)
{
    return ERR_UNIMPLCMD;
}

// Samples: the sound library fills HostGetSampleData and HostFreeSampleData.
void *NoSampleData(const vlPluginObjectRef *, int32_t, vlPluginWord, vlPluginSampleData *)
{
    return nullptr;
}

void NoSampleDataToFree(void *)
{
}

// Fonts: the font engine fills FindFontFile and the built-in font table.
const char *NoFontFile(const char *, const char *, const char *, int32_t, int32_t *)
{
    return nullptr;
}

// The current directory: the dos library fills GetCurrentDirPath (the
// player's library list sets it; without the dos library it is empty).
void NoCurrentDirPath(char *buffer, int32_t size)
{
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
}
