// The tests' vector plug-in as a ".vlp" module: capability 0x20 with its
// eight entry points, the same cairo rasteriser and opcode parser as the
// in-process double (fake_vector_plugin.cpp is compiled into it).
#include <cstring>

#include "draw/tests/support/fake_vector_plugin.h"

// C linkage keeps the symbol names unmangled and default visibility exports them even from a build
// that hides symbols, so they can be looked up by name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Static storage, since InitPlugin hands out its address and the pointer must outlive the call.
char gModule[] = "Vectortest";
}

// Describes the module to its loader; PLUGINCAPS_VECTOR announces the vector entry points exported
// below, and the strings last as long as the module stays loaded.
EXPORT int32_t InitPlugin(vlPluginFields *info, const vlPluginBase *, const char *) {
    info->capabilities = PLUGINCAPS_VECTOR;
    info->version = 1;
    info->revision = 0;
    info->requiredVersion = 5;
    info->requiredRevision = 0;
    info->name = "Vector test plug-in";
    info->moduleName = gModule;
    info->author = "The Vallorium developers";
    info->description = "Draws paths with cairo for the tests";
    return 1;
}

EXPORT void ClosePlugin(void) {}

// The double's table holds its functions under a generic pointer type, so each forwarder casts the
// entry back to its real signature before the call.
EXPORT int GetPathExtents(vlVectorExtents *r) {
    return reinterpret_cast<vlGetPathExtentsFunction>(fakevector::Plugin()->GetPathExtents)(r);
}
// The result must be passed on, as the path renderer takes 0 for a failed drawing.
EXPORT int DrawPath(vlVectorDraw *r) {
    return reinterpret_cast<vlDrawPathFunction>(fakevector::Plugin()->DrawPath)(r);
}
EXPORT void TranslatePath(vlVectorTranslate *r) {
    reinterpret_cast<vlTranslatePathFunction>(fakevector::Plugin()->TranslatePath)(r);
}
EXPORT void GetCurrentPoint(const uint8_t *path, const vlVectorStyle *style, double *x, double *y) {
    reinterpret_cast<vlGetCurrentPointFunction>(fakevector::Plugin()->GetCurrentPoint)(path, style, x, y);
}
EXPORT void *CreateVectorFont(void *face) {
    return reinterpret_cast<vlCreateVectorFontFunction>(fakevector::Plugin()->CreateVectorFont)(face);
}
EXPORT void FreeVectorFont(void *handle) {
    reinterpret_cast<vlFreeVectorFontFunction>(fakevector::Plugin()->FreeVectorFont)(handle);
}
// Hands out no font, so CloseFont has nothing to release; both exist so that these entry points
// can be bound.
EXPORT void *OpenFont(void) { return nullptr; }
EXPORT void CloseFont(void *) {}
