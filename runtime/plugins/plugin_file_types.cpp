// The file types that plug-ins declare (HostAddFileType).
#include <cstdint>
#include <cstring>

#include "platform/linux/memory.h"
#include "runtime/plugins/plugin_manager.h"

namespace {

// The info record whose word 1 is at `fields`: the plug-in whose InitPlugin
// runs, else a loaded one; NULL when none.
vlPluginInfo *FindInfo(const vlPluginFields *fields)
{
    if (fields == nullptr)
        return nullptr;
    // Checked before the list, so a plug-in can declare types while its InitPlugin still runs. The
    // match is by the address of the fields member, not by content.
    if (gInitializingPlugin != nullptr && &gInitializingPlugin->fields == fields)
        return gInitializingPlugin;
    for (vlPluginNode *n = gPluginList; n != nullptr; n = n->next) {
        vlPluginInfo *info = GetPluginInfo(n->handle);
        if (info != nullptr && &info->fields == fields)
            return info;
    }
    return nullptr;
}

// The length leaves out the terminator, which is copied too; the result is the next free byte.
char *CopyText(char *to, const char *text, size_t length)
{
    std::memcpy(to, text, length + 1);
    return to + length + 1;
}

}  // namespace

int32_t AddPluginFileType(vlPluginFields *fields, int32_t type, const char *name, const char *mimeType,
                          const char *extensions, uint32_t formatId, uint32_t flags)
{
    vlPluginInfo *info = FindInfo(fields);
    if (info == nullptr || name == nullptr || extensions == nullptr)
        return 0;
    const size_t nameLength = std::strlen(name), extensionsLength = std::strlen(extensions);
    const size_t mimeLength = mimeType != nullptr ? std::strlen(mimeType) : 0;
    // Record and strings share one block. Without a MIME type, name "PNG" and extensions "png" add
    // 4 + 4 bytes to the record size. The sum is 64-bit so that the limit check comes before the
    // cast to int32_t.
    const uint64_t bytes = uint64_t(sizeof(vlPluginFileType)) + nameLength + 1 + extensionsLength + 1 +
                           (mimeType != nullptr ? mimeLength + 1 : 0);
    if (bytes > INT32_MAX)
        return 0;
    auto *record = static_cast<vlPluginFileType *>(AllocMemory(static_cast<int32_t>(bytes), 1));
    if (record == nullptr)
        return 0;
    // The strings start right behind the record, so one FreeMemory call releases everything and
    // the caller's texts need not outlive this call.
    char *text = reinterpret_cast<char *>(record + 1);
    record->type = type;
    record->name = text;
    text = CopyText(text, name, nameLength);
    if (mimeType != nullptr) {
        record->mimeType = text;
        text = CopyText(text, mimeType, mimeLength);
    }
    record->extensions = text;
    CopyText(text, extensions, extensionsLength);
    // A format id is kept only for types that can be saved.
    if ((flags & FILETYPEFLAGS_SAVE) != 0)
        record->formatId = formatId;
    record->flags = flags;
    if (info->fileTypes == nullptr) {
        info->fileTypes = record;
        return 1;
    }
    // Appending at the end keeps the order in which the plug-in declared its types.
    auto *last = static_cast<vlPluginFileType *>(info->fileTypes);
    while (last->next != nullptr)
        last = last->next;
    last->next = record;
    return 1;
}

void FreePluginFileTypes(vlPluginInfo *info)
{
    if (info == nullptr)
        return;
    auto *type = static_cast<vlPluginFileType *>(info->fileTypes);
    // Detached first, so the info record never points at freed memory and a second call finds
    // nothing to free.
    info->fileTypes = nullptr;
    while (type != nullptr) {
        // The link lies inside the block, so it must be read before the block is freed.
        vlPluginFileType *next = type->next;
        FreeMemory(type);
        type = next;
    }
}
