// The host functions of the C runtime and system tables.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/latin1.h"
#include "platform/linux/memory.h"
#include "runtime/core/applet.h"
#include "runtime/core/object_data.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/plugins/plugin_hooks.h"
#include "runtime/plugins/plugin_loader.h"
#include "runtime/plugins/plugin_tables.h"

// A plug-in's object records begin with the host's object header.
static_assert(offsetof(vlPluginObjectHeader, type) == offsetof(vlObjectHeader, type), "object header: type");
// HostRegisterObjectType and HostFreeObjectData cast between the two header types, so a field
// moved on one side only must stop the build here.
static_assert(offsetof(vlPluginObjectHeader, id) == offsetof(vlObjectHeader, id), "object header: id");
static_assert(offsetof(vlPluginObjectHeader, handle) == offsetof(vlObjectHeader, handle), "object header: handle");
static_assert(offsetof(vlPluginObjectHeader, objectData) == offsetof(vlObjectHeader, objectData),
              "object header: object data");
static_assert(offsetof(vlPluginObjectHeader, next) == offsetof(vlObjectHeader, next), "object header: next");
static_assert(sizeof(vlPluginObjectHeader) == sizeof(vlObjectHeader), "object header size");

vlPluginHooks gPluginHooks = {};

int32_t HostToLower(int32_t c)
{
    // The range check keeps the index inside the Latin-1 table; values such as -1 or 300 come back
    // unchanged.
    return c >= 0 && c <= 255 ? gLatin1LowerMap[static_cast<size_t>(c)] : c;
}

int32_t HostToUpper(int32_t c)
{
    return c >= 0 && c <= 255 ? gLatin1UpperMap[static_cast<size_t>(c)] : c;
}

char *HostStrToLower(char *text)
{
    return text != nullptr ? LowerCaseInPlace(text) : nullptr;
}

char *HostStrToUpper(char *text)
{
    // Without the unsigned char cast, a byte like 0xE9 would be a negative index where char is
    // signed. A NULL text skips the loop and is returned as NULL.
    for (char *p = text; p != nullptr && *p != '\0'; p++)
        *p = static_cast<char>(gLatin1UpperMap[static_cast<unsigned char>(*p)]);
    return text;
}

int32_t HostGetAppletInfo(vlPluginTag *tags)
{
    // Static, because the plug-in keeps a pointer to this text after the call returns.
    static const char kNone[] = "";
    const vlAppletRecord *record = GetAppletRecord(nullptr);
    int32_t served = 0;
    for (vlPluginTag *t = tags; t != nullptr && t->tag != 0; t++) {
        // Tag 25 is answered in the list itself, while tags 26 to 30 write through the address
        // held in their value.
        if (t->tag == 25) {
            t->value = 0;
            served++;
        } else if (t->tag >= 26 && t->tag <= 30) {
            if (t->value != 0) {
                // Tag 26 selects info[0] and tag 30 info[4]. The plug-in receives the record's own
                // pointer, not a copy.
                const char *text = record != nullptr ? record->info[t->tag - 26] : kNone;
                *reinterpret_cast<const char **>(t->value) = text;
            }
            // A tag in this range counts as served even when its value is 0 and nothing was
            // written.
            served++;
        }
    }
    return served;
}

void FormatDateString(char *buffer)
{
    static const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) == nullptr) {
        buffer[0] = '\0';
        return;
    }
    // The year in full, so that the text stays right after 2099.
    char text[64];
    // tm_year counts from 1900, so 124 prints as 2024; a full result is "05-Mar-2024 09:07:03",
    // exactly 20 characters.
    std::snprintf(text, sizeof text, "%.2d-%s-%.4d %.2d:%.2d:%.2d", local.tm_mday, kMonths[local.tm_mon],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    // The cap of 20 characters plus the terminator keeps to the 21 bytes the interface promises; a
    // five-digit year would lose the last digit of the seconds.
    const size_t length = std::strlen(text) < 20 ? std::strlen(text) : 20;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

void *HostAlloc(size_t size, uint32_t flags)
{
    // AllocMemory takes a signed 32-bit size. Without this test a request of 0x100000010 bytes
    // would be cut to 16 and still appear to succeed.
    if (size > INT32_MAX)
        return nullptr;
    return AllocMemory(static_cast<int32_t>(size), (flags & 1) != 0);
}

int32_t HostAddHook(int32_t kind, vlPluginWord value1, vlPluginWord value2)
{
    // The list keeps 32-bit values; nothing reads them back.
    return AddHostHook(kind, static_cast<int32_t>(value1), static_cast<int32_t>(value2), 0);
}

int32_t HostRegisterEventType(const char *name, vlPluginEventCallback callback)
{
    if (gPluginHooks.RegisterPluginEventType == nullptr)
        return 0;
    const int32_t id = gPluginHooks.RegisterPluginEventType(name, callback, 0);
    // The registry answers ERR_MEM when out of memory; a plug-in sees 0.
    if (id <= 0 || id == ERR_MEM)
        return 0;
    // The loader is told of the id only after the registry has accepted the type, so refused names
    // leave no note.
    NotePluginEventType(id);
    return id;
}

void HostPostPluginEvent(int32_t type, void *data)
{
    if (gPluginHooks.PostPluginEvent != nullptr)
        gPluginHooks.PostPluginEvent(type, data);
}

int32_t HostRegisterObjectType(vlPluginWord, const char *name, vlPluginObjectHeader **head,
                               vlPluginObjectTypeHandler handler)
{
    if (name == nullptr || head == nullptr)
        return 0;
    int32_t id = 0;
    // The registry receives the address of the plug-in's own list head, so that variable must
    // outlive the registration. The id is valid only when the result is 0.
    if (AddObjectType(reinterpret_cast<vlObjectHeader **>(head), name, handler, &id, 0) != 0)
        return 0;
    NotePluginObjectType(id);
    return id;
}

void HostFreeObjectData(vlVmState *state, vlPluginObjectHeader *object)
{
    // Passes the address of the objectData field, not its value, so the list head itself can be
    // changed. The object record is not freed here.
    if (object != nullptr)
        FreeObjectDataList(state, &reinterpret_cast<vlObjectHeader *>(object)->objectData);
}
