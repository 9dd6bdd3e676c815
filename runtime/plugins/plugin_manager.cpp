/*
 * Keeps the list of plug-ins found in the program's folder and takes them from scan to release.
 * ScanPlugins loads the files it finds, but gives those on the skip list a node without a handle,
 * which RequirePlugin can load later when that name is asked for. SetupPlugin then makes a loaded
 * plug-in known to the VM: its library commands and constants, its saver formats and the image
 * hooks. At the end FreePluginLibraries must run while the VM state still exists and before
 * FreePlugins, which unloads the plug-ins and empties the list.
 */
#include "runtime/plugins/plugin_manager.h"

#include <cstdio>
#include <cstring>

#include "base/latin1.h"
#include "base/path_strings.h"
#include "base/run_globals.h"
#include "platform/linux/file_lock.h"
#include "platform/linux/log.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"
#include "runtime/core/messages.h"
#include "runtime/plugins/plugin_image_loaders.h"
#include "runtime/plugins/plugin_names.h"
#include "runtime/vm/vm_aux.h"

// Owns its nodes. New ones go to the end, and RequirePlugin and the setup walk from the front, so
// the scan order decides which of several candidates comes first.
vlPluginNode *gPluginList = nullptr;
// The first plug-in with PLUGINCAPS_VECTOR that was set up. The record belongs to that plug-in's
// handle, so the pointer must be cleared before the handle is unloaded.
vlPluginInfo *gVectorPlugin = nullptr;

namespace {

// Most commands or constants one library plug-in may register.
constexpr int32_t kMaxLibraryRows = 1 << 20;

void AppendNode(vlPluginNode *node)
{
    // `tail` points at the link to change, not at a node, so an empty list needs no case of its
    // own: the link is then gPluginList itself.
    vlPluginNode **tail = &gPluginList;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
}

vlPluginNode *NewNode(const char *fileName, const char *path)
{
    // Neither `next` nor `handle` is set here, so the block must come zeroed: a NULL handle marks
    // a plug-in as not loaded, and a NULL `next` ends the list.
    auto *node = static_cast<vlPluginNode *>(AllocMemory(sizeof(vlPluginNode), 1));
    if (node == nullptr)
        return nullptr;
    std::snprintf(node->fileName, sizeof node->fileName, "%s", fileName);
    std::snprintf(node->path, sizeof node->path, "%s", path);
    return node;
}

bool Listed(const char *fileName)
{
    // Ignores case, so "Foo.vlp" counts as listed once "foo.vlp" is.
    for (const vlPluginNode *n = gPluginList; n != nullptr; n = n->next)
        if (CompareNoCase(n->fileName, fileName) == 0)
            return true;
    return false;
}

// "(Reason: ...)" after a "failed" status line.
void LogFailureReason(vlErrorCode code)
{
    if (gQuietFlag)
        return;
    // `line` is 76 bytes larger than `message` to leave room for the template's own words.
    char message[1024], line[1100];
    ErrorMessageText(code, message, sizeof message);
    FillMessageTemplate(CatalogText(MSG_PLUGINREASON), message, 0, line, sizeof line);
    LogPrintf("%s", line);
}

// Loads one scanned file and appends its node; a failed load is logged
// with its reason, and a node that cannot be allocated unloads the plug-in
// again ("failed").
void LoadScannedFile(const char *fileName, const char *path)
{
    StatusMessage(CatalogText(MSG_LOADINGPLUGIN), fileName, 1);
    uint32_t capabilities = 0;
    vlPluginHandle *handle = nullptr;
    vlErrorCode code = LoadPlugin(path, &capabilities, &handle);
    // A failed load does not stop the scan. The file gets no node, so a later RequirePlugin will
    // not find it either.
    if (code != 0) {
        StatusFailed();
        LogFailureReason(code);
        return;
    }
    vlPluginNode *node = NewNode(fileName, path);
    if (node == nullptr) {
        // Without a node nothing would hold the handle, and the library could not be unloaded
        // later.
        UnloadPlugin(handle);
        StatusFailed();
        return;
    }
    node->capabilities = capabilities;
    node->handle = handle;
    // Appended once complete, so a walk over the list does not meet a loaded plug-in without its
    // capabilities.
    AppendNode(node);
    StatusDone();
}

// Counts up to the row with a NULL name, but gives up one past the limit: 1048576 rows return
// 1048576 and are accepted, while a longer or unterminated array returns 1048577, which callers
// refuse.
int32_t CountRows(const vlPluginCommand *rows)
{
    int32_t n = 0;
    while (n <= kMaxLibraryRows && rows[n].name != nullptr)
        n++;
    return n;
}

int32_t CountRows(const vlPluginConstant *rows)
{
    int32_t n = 0;
    while (n <= kMaxLibraryRows && rows[n].name != nullptr)
        n++;
    return n;
}

// The commands go into the global table of the base name (lower-cased like
// every name a script uses) or, without one, into the globals; the library
// registry keeps them under the base name, or "plugin".
vlErrorCode RegisterLibraryCommands(vlVmState *state, vlPluginNode *node, const char *base,
                                    const vlPluginCommand *commands)
{
    const int32_t count = CountRows(commands);
    if (count > kMaxLibraryRows)
        return ERR_MEM;
    // The extra row stays zeroed and ends the array. At 16 bytes a row the limit gives 16777232
    // bytes, well within int32_t. The same size serves the node's array, so a vlCommandEntry must
    // not be larger than a vlVmCommand.
    const int32_t bytes = (count + 1) * static_cast<int32_t>(sizeof(vlVmCommand));
    auto *rows = static_cast<vlVmCommand *>(AllocMemory(bytes, 1));
    node->libraryCommands = static_cast<vlCommandEntry *>(AllocMemory(bytes, 1));
    if (rows == nullptr || node->libraryCommands == nullptr) {
        // The node's array is not freed here: it hangs on the node, and FreePlugins releases it.
        FreeMemory(rows);
        return ERR_MEM;
    }
    // Two copies with different lives: `rows` serves the one RegisterCommands call, while the
    // node's array is handed to the library registry and stays until FreePlugins.
    for (int32_t i = 0; i < count; i++) {
        rows[i] = {commands[i].name, commands[i].function};
        node->libraryCommands[i] = {commands[i].name, commands[i].function};
    }
    char lowerBase[VM_NAME_BUFFER_SIZE];
    if (base != nullptr) {
        std::snprintf(lowerBase, sizeof lowerBase, "%s", base);
        LowerCaseInPlace(lowerBase);
    }
    // Noted so that the stack can be put back to this height, whatever the registration leaves on
    // it.
    const int32_t top = VmGetTop(state);
    VmPushCopy(state, VM_GLOBALS_INDEX);
    RegisterCommands(state, base != nullptr ? lowerBase : nullptr, rows, 0);
    VmSetTop(state, top);
    FreeMemory(rows);
    // The registry gets the base name as the plug-in spells it; the lower-cased form is for the
    // script's table.
    return RegisterLibrary(node->libraryCommands, base != nullptr ? base : "plugin");
}

vlErrorCode RegisterLibraryConstants(vlVmState *state, const vlPluginConstant *constants)
{
    const int32_t count = CountRows(constants);
    if (count > kMaxLibraryRows)
        return ERR_MEM;
    auto *rows = static_cast<vlVmConstant *>(
        AllocMemory((count + 1) * static_cast<int32_t>(sizeof(vlVmConstant)), 1));
    if (rows == nullptr)
        return ERR_MEM;
    // Fills `count` rows and leaves the last, zeroed one as the end mark.
    for (int32_t i = 0; i < count; i++)
        rows[i] = {constants[i].name, nullptr, constants[i].value};
    RegisterConstants(state, rows, 0);
    FreeMemory(rows);
    return 0;
}

vlErrorCode SetupLibrary(vlVmState *state, vlPluginNode *node, vlPluginInfo *info)
{
    const char *base = PluginEntry<vlPluginGetBaseTableFunction>(info->GetBaseTable)();
    const vlPluginCommand *commands = PluginEntry<vlPluginGetCommandsFunction>(info->GetCommands)();
    const vlPluginConstant *constants = PluginEntry<vlPluginGetConstantsFunction>(info->GetConstants)();
    // A node that already has its array is passed over: registering again would overwrite the
    // pointer to the array the registry was given.
    if (commands != nullptr && node->libraryCommands == nullptr) {
        if (vlErrorCode e = RegisterLibraryCommands(state, node, base, commands))
            return e;
    }
    if (constants != nullptr) {
        if (vlErrorCode e = RegisterLibraryConstants(state, constants))
            return e;
    }
    // Runs last, so the plug-in finds its commands and constants registered; a nonzero result
    // fails the whole setup.
    return PluginEntry<vlPluginInitLibraryFunction>(info->InitLibrary)(state);
}

vlErrorCode SetupSavers(vlVmState *state, vlPluginInfo *info, uint32_t caps)
{
    struct Saver {
        uint32_t capability;
        const char *prefix;
        vlPluginFunction enumerator;
        // The address of the field in the info record, so the table built for it is kept there and
        // freed by UnloadPlugin.
        vlPluginSaverFormat **table;
        uint32_t continueBit;
    };
    const Saver savers[] = {
        {PLUGINCAPS_SAVEIMAGE, "imgfmt_", info->RegisterImageSaver, &info->imageFormats, VL_IMAGESAVER_CONTINUE},
        {PLUGINCAPS_SAVEANIM, "anmfmt_", info->RegisterAnimSaver, &info->animFormats, VL_ANIMSAVER_CONTINUE},
        {PLUGINCAPS_SAVESAMPLE, "smpfmt_", info->RegisterSampleSaver, &info->sampleFormats, VL_SAMPLESAVER_CONTINUE},
    };
    for (const Saver &s : savers) {
        // A table that is already there means that an earlier setup registered these formats; they
        // are not registered twice.
        if ((caps & s.capability) == 0 || *s.table != nullptr)
            continue;
        vlErrorCode e = RegisterSaverFormats(state, s.prefix, PluginEntry<vlPluginSaverEnumerator>(s.enumerator),
                                             s.table, s.continueBit);
        if (e != 0)
            return e;
    }
    return 0;
}

}  // namespace

int32_t ScanPlugins(const char *programPath, const char *skipList)
{
    char folder[1024];
    std::snprintf(folder, sizeof folder, "%s", programPath != nullptr ? programPath : "");
    *FindPathEnd(folder) = '\0';
    // A program path without a folder part leaves nothing to scan. This, like a folder that cannot
    // be opened, is no error: the result is 0 on every path.
    if (folder[0] == '\0')
        return 0;
    vlLock *lock = OpenLock(folder, 0);
    int32_t isDirectory = 0;
    if (lock == nullptr || RequireDirLock(lock, &isDirectory) != 0) {
        FreeLock(lock);
        return 0;
    }
    const char *name = nullptr;
    int32_t entryIsDirectory = 0;
    while (NextDirEntry(lock, &name, &entryIsDirectory, nullptr)) {
        if (entryIsDirectory || !HasPluginExtension(name))
            continue;
        char fileName[256];
        // A name of 256 characters or more is passed over and not cut, as a cut name would refer
        // to another file.
        if (std::strlen(name) >= sizeof fileName)
            continue;
        std::memcpy(fileName, name, std::strlen(name) + 1);
        char path[1024];
        std::snprintf(path, sizeof path, "%s", folder);
        if (!AppendPathPart(path, fileName, sizeof path))
            continue;
        if (SkipListNames(skipList, fileName)) {
            // The node has no handle and waits for RequirePlugin. If it cannot be allocated, the
            // file is dropped without a message.
            if (vlPluginNode *node = NewNode(fileName, path))
                AppendNode(node);
            continue;
        }
        if (Listed(fileName))
            continue;
        LoadScannedFile(fileName, path);
    }
    FreeLock(lock);
    EndDirScan(nullptr);
    return 0;
}

vlErrorCode SetupPlugin(vlVmState *state, vlPluginNode *node)
{
    // Nodes that were skipped by the scan count as success, so SetupLoadedPlugins can pass the
    // whole list through here.
    if (node == nullptr || node->handle == nullptr)
        return 0;
    vlPluginInfo *info = GetPluginInfo(node->handle);
    const uint32_t caps = node->capabilities;
    if ((caps & PLUGINCAPS_VECTOR) != 0 && gVectorPlugin == nullptr)
        gVectorPlugin = info;
    if ((caps & PLUGINCAPS_IMAGE) != 0)
        InstallImageLoaderHooks();
    if ((caps & PLUGINCAPS_LIBRARY) != 0) {
        if (vlErrorCode e = SetupLibrary(state, node, info))
            return e;
    }
    return SetupSavers(state, info, caps);
}

vlErrorCode SetupLoadedPlugins(vlVmState *state)
{
    for (vlPluginNode *n = gPluginList; n != nullptr; n = n->next)
        if (vlErrorCode e = SetupPlugin(state, n))
            return e;
    return 0;
}

vlErrorCode RequirePlugin(vlVmState *state, const char *name, int32_t version, int32_t revision)
{
    if (name == nullptr)
        name = "";
    // Limits the line break to the first status line, however many files this call loads.
    bool firstLoad = true;
    for (vlPluginNode *n = gPluginList; n != nullptr; n = n->next) {
        // A file loaded here goes on to the module test below, so its version is checked in the
        // same pass.
        if (n->handle == nullptr && RequirementNamesFile(name, n->fileName)) {
            if (firstLoad && !gQuietFlag)
                LogPrintf("\n");
            firstLoad = false;
            StatusMessage(CatalogText(MSG_LOADINGPLUGIN), n->fileName, 1);
            uint32_t caps = 0;
            // LoadPlugin writes the handle on success alone, so after a failure the node still
            // counts as not loaded and a later call can try again.
            vlErrorCode e = LoadPlugin(n->path, &caps, &n->handle);
            if (e == 0) {
                n->capabilities = caps;
                e = SetupPlugin(state, n);
            }
            if (e != 0) {
                StatusFailed();
                return e;
            }
            StatusDone();
        }
        if (n->handle == nullptr || !RequirementNamesModule(name, GetPluginInfo(n->handle)->fields.moduleName))
            continue;
        const vlPluginFields &f = GetPluginInfo(n->handle)->fields;
        const intptr_t have = static_cast<intptr_t>(f.version), haveRevision = static_cast<intptr_t>(f.revision);
        // For a request of 1.5 a plug-in 1.5 or 2.0 is enough, 1.4 is not.
        if (have > version || (have == version && haveRevision >= revision))
            return 0;
        // The first plug-in with the right module name decides: when it is too old, later nodes
        // are not tried.
        break;
    }
    char argument[1100];
    // At most 1000 characters of the stem are used. With ".vlp ", two numbers of up to 11
    // characters, the dot and the terminator that makes 1029 of the 1100 bytes.
    const int length = static_cast<int>(PluginStemLength(name) < 1000 ? PluginStemLength(name) : 1000);
    // Zero for both means that no particular version was asked for, so the message names just the
    // file.
    if (version != 0 || revision != 0)
        std::snprintf(argument, sizeof argument, "%.*s.vlp %d.%d", length, name, version, revision);
    else
        std::snprintf(argument, sizeof argument, "%.*s.vlp", length, name);
    SetErrorArgString(argument);
    return ERR_REQUIREPLUGIN;
}

void FreePluginLibraries(vlVmState *state)
{
    for (vlPluginNode *n = gPluginList; n != nullptr; n = n->next) {
        // The capability test also ensures that FreeLibrary was bound; a plug-in without that bit
        // has no such entry point.
        if (n->handle != nullptr && (n->capabilities & PLUGINCAPS_LIBRARY) != 0)
            PluginEntry<vlPluginFreeLibraryFunction>(GetPluginInfo(n->handle)->FreeLibrary)(state);
    }
}

void FreePlugins()
{
    // Cleared ahead of the loop, which frees the record it points to.
    gVectorPlugin = nullptr;
    RemoveImageLoaderHooks();
    while (gPluginList != nullptr) {
        vlPluginNode *node = gPluginList;
        // The head moves on before the node is freed, so while ClosePlugin runs the list no longer
        // contains the plug-in being unloaded. Nodes without a handle pass through as well, as
        // UnloadPlugin ignores NULL.
        gPluginList = node->next;
        UnloadPlugin(node->handle);
        FreeMemory(node->libraryCommands);
        FreeMemory(node);
    }
}
