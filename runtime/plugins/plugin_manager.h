// The plug-ins found beside the player's executable: the scan of that
// folder (with the skip list), the set-up of each loaded plug-in (library
// commands and constants, saver formats, the vector-graphics plug-in), the
// loading that an applet's requirement triggers, the file types plug-ins
// declare, the listing and the release at shutdown. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/plugins/plugin_interface.h"
#include "runtime/plugins/plugin_loader.h"

struct vlVmState;

// A file type a plug-in declares (the list head is info word 15). The three
// texts are copied into the same allocation behind the record.
struct vlPluginFileType {
    vlPluginFileType *next;
    int32_t type;          // FILETYPE_IMAGE .. FILETYPE_VIDEO
    const char *name;
    const char *mimeType;  // NULL when none was given
    const char *extensions;
    uint32_t formatId;     // set only with FILETYPEFLAGS_SAVE
    uint32_t flags;        // FILETYPEFLAGS_
};

// One ".vlp" file of the folder, in the order of the scan.
struct vlPluginNode {
    vlPluginNode *next;
    uint32_t capabilities;           // 0 while not loaded
    vlPluginHandle *handle;          // NULL while skipped and not loaded
    char fileName[256];
    char path[1024];
    vlCommandEntry *libraryCommands; // the commands as registered with the library registry
};

extern vlPluginNode *gPluginList;
// The info record of the first plug-in in list order that declares
// PLUGINCAPS_VECTOR and has been set up; NULL when none.
extern vlPluginInfo *gVectorPlugin;

// Loads the ".vlp" files of the program's folder (the part of
// `programPath` before its file name); the skip list as SkipListNames reads
// it. Every file is logged; a failure is logged with its reason and left
// out. Always 0.
int32_t ScanPlugins(const char *programPath, const char *skipList);
// Registers what a loaded plug-in offers: 0 or the first error (InitLibrary's
// result, or ERR_MEM from the saver tables); an image loader makes the
// picture loading ask the image loaders of the list. A node without a
// handle gives 0.
vlErrorCode SetupPlugin(vlVmState *state, vlPluginNode *node);
// SetupPlugin for every node in list order: 0 or the first error.
vlErrorCode SetupLoadedPlugins(vlVmState *state);
// Makes sure a plug-in of that module name ("Foo" or "Foo.vlp", any case)
// and at least that version and revision is loaded and set up, loading a
// skipped node of that file name. 0, the load's or set-up's error, or
// ERR_REQUIREPLUGIN ("Foo.vlp 2.0", or "Foo.vlp" when both are 0). The name
// only ever selects among the scanned nodes.
vlErrorCode RequirePlugin(vlVmState *state, const char *name, int32_t version, int32_t revision);

// Appends a file type to the plug-in whose info word 1 is at `info` (the
// one whose InitPlugin runs, or a loaded one): 1, or 0 when the plug-in is
// unknown, the name or the extensions are NULL, or memory runs out.
int32_t AddPluginFileType(vlPluginFields *info, int32_t type, const char *name, const char *mimeType,
                          const char *extensions, uint32_t formatId, uint32_t flags);
// Frees the file types of a plug-in. NULL does nothing.
void FreePluginFileTypes(vlPluginInfo *info);

// Most formats one saver may report.
constexpr int32_t VL_MAX_SAVER_FORMATS = 4096;
// Builds a saver's format table by running its enumerator twice (counting,
// then copying), and the constants <prefix><name> = format id into
// "constants". The table holds the formats, then two zero records; it goes
// to *table (freed with FreeMemory). 0, or ERR_MEM when an allocation fails
// or the enumerator reports more than VL_MAX_SAVER_FORMATS formats (*table
// then stays NULL). The second pass keeps no more formats and name bytes
// than the first counted.
vlErrorCode RegisterSaverFormats(vlVmState *state, const char *prefix, vlPluginSaverEnumerator enumerator,
                                 vlPluginSaverFormat **table, uint32_t continueBit);

// Writes the listing of every loaded plug-in to the file (nothing when it
// cannot be opened for writing).
void WritePluginList(const char *fileName);
// Pushes the table that GetPlugins answers: entry i (from 0) describes the
// i-th loaded plug-in (fields as WritePluginList writes them, NULL texts as
// "", the path and the file types).
void PushPluginTable(vlVmState *state);

// FreeLibrary of every loaded library plug-in, in list order (at shutdown,
// while the virtual machine is open).
void FreePluginLibraries(vlVmState *state);
// Unloads every loaded plug-in and frees every node (after the machine has
// closed). The list is empty afterwards, and picture loading asks no
// plug-in.
void FreePlugins();
