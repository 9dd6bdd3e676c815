// The host's side of the plug-in tables: the twelve tables of host functions
// and the base record that points at them, which every plug-in's InitPlugin
// receives. The tables are filled with the host's functions at load time of
// the program. Slots whose service belongs to a command library that is not
// built yet (brushes, satellite displays, samples, fonts) answer
// their failure (NULL, 0 or ERR_UNIMPLCMD); the library that serves such a
// slot sets it when the player installs its libraries, before any plug-in
// loads. Main thread only (the tables are read from any thread).
#pragma once

#include "runtime/plugins/plugin_interface.h"

extern vlCRuntimeTable gPluginCRuntimeTable;
extern vlSystemTable gPluginSystemTable;
extern vlDosTable gPluginDosTable;
extern vlGraphicsTable gPluginGraphicsTable;
extern vlSoundTable gPluginSoundTable;
extern vlRequesterTable gPluginRequesterTable;
extern vlFontTable gPluginFontTable;
extern vlFreeTypeTable gPluginFreeTypeTable;
extern vlVmApiTable gPluginVmApiTable;
extern vlBuiltinFontTable gPluginBuiltinFontTable;
extern vlZlibTable gPluginZlibTable;
extern vlJpegTable gPluginJpegTable;

// Host version 5, revision 3 and the twelve tables above.
extern const vlPluginBase gPluginBase;

// The host functions behind the slots that are not plain library functions.
// C runtime table.
int32_t HostToLower(int32_t c);
int32_t HostToUpper(int32_t c);
char *HostStrToLower(char *text);
char *HostStrToUpper(char *text);
// System table.
int32_t HostGetAppletInfo(vlPluginTag *tags);
// "dd-Mon-yyyy hh:mm:ss" of the current local time, the year in full
// (buffer of at least 21 bytes).
void FormatDateString(char *buffer);
void *HostAlloc(size_t size, uint32_t flags);
int32_t HostAddHook(int32_t kind, vlPluginWord value1, vlPluginWord value2);
int32_t HostRegisterEventType(const char *name, vlPluginEventCallback callback);
void HostPostPluginEvent(int32_t type, void *data);
int32_t HostRegisterObjectType(vlPluginWord unused, const char *name, vlPluginObjectHeader **head,
                               vlPluginObjectTypeHandler handler);
void HostFreeObjectData(vlVmState *state, vlPluginObjectHeader *object);
// Graphics table: pictures through the picture readers.
int32_t HostGetPictureInfo(const char *name, int32_t *width, int32_t *height, int32_t *alpha);
void *HostLoadPicture(const char *name, vlPluginWord unused, int32_t *width, int32_t *height, int32_t *alpha);
void *HostGetPictureData(void *picture);
void HostFreePicture(void *picture);
// Dos table.
int64_t HostSeek(vlFileHandle *handle, uint32_t offset, int32_t mode);
int32_t HostExamineLock(const vlLock *lock, vlPluginFileEntry *out);
int32_t HostNextDirEntry(vlLock *lock, vlPluginWord passed, vlPluginFileEntry *out);
int32_t HostSplitChunkName(const char *name, char *buffer, int32_t size, int64_t *offset, int64_t *length);
// Requester table.
int32_t HostSystemRequest(const char *title, const char *text, const char *buttons);
int32_t HostFileRequest(const char *title, char *buffer);
int32_t HostPathRequest(const char *title, char *buffer);
// VM table.
void *HostGetArgObjectRef(vlVmState *state, int32_t index, vlPluginObjectRef *out);
const char *HostGetArgFileName(vlVmState *state, int32_t index);
vlPluginWord HostGetArgNumberOrNil(vlVmState *state, int32_t index, vlPluginNumberOrNil *out);
