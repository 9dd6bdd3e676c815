// CallEventHandler: the handler's table, built from the message by kind, and
// the protected call of the handler.
#include <cstring>

#include "libs/event/event_buttons.h"
#include "libs/event/event_display.h"
#include "libs/event/event_handlers.h"
#include "libs/event/event_keys.h"
#include "libs/event/event_media.h"
#include "libs/event/event_message.h"
#include "libs/event/plugin_event_types.h"
#include "libs/script_callback.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "base/error_codes.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Reads the object through a vlObjectHeader pointer, so each object passed here must begin with
// that header. NULL gives number 0 without a handle, which lets callers convert pointers that
// their message kind leaves unset.
vlObjectRef IdOf(const void *object) {
    if (object == nullptr) return vlObjectRef{0, nullptr};
    const vlObjectHeader *h = static_cast<const vlObjectHeader *>(object);
    return vlObjectRef{h->id, h->handle};
}

// The fields a kind's table has besides "action" and "id".
int32_t ExtraFields(int32_t kind) {
    // The counts only presize the table in CallEventHandler. A button has up to 10: x, y, width,
    // height, three pressed states, display, layer and layername. Adjust a count when its case in
    // FillTable gains a field.
    switch (kind) {
    case MSG_BUTTON: return 10;
    case MSG_DROPFILE:
    case MSG_USERMESSAGE: return 4;
    case MSG_SIZEWINDOW:
    case MSG_MOVEWINDOW:
    case MSG_MOUSEMOVE:
    case MSG_MEDIA:
    case MSG_CONNECT:
    case MSG_FILLMUSICBUFFER: return 2;
    case MSG_KEY:
    case MSG_MODESWITCH:
    case MSG_ORIENTATION: return 1;
    default: return 0;
    }
}

// Writes "action" into the table on the top: the message's action string,
// which lies just above the stack base.
void SetAction(vlVmState *state, const vlEventMessage *m) {
    PushEventKey(state, KEY_ACTION);
    // The index is absolute, so the key just pushed does not shift it. After key and value are
    // pushed the table sits at -3, which is where the raw set expects it.
    VmPushCopy(state, m->stackBase + 1);
    VmRawSet(state, -3);
}

// Writes "id" into the table on the top and remembers it in the message.
void SetId(vlVmState *state, vlEventMessage *m, const vlObjectRef &id) {
    PushEventKey(state, KEY_ID);
    // A handle takes precedence over the number. An empty reference, as IdOf makes from NULL, is
    // therefore written as the number 0.
    if (id.handle != nullptr) VmPushLightUserdata(state, id.handle);
    else VmPushNumber(state, id.id);
    VmRawSet(state, -3);
    m->id = id;
    m->hasId = 1;
}

// Takes an explicit length because the bytes can contain zeros: the "args" field separates its
// arguments with them.
void SetBytes(vlVmState *state, const char *field, const char *bytes, size_t length) {
    VmPushString(state, field);
    VmPushBytes(state, bytes, length);
    VmRawSet(state, -3);
}

void FillButton(vlVmState *state, vlEventMessage *m) {
    const vlBGPicButton *b = m->button;
    SetAction(state, m);
    SetId(state, m, b->id);
    SetFieldNumber(state, "x", b->left);
    SetFieldNumber(state, "y", b->top);
    // The right and bottom edges are inclusive, hence the + 1: left 10 and right 19 give a width
    // of 10.
    SetFieldNumber(state, "width", b->right - b->left + 1);
    SetFieldNumber(state, "height", b->bottom - b->top + 1);
    SetFieldNumber(state, "mousedown", b->leftPressed);
    SetFieldNumber(state, "rightmousedown", b->rightPressed);
    SetFieldNumber(state, "midmousedown", b->middlePressed);
    const vlObjectRef display = IdOf(m->display);
    SetFieldObjectRef(state, "display", &display);
    // Only layer buttons have these two fields; for other types the layer is not looked at and the
    // script finds no such keys.
    if (b->type == BUTTON_LAYER) {
        SetFieldNumber(state, "layer", ButtonLayerPosition(b->layer));
        SetFieldString(state, "layername", ButtonLayerName(b->layer));
    }
}

// The drop list: names each ended by a zero byte, the list by an empty name.
void FillDropFiles(vlVmState *state, const vlEventMessage *m) {
    VmPushString(state, "dropfiles");
    VmNewTable(state);
    int32_t count = 0;
    // Each step skips a name and its zero byte. The bytes "a", 0, "bc", 0, 0 give two names and a
    // count of 2; NULL data gives an empty table and 0.
    for (const char *name = static_cast<const char *>(m->data); name != nullptr && *name != '\0';
         name += std::strlen(name) + 1) {
        VmPushString(state, name);
        // Indices start at 0, so the last name is at numdropfiles - 1.
        VmRawSetIndex(state, -2, count++);
    }
    VmRawSet(state, -3);
    SetFieldNumber(state, "numdropfiles", count);
}

// The user message: "command", "args", "rawargs", "argc". ERR_MEM when the
// arguments cannot be held.
int32_t FillUserMessage(vlVmState *state, const vlEventMessage *m) {
    SetAction(state, m);
    const char *text = m->text != nullptr ? m->text : "";
    const size_t length = m->text != nullptr ? m->textLength : 0;
    // The search is bounded by the length and not by a zero byte. Empty or missing text finds no
    // blank and yields an empty command with argc 0.
    const char *blank = static_cast<const char *>(std::memchr(text, ' ', length));
    if (blank == nullptr) {
        SetBytes(state, "command", text, length);
        SetFieldString(state, "args", "");
        SetFieldString(state, "rawargs", "");
        SetFieldNumber(state, "argc", 0);
        return 0;
    }
    // For "play a b" the length is 8 and the blank is at 4, so raw is "a b" and rawLength is 8 - 5
    // = 3.
    const char *raw = blank + 1;
    const size_t rawLength = length - static_cast<size_t>(raw - text);
    char *args = nullptr;
    // Nothing is allocated when the blank ends the text: "play " reports empty args with argc 1,
    // unlike "play", which reports 0. On failure the half-filled table stays on the stack, and
    // CallEventHandler drops it.
    if (rawLength > 0 && (args = static_cast<char *>(AllocMemory(static_cast<int32_t>(rawLength), 0))) == nullptr)
        return ERR_MEM;
    int32_t argc = 1;
    // A buffer of rawLength bytes is enough, because the splitter writes at most one byte for each
    // byte it reads.
    const size_t argsLength = args != nullptr ? SplitMessageArguments(raw, rawLength, args, &argc) : 0;
    SetBytes(state, "command", text, static_cast<size_t>(blank - text));
    SetBytes(state, "args", args != nullptr ? args : "", argsLength);
    SetBytes(state, "rawargs", raw, rawLength);
    SetFieldNumber(state, "argc", argc);
    FreeMemory(args);
    return 0;
}

// The fields of the table on the top, by message kind.
int32_t FillTable(vlVmState *state, vlEventMessage *m) {
    // Converted for each kind, including those that carry no display; IdOf accepts the NULL.
    const vlObjectRef display = IdOf(m->display);
    switch (m->kind) {
    case MSG_BUTTON: FillButton(state, m); return 0;
    case MSG_KEY:
        SetAction(state, m);
        SetFieldString(state, "key", m->key);
        SetId(state, m, display);
        return 0;
    case MSG_SIZEWINDOW:
    case MSG_MOVEWINDOW: {
        int32_t x = 0, y = 0, width = 0, height = 0;
        // Position and size are read now and not taken from the message, so a handler that runs
        // late sees the window's present geometry.
        DisplayGeometry(m->display, &x, &y, &width, &height);
        SetAction(state, m);
        if (m->kind == MSG_SIZEWINDOW) {
            SetFieldNumber(state, "width", width);
            SetFieldNumber(state, "height", height);
        } else {
            SetFieldNumber(state, "x", x);
            SetFieldNumber(state, "y", y);
        }
        SetId(state, m, display);
        return 0;
    }
    case MSG_INTERVAL:
    case MSG_TIMEOUT:
    case MSG_DISCONNECT:
    case MSG_RECEIVEDATA:
    case MSG_RECEIVEUDPDATA: {
        // Connection events take their id from the connection and UDP data from the UDP object;
        // the timers, which have no such object here, use the reference stored in idSource.
        const vlObjectRef id = m->kind == MSG_DISCONNECT || m->kind == MSG_RECEIVEDATA ? IdOf(m->connection)
                               : m->kind == MSG_RECEIVEUDPDATA                         ? IdOf(m->udpObject)
                                                                                       : m->idSource;
        SetAction(state, m);
        SetId(state, m, id);
        return 0;
    }
    case MSG_MOUSEMOVE: {
        int32_t x = 0, y = 0;
        DisplayPointer(EventCurrentDisplay(), &x, &y);
        SetAction(state, m);
        SetFieldNumber(state, "x", x);
        SetFieldNumber(state, "y", y);
        SetId(state, m, display);
        return 0;
    }
    case MSG_MEDIA:
        SetAction(state, m);
        SetId(state, m, m->idSource);
        // The media events share one kind, so the action string decides: only these two sample
        // events carry time and starts.
        if (std::strcmp(m->action, "OnSampleEnd") == 0 || std::strcmp(m->action, "OnSampleLoop") == 0) {
            SetFieldNumber(state, "time", m->time);
            SetFieldNumber(state, "starts", m->starts);
        }
        return 0;
    case MSG_MODESWITCH:
        SetAction(state, m);
        SetFieldNumber(state, "mode", DisplayScreenMode(m->display));
        SetId(state, m, display);
        return 0;
    case MSG_DROPFILE:
        SetAction(state, m);
        SetId(state, m, display);
        SetFieldNumber(state, "x", m->x);
        SetFieldNumber(state, "y", m->y);
        FillDropFiles(state, m);
        return 0;
    // A connection has two ids and no "id" field, so hasId stays 0 for this kind.
    case MSG_CONNECT: {
        const vlObjectRef server = IdOf(m->server);
        const vlObjectRef client = IdOf(m->connection);
        SetAction(state, m);
        SetFieldObjectRef(state, "serverid", &server);
        SetFieldObjectRef(state, "clientid", &client);
        return 0;
    }
    case MSG_USERMESSAGE: return FillUserMessage(state, m);
    case MSG_ORIENTATION:
        SetAction(state, m);
        SetId(state, m, display);
        SetFieldNumber(state, "orientation", DisplayOrientation(m->display));
        return 0;
    case MSG_FILLMUSICBUFFER:
        SetAction(state, m);
        SetId(state, m, m->idSource);
        SetFieldNumber(state, "samples", m->samples);
        SetFieldNumber(state, "count", m->count);
        return 0;
    case MSG_PLUGIN: {
        // A type of the foreign plug-in interface cannot be called on this
        // platform; a type without a callback gets only its action.
        const vlPluginEventType *type = m->pluginType;
        // The callback adds its fields to the table on the top and must leave that table there,
        // because SetAction writes to it next. Since the action is set afterwards, it replaces one
        // the callback may have stored.
        if (type != nullptr && type->callback != nullptr && !type->foreign)
            type->callback(state, type->id, m->pluginData);
        SetAction(state, m);
        return 0;
    }
    case MSG_TOUCH: return 0;
    default:  // MSG_DISPLAY and window events of that kind
        SetAction(state, m);
        SetId(state, m, display);
        return 0;
    }
}

}  // namespace

// Splits at blanks outside quotes and drops the quotes: a "b c" d becomes a, 0, b c, 0, d, which
// is 7 bytes with argc 3. Two blanks in a row make an empty argument, and an unclosed quote keeps
// the rest together. No zero follows the last argument, so the returned length is needed to find
// its end.
size_t SplitMessageArguments(const char *raw, size_t length, char *out, int32_t *argc) {
    size_t n = 0;
    bool quoted = false;
    *argc = 1;
    for (size_t i = 0; i < length; i++) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            out[n++] = '\0';
            (*argc)++;
        } else {
            out[n++] = c;
        }
    }
    return n;
}

// Pushes the action, the handler function and a new table, lets FillTable fill that table by kind,
// then calls the function with it. With direct 0 the action and the table stay on the stack below
// the call for the caller; otherwise neither is kept.
int32_t CallEventHandler(vlVmState *state, vlEventMessage *message, int32_t direct) {
    // Recorded before anything is pushed: SetAction finds the action string through it, and the
    // failure path below resets the stack to it.
    message->stackBase = VmGetTop(state);
    message->hasId = 0;
    if (!VmCheckStack(state, 8)) return ERR_STACK;
    VmPushString(state, message->action);
    VmRawGetIndex(state, VM_REGISTRY_INDEX, message->handler);
    // Room for the kind's fields, the user data and the four fields that
    // WaitEvent adds.
    VmNewTableSized(state, 0, 4 + ExtraFields(message->kind) + (message->userdata != -1));
    const int32_t e = FillTable(state, message);
    // The handler is not run when its table could not be built; the reset removes the action, the
    // function and the partial table.
    if (e != 0) {
        VmSetTop(state, message->stackBase);
        return e;
    }
    if (message->userdata != -1) {
        PushEventKey(state, KEY_USERDATA);
        VmRawGetIndex(state, VM_REGISTRY_INDEX, message->userdata);
        VmRawSet(state, -3);
    }
    if (!direct) {
        // The stack above the base is action, function, table. Inserting a copy of the table at
        // base + 2 gives action, table, function, table, so the call uses up the last two and the
        // first two remain.
        VmPushCopy(state, -1);
        VmInsert(state, message->stackBase + 2);
    } else {
        // The action string is no longer needed once the table is filled, so only the function and
        // its argument remain.
        VmRemove(state, message->stackBase + 1);
    }
    const bool sound = message->kind == MSG_FILLMUSICBUFFER;
    // The flag is raised just around the script call. The result is kept in a variable so that the
    // flag is cleared before returning, also when the handler reports an error.
    if (sound) gSoundCallbackActive = 1;
    const int32_t result = CallScriptCallback(state, 1, -1);
    if (sound) gSoundCallbackActive = 0;
    return result;
}

// Fills a message for the music handler and passes it to CallEventHandler. Without an installed
// handler it returns 0 and leaves the message and the stack untouched, so 0 does not prove that a
// handler ran.
int32_t CallFillMusicBuffer(vlVmState *state, vlEventMessage *message, const vlObjectRef *music, int32_t samples,
                            int32_t count, int32_t direct) {
    const vlEventHandlerSlot &slot = gGlobalEventHandlers[GH_FILLMUSICBUFFER];
    if (!HandlerInstalled(slot)) return 0;
    vlEventMessage own{};
    // A caller that does not need the message afterwards may pass NULL; the zeroed local one then
    // serves for this call only.
    vlEventMessage *m = message != nullptr ? message : &own;
    m->kind = MSG_FILLMUSICBUFFER;
    // The copy is unbounded, so the action field must hold at least 16 bytes: 15 letters and the
    // closing zero.
    std::strcpy(m->action, "FillMusicBuffer");
    m->handler = slot.function;
    m->userdata = slot.userdata;
    m->idSource = *music;
    m->samples = samples;
    m->count = count;
    const int32_t result = CallEventHandler(state, m, direct);
    // A direct caller gets its stack back at the old height, whatever the handler returned.
    // Otherwise the action and the table stay there for the caller to use.
    if (direct) VmSetTop(state, m->stackBase);
    return result;
}
