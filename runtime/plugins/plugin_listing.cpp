// What the loaded plug-ins are: the export listing and GetPlugins' table.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/linux/file_handle.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/vm/vm_api.h"

namespace {

// A text of the plug-in; NULL reads as "".
const char *Text(const char *text)
{
    return text != nullptr ? text : "";
}

// The length comes from strlen, so the terminating zero is not written and `text` must not be
// NULL. Texts that may be NULL go through WriteLine or are tested first.
void WriteText(vlFileHandle *file, const char *text)
{
    WriteFileData(file, text, static_cast<uint32_t>(std::strlen(text)));
}

void WriteLine(vlFileHandle *file, const char *text)
{
    WriteText(file, Text(text));
    WriteText(file, "\n");
}

void WriteLibraryNames(vlFileHandle *file, const vlPluginInfo *info)
{
    // Called without a NULL test: a plug-in that declares PLUGINCAPS_LIBRARY fails to load unless
    // GetBaseTable, GetCommands and GetConstants were bound. The caller must therefore check that
    // bit first.
    const char *base = PluginEntry<vlPluginGetBaseTableFunction>(info->GetBaseTable)();
    if (const vlPluginCommand *c = PluginEntry<vlPluginGetCommandsFunction>(info->GetCommands)()) {
        WriteText(file, "::commands\n");
        // The array has no count; a row with a NULL name ends it. With the base "img" a command
        // "load" is written as "img.load", without a base as "load".
        for (; c->name != nullptr; c++) {
            if (base != nullptr) {
                WriteText(file, base);
                WriteText(file, ".");
            }
            WriteLine(file, c->name);
        }
    }
    if (const vlPluginConstant *k = PluginEntry<vlPluginGetConstantsFunction>(info->GetConstants)()) {
        WriteText(file, "::constants\n");
        for (; k->name != nullptr; k++)
            WriteLine(file, k->name);
    }
}

void SetTextField(vlVmState *state, const char *name, const char *text)
{
    SetFieldString(state, name, Text(text));
}

void SetWordField(vlVmState *state, const char *name, vlPluginWord word)
{
    // The step through intptr_t makes the number signed: a pointer-wide word with all bits set
    // arrives as -1, not as a huge positive value.
    SetFieldFloat(state, name, static_cast<double>(static_cast<intptr_t>(word)));
}

// The table of the plug-in's file types, on the top.
void PushFileTypes(vlVmState *state, const vlPluginInfo *info)
{
    VmNewTable(state);
    int32_t j = 0;
    // A plug-in without file types has a NULL list here and gets an empty table, not a nil field.
    for (auto *t = static_cast<const vlPluginFileType *>(info->fileTypes); t != nullptr; t = t->next) {
        VmNewTable(state);
        SetFieldNumber(state, "type", t->type);
        SetTextField(state, "name", t->name);
        SetTextField(state, "extensions", t->extensions);
        SetTextField(state, "mimetype", t->mimeType);
        SetFieldUnsigned(state, "formatid", t->formatId);
        SetFieldUnsigned(state, "flags", t->flags);
        // The row is on the top and the list table just below it, hence -2. Keys count from 0.
        VmRawSetIndex(state, -2, j++);
    }
}

}  // namespace

void WritePluginList(const char *fileName)
{
    vlFileHandle *file = fileName != nullptr ? OpenFileHandle(fileName, FILEMODE_WRITE) : nullptr;
    if (file == nullptr)
        return;
    for (const vlPluginNode *n = gPluginList; n != nullptr; n = n->next) {
        const vlPluginInfo *info = GetPluginInfo(n->handle);
        // A node whose file was skipped by the scan and not loaded since has no handle, so no info
        // record; it is left out of the listing.
        if (info == nullptr)
            continue;
        const vlPluginFields &f = info->fields;
        char line[64];
        WriteText(file, "::plugin\n");
        // Two 64-bit numbers take at most 20 characters each, so with the dot, the newline and the
        // terminator 43 of the 64 bytes are used.
        std::snprintf(line, sizeof line, "%ld.%ld\n", static_cast<long>(f.version), static_cast<long>(f.revision));
        WriteText(file, line);
        std::snprintf(line, sizeof line, "0x%.8x\n", n->capabilities);
        WriteText(file, line);
        // A NULL text still yields an empty line, so a reader can find these eight fields by their
        // position after "::plugin".
        for (const char *text : {f.name, f.author, f.description, f.copyright, f.url, f.date, f.settings, f.helpfile})
            WriteLine(file, text);
        if ((n->capabilities & PLUGINCAPS_LIBRARY) != 0)
            WriteLibraryNames(file, info);
    }
    WriteText(file, "::end\n");
    CloseFileHandle(file);
}

void PushPluginTable(vlVmState *state)
{
    VmNewTable(state);
    int32_t i = 0;
    for (const vlPluginNode *n = gPluginList; n != nullptr; n = n->next) {
        const vlPluginInfo *info = GetPluginInfo(n->handle);
        if (info == nullptr)
            continue;
        const vlPluginFields &f = info->fields;
        VmNewTable(state);
        SetWordField(state, "version", f.version);
        SetWordField(state, "revision", f.revision);
        SetFieldUnsigned(state, "capabilities", n->capabilities);
        SetTextField(state, "name", f.name);
        SetTextField(state, "author", f.author);
        SetTextField(state, "description", f.description);
        SetTextField(state, "copyright", f.copyright);
        SetTextField(state, "url", f.url);
        SetTextField(state, "date", f.date);
        SetTextField(state, "settings", f.settings);
        SetTextField(state, "helpfile", f.helpfile);
        SetTextField(state, "path", n->path);
        // The key goes on the stack before its value: with key and file type table pushed, the
        // plug-in's row is at -3 for VmSetTable.
        VmPushString(state, "filetypes");
        PushFileTypes(state, info);
        VmSetTable(state, -3);
        // The index advances for listed plug-ins alone, so skipped nodes leave no gaps in the
        // keys.
        VmRawSetIndex(state, -2, i++);
    }
}
