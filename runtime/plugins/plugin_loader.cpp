/*
 * Turns one plug-in file into a handle with a filled info record, or undoes what was done on the
 * way. LoadPlugin resolves the path, has the file's owner, mode and ELF format checked, maps it,
 * runs InitPlugin and then compares module name, host version and entry points. While InitPlugin
 * runs, gInitializingPlugin is set and the two Note functions collect registered ids in file-wide
 * lists, which a failed load walks to take the registrations back. Because the pointer and the
 * lists are shared, one load has to end before the next begins. UnloadPlugin is the counterpart
 * for a load that succeeded.
 */
#include "runtime/plugins/plugin_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/latin1.h"
#include "base/path_strings.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_registry.h"
#include "runtime/plugins/plugin_elf.h"
#include "runtime/plugins/plugin_hooks.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/plugins/plugin_tables.h"

// LoadPlugin sets this just before InitPlugin and clears it right after; the Note functions use it
// to tell a plug-in's registrations from other ones.
vlPluginInfo *gInitializingPlugin = nullptr;

namespace {

// The entry points of each capability, in the order they are bound.
struct vlEntryBinding {
    uint32_t capability;
    const char *name;
    size_t offset;  // of the word in vlPluginInfo
};

// One member name gives both the symbol to look up and the field to fill, so a field of
// vlPluginInfo listed here must be spelled exactly like the exported function.
#define VL_ENTRY(cap, member) {cap, #member, offsetof(vlPluginInfo, member)}
// A new row makes its symbol mandatory: plug-ins that declare the capability but do not export it
// no longer load.
const vlEntryBinding kEntryBindings[] = {
    VL_ENTRY(PLUGINCAPS_VECTOR, GetPathExtents),    VL_ENTRY(PLUGINCAPS_VECTOR, DrawPath),
    VL_ENTRY(PLUGINCAPS_VECTOR, TranslatePath),     VL_ENTRY(PLUGINCAPS_VECTOR, GetCurrentPoint),
    VL_ENTRY(PLUGINCAPS_VECTOR, CreateVectorFont),  VL_ENTRY(PLUGINCAPS_VECTOR, FreeVectorFont),
    VL_ENTRY(PLUGINCAPS_VECTOR, OpenFont),          VL_ENTRY(PLUGINCAPS_VECTOR, CloseFont),
    VL_ENTRY(PLUGINCAPS_VIDEO, OpenVideo),          VL_ENTRY(PLUGINCAPS_VIDEO, CloseVideo),
    VL_ENTRY(PLUGINCAPS_VIDEO, NextPacket),         VL_ENTRY(PLUGINCAPS_VIDEO, FreePacket),
    VL_ENTRY(PLUGINCAPS_VIDEO, DecodeVideoFrame),   VL_ENTRY(PLUGINCAPS_VIDEO, DecodeAudioFrame),
    VL_ENTRY(PLUGINCAPS_VIDEO, SeekVideo),          VL_ENTRY(PLUGINCAPS_VIDEO, FlushAudio),
    VL_ENTRY(PLUGINCAPS_VIDEO, FlushVideo),         VL_ENTRY(PLUGINCAPS_VIDEO, GetVideoFrames),
    VL_ENTRY(PLUGINCAPS_VIDEO, GetVideoFormat),
    VL_ENTRY(PLUGINCAPS_LIBRARY, GetBaseTable),     VL_ENTRY(PLUGINCAPS_LIBRARY, GetCommands),
    VL_ENTRY(PLUGINCAPS_LIBRARY, GetConstants),     VL_ENTRY(PLUGINCAPS_LIBRARY, InitLibrary),
    VL_ENTRY(PLUGINCAPS_LIBRARY, FreeLibrary),
    VL_ENTRY(PLUGINCAPS_CONVERT, GetScript),        VL_ENTRY(PLUGINCAPS_CONVERT, FreeScript),
    VL_ENTRY(PLUGINCAPS_IMAGE, IsImage),            VL_ENTRY(PLUGINCAPS_IMAGE, LoadImage),
    VL_ENTRY(PLUGINCAPS_IMAGE, GetImage),           VL_ENTRY(PLUGINCAPS_IMAGE, FreeImage),
    VL_ENTRY(PLUGINCAPS_IMAGE, TransformImage),
    VL_ENTRY(PLUGINCAPS_ANIM, OpenAnim),            VL_ENTRY(PLUGINCAPS_ANIM, LoadFrame),
    VL_ENTRY(PLUGINCAPS_ANIM, FreeFrame),           VL_ENTRY(PLUGINCAPS_ANIM, GetFrameDelay),
    VL_ENTRY(PLUGINCAPS_ANIM, CloseAnim),
    VL_ENTRY(PLUGINCAPS_SOUND, OpenStream),         VL_ENTRY(PLUGINCAPS_SOUND, CloseStream),
    VL_ENTRY(PLUGINCAPS_SOUND, SeekStream),         VL_ENTRY(PLUGINCAPS_SOUND, StreamSamples),
    VL_ENTRY(PLUGINCAPS_SOUND, GetFormatName),
    VL_ENTRY(PLUGINCAPS_SAVEIMAGE, RegisterImageSaver), VL_ENTRY(PLUGINCAPS_SAVEIMAGE, SaveImage),
    VL_ENTRY(PLUGINCAPS_SAVEANIM, RegisterAnimSaver),   VL_ENTRY(PLUGINCAPS_SAVEANIM, BeginAnimStream),
    VL_ENTRY(PLUGINCAPS_SAVEANIM, WriteAnimFrame),      VL_ENTRY(PLUGINCAPS_SAVEANIM, FinishAnimStream),
    VL_ENTRY(PLUGINCAPS_SAVESAMPLE, RegisterSampleSaver), VL_ENTRY(PLUGINCAPS_SAVESAMPLE, SaveSample),
};
#undef VL_ENTRY

// dlsym compares the plain name, so a plug-in has to export its functions with C linkage. The
// result is NULL when the symbol is not found.
vlPluginFunction LookUp(void *library, const char *name)
{
    return reinterpret_cast<vlPluginFunction>(dlsym(library, name));
}

// Binds the entry points of every declared capability: false at the first
// one missing.
bool BindEntryPoints(void *library, vlPluginInfo *info, uint32_t capabilities)
{
    // A plug-in declaring PLUGINCAPS_IMAGE and PLUGINCAPS_SOUND needs five symbols for each, ten
    // in total; rows of other capabilities are passed over and their fields stay unset.
    for (const vlEntryBinding &b : kEntryBindings) {
        if ((capabilities & b.capability) == 0)
            continue;
        vlPluginFunction f = LookUp(library, b.name);
        // Fields bound before this point stay filled; the caller discards the whole record on
        // failure.
        if (f == nullptr)
            return false;
        // Writes the pointer at its byte offset, which requires the listed fields to have the size
        // of a vlPluginFunction.
        std::memcpy(reinterpret_cast<char *>(info) + b.offset, &f, sizeof f);
    }
    return true;
}

// A growable list of the ids a plug-in registers while its InitPlugin runs.
struct vlIdList {
    int32_t *ids = nullptr;
    // Both are numbers of ids, not of bytes; `ids` has room for `capacity` of them.
    int32_t count = 0, capacity = 0;

    void Add(int32_t id)
    {
        if (count == capacity) {
            // The capacity goes 8, 16, 32 and so on: the ninth id finds count and capacity both at
            // 8 and moves the eight old ids into a block for 16.
            int32_t grown = capacity == 0 ? 8 : capacity * 2;
            auto *more = static_cast<int32_t *>(AllocMemory(grown * static_cast<int32_t>(sizeof(int32_t)), 0));
            // Without memory the id is not kept: a failing load then leaves
            // that one registration behind.
            if (more == nullptr)
                return;
            // On the first growth `ids` is still NULL, and memcpy must not be given a NULL source.
            if (count > 0)
                std::memcpy(more, ids, static_cast<size_t>(count) * sizeof(int32_t));
            FreeMemory(ids);
            ids = more;
            capacity = grown;
        }
        ids[count++] = id;
    }
    void Clear()
    {
        // The list returns to its initial state after the release, so the next Add allocates
        // afresh and does not write into freed memory.
        FreeMemory(ids);
        *this = vlIdList();
    }
};

vlIdList sObjectTypes, sEventTypes;

void ForgetRegistrations()
{
    sObjectTypes.Clear();
    sEventTypes.Clear();
}

// Removes what a plug-in registered during its InitPlugin, newest first.
void RemoveRegistrations(vlPluginInfo *info)
{
    for (int32_t i = sObjectTypes.count - 1; i >= 0; i--)
        RemoveObjectType(sObjectTypes.ids[i]);
    // The event type hook may be unset; the ids are then dropped without a call.
    for (int32_t i = sEventTypes.count - 1; i >= 0; i--)
        if (gPluginHooks.RemovePluginEventType != nullptr)
            gPluginHooks.RemovePluginEventType(sEventTypes.ids[i]);
    // Comes after both loops, because it frees the ids they read.
    ForgetRegistrations();
    FreePluginFileTypes(info);
}

bool TrustedOwner(const struct stat &status, uid_t user)
{
    // Mode 0755 passes and 0757 does not, as the last digit of the latter includes the write bit
    // for others. The owner must be `user` or root in either case.
    return (status.st_uid == user || status.st_uid == 0) && (status.st_mode & S_IWOTH) == 0;
}

// Opens the resolved path of a regular file that it and its folder let us
// trust (see IsTrustedPluginFile): the descriptor, its status in *status;
// -1 otherwise.
int OpenTrustedFile(const char *resolved, struct stat *status)
{
    char folder[PATH_MAX];
    const size_t length = resolved != nullptr ? std::strlen(resolved) : 0;
    // Refuses an empty or relative path, and one that would not fit into `folder` with its
    // terminator.
    if (length == 0 || resolved[0] != '/' || length >= sizeof folder)
        return -1;
    // Not blocked by a FIFO: anything but a regular file is refused below.
    const int fd = open(resolved, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    const uid_t user = geteuid();
    // The folder is cut out of a copy, since ending the text there writes into it and `resolved`
    // is const.
    std::memcpy(folder, resolved, length + 1);
    *FindPathEnd(folder) = '\0';
    struct stat folderStatus;
    // The order matters: each status is read after the call that fills it has succeeded. fstat
    // works on the open descriptor, so the file examined is the one that was opened, whatever its
    // name refers to by then.
    if (fstat(fd, status) != 0 || !S_ISREG(status->st_mode) || !TrustedOwner(*status, user) ||
        stat(folder, &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode) || !TrustedOwner(folderStatus, user)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A trusted file that is a whole shared object of this machine.
bool IsLoadableTrustedFile(const char *resolved)
{
    struct stat status;
    const int fd = OpenTrustedFile(resolved, &status);
    if (fd < 0)
        return false;
    // Format check and size both come from the same open descriptor, so they describe the same
    // file.
    const bool loadable = IsLoadableElfDescriptor(fd, static_cast<uint64_t>(status.st_size)) != 0;
    close(fd);
    return loadable;
}

}  // namespace

int32_t IsTrustedPluginFile(const char *resolved)
{
    struct stat status;
    const int fd = OpenTrustedFile(resolved, &status);
    if (fd < 0)
        return 0;
    // The descriptor served the checks alone; the caller gets just the answer.
    close(fd);
    return 1;
}

void NotePluginObjectType(int32_t typeId)
{
    if (gInitializingPlugin != nullptr)
        sObjectTypes.Add(typeId);
}

void NotePluginEventType(int32_t eventId)
{
    if (gInitializingPlugin != nullptr)
        sEventTypes.Add(eventId);
}

vlErrorCode LoadPlugin(const char *path, uint32_t *capabilities, vlPluginHandle **handleOut)
{
    char fileName[256];
    // Kept from the start for the error argument, and cut to 255 characters if longer.
    std::snprintf(fileName, sizeof fileName, "%s", GetFilePart(path != nullptr ? path : ""));
    auto *handle = static_cast<vlPluginHandle *>(AllocMemory(sizeof(vlPluginHandle), 1));
    if (handle == nullptr)
        return ERR_MEM;
    // The loader always gets the absolute path of a trusted file; it binds
    // every symbol now, so an unresolved one fails here and not later in
    // the middle of the script.
    char resolved[PATH_MAX];
    // The tests run from left to right: realpath fills `resolved` before its length is taken, and
    // dlopen comes last because it can already run the library's constructors. RTLD_LOCAL keeps
    // the plug-in's symbols from resolving references of libraries loaded later.
    if (path == nullptr || realpath(path, resolved) == nullptr || std::strlen(resolved) >= 1024 ||
        !IsLoadableTrustedFile(resolved) || (handle->library = dlopen(resolved, RTLD_NOW | RTLD_LOCAL)) == nullptr) {
        FreeMemory(handle);
        return SetErrorArgString(fileName), ERR_LOADPLUGIN;
    }
    auto *info = static_cast<vlPluginInfo *>(AllocMemory(sizeof(vlPluginInfo), 1));
    if (info == nullptr) {
        dlclose(handle->library);
        FreeMemory(handle);
        return ERR_MEM;
    }
    handle->info = info;
    info->InitPlugin = LookUp(handle->library, "InitPlugin");
    info->ClosePlugin = LookUp(handle->library, "ClosePlugin");
    // InitPlugin has not run yet, so there are no registrations to remove and ClosePlugin is not
    // called.
    if (info->InitPlugin == nullptr || info->ClosePlugin == nullptr) {
        dlclose(handle->library);
        FreeMemory(info);
        FreeMemory(handle);
        return SetErrorArgString(fileName), ERR_LOADPLUGIN;
    }

    // Filled in with the host's own version beforehand: a plug-in that leaves these fields alone
    // passes the version check below, one with other needs overwrites them.
    info->fields.requiredVersion = VL_PLUGIN_HOST_VERSION;
    info->fields.requiredRevision = VL_PLUGIN_HOST_REVISION;
    // Starts with empty lists, so a failure removes ids of this plug-in and of no earlier one.
    ForgetRegistrations();
    gInitializingPlugin = info;
    const int32_t started =
        PluginEntry<vlPluginInitFunction>(info->InitPlugin)(&info->fields, &gPluginBase, resolved);
    // Cleared before the checks, so that registrations made from here on are not noted as this
    // plug-in's.
    gInitializingPlugin = nullptr;

    vlErrorCode code = 0;
    // Filled by the version and capability branches; ERR_LOADPLUGIN reports the file name in its
    // place.
    char argument[64];
    const vlPluginFields &fields = info->fields;
    const uint32_t caps = static_cast<uint32_t>(fields.capabilities);
    // The module name is the file's name without its last four characters.
    const char *resolvedName = GetFilePart(resolved);
    // For "foo.vlp" the length 7 gives a stem of 3, so the module name must have three characters
    // and match "foo" regardless of case. A name shorter than four characters gives 0.
    const size_t stem = std::strlen(resolvedName) >= 4 ? std::strlen(resolvedName) - 4 : 0;
    const intptr_t required = static_cast<intptr_t>(fields.requiredVersion);
    const intptr_t requiredRevision = static_cast<intptr_t>(fields.requiredRevision);
    if (started == 0 || fields.moduleName == nullptr || std::strlen(fields.moduleName) != stem ||
        CompareNoCaseN(fields.moduleName, resolvedName, static_cast<int32_t>(stem)) != 0) {
        code = ERR_LOADPLUGIN;
    } else if (required > VL_PLUGIN_HOST_VERSION ||
               (required == VL_PLUGIN_HOST_VERSION && requiredRevision > VL_PLUGIN_HOST_REVISION)) {
        // Revisions count when the versions are equal: on a host 5.3, a plug-in that needs 5.4 or
        // 6.0 ends here, one that needs 4.9 does not. Testing this before the entry points lets a
        // too new plug-in report its version and not a symbol.
        code = ERR_NEWVLPLUGIN;
        std::snprintf(argument, sizeof argument, "%ld.%ld", static_cast<long>(required),
                      static_cast<long>(requiredRevision));
    } else if (!BindEntryPoints(handle->library, info, caps)) {
        code = ERR_LOADPLUGIN;
    } else if ((caps & PLUGINCAPS_ALL) == 0) {
        // With no known bit set, BindEntryPoints had nothing to look up and succeeded, so this
        // case needs its own test.
        code = ERR_PLUGINTYPE;
        std::snprintf(argument, sizeof argument, "%lx", static_cast<unsigned long>(fields.capabilities));
    }
    if (code != 0) {
        // The order is fixed: ClosePlugin is code of the library and must run before dlclose, and
        // its address is read from `info`, which is therefore freed later.
        RemoveRegistrations(info);
        PluginEntry<vlPluginCloseFunction>(info->ClosePlugin)();
        dlclose(handle->library);
        FreeMemory(info);
        FreeMemory(handle);
        // Set last: ClosePlugin may have reported something of its own.
        SetErrorArgString(code == ERR_LOADPLUGIN ? fileName : argument);
        return code;
    }
    // The load succeeded, so the registrations stay; just the notes about them are dropped.
    ForgetRegistrations();
    handle->capabilities = caps;
    *capabilities = caps;
    *handleOut = handle;
    return 0;
}

void UnloadPlugin(vlPluginHandle *handle)
{
    if (handle == nullptr)
        return;
    vlPluginInfo *info = handle->info;
    FreePluginFileTypes(info);
    FreeMemory(info->imageFormats);
    FreeMemory(info->animFormats);
    FreeMemory(info->sampleFormats);
    // Has to precede dlclose, which may unmap this function, and the release of `info`, which
    // holds its address.
    PluginEntry<vlPluginCloseFunction>(info->ClosePlugin)();
    dlclose(handle->library);
    FreeMemory(info);
    FreeMemory(handle);
}

vlPluginInfo *GetPluginInfo(const vlPluginHandle *handle)
{
    // NULL for a NULL handle lets code that walks the plug-in list pass over nodes that are not
    // loaded.
    return handle != nullptr ? handle->info : nullptr;
}
