// One handler call: what the dispatcher found (vlEventMessage), how it
// becomes the handler's table, and the protected call of the handler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlDisplay;
struct vlBGPic;
struct vlBGPicButton;
struct vlPluginEventType;

// What happened, and which fields the handler's table gets.
enum vlMessageKind : int32_t {
    MSG_NONE = 0,          // nothing was called
    MSG_BUTTON = 1,        // a button's handler
    MSG_KEY = 2,           // OnKeyDown, OnKeyUp
    MSG_DISPLAY = 3,       // a display's mouse, wheel or window handler
    MSG_SIZEWINDOW = 4,
    MSG_MOVEWINDOW = 5,
    MSG_INTERVAL = 6,
    MSG_TIMEOUT = 7,
    MSG_MOUSEMOVE = 8,
    MSG_MEDIA = 9,         // OnSampleEnd, OnSampleLoop, OnMusicEnd, OnVideoEnd
    MSG_LABEL = 11,        // a legacy label was chosen; no function is called
    MSG_MODESWITCH = 12,
    MSG_DROPFILE = 13,
    MSG_CONNECT = 14,
    MSG_DISCONNECT = 15,
    MSG_RECEIVEDATA = 16,
    MSG_RECEIVEUDPDATA = 17,
    MSG_USERMESSAGE = 18,
    MSG_ORIENTATION = 19,
    MSG_FILLMUSICBUFFER = 20,
    MSG_PLUGIN = 21,
    MSG_TOUCH = 22,
};

// Event names of plug-in types (the action) are at most this long.
constexpr int32_t VL_EVENT_NAME_MAX = 139;

struct vlEventMessage {
    vlDisplay *display;         // NULL where none
    int32_t kind;               // vlMessageKind
    vlBGPic *picture;           // the picture whose button fired
    vlBGPicButton *button;      // button events
    int32_t handler;            // registry reference of the function
    int32_t userdata;           // registry reference, -1 = none
    vlObjectRef idSource;       // the interval, timeout, media object or music (a copy)
    int32_t x, y;               // drop events
    char action[VL_EVENT_NAME_MAX + 1];  // the event name the script sees
    char key[32];               // key name of a key event
    int32_t time, starts;       // sample media events
    const char *text;           // user message text
    size_t textLength;
    void *data;                 // the queue event's data (drop list)
    int32_t stackBase;          // stack top before the call
    vlObjectHeader *server, *connection, *udpObject;  // network events
    int32_t samples, count;     // FillMusicBuffer request
    int32_t hasId;              // 1 when "id" was written; then id holds it
    vlObjectRef id;
    vlPluginEventType *pluginType;
    void *pluginData;
};

// Builds the message's table and calls the handler with it in a protected
// call with the callback flag raised. Unless `direct`, the action string
// and a copy of the table stay on the stack at stackBase + 1 and + 2, with
// the handler's results above them (WaitEvent's result is made of them).
// Returns 0, the handler's error code, ERR_USERABORT when the handler ended
// the script, or ERR_MEM (handler not called).
int32_t CallEventHandler(vlVmState *state, vlEventMessage *message, int32_t direct);

// Calls the global fillmusicbuffer handler with a FillMusicBuffer message
// (`message`, or one of its own when NULL) for the music, the missing sample
// frames and the count value; with `direct` the handler's results are
// dropped and the stack is back where it was. 0 when no handler is
// installed, else as CallEventHandler.
int32_t CallFillMusicBuffer(vlVmState *state, vlEventMessage *message, const vlObjectRef *music, int32_t samples,
                            int32_t count, int32_t direct);

// The arguments of a user message (the text after its first blank): a
// quotation mark toggles quoting and is dropped, a blank outside quotes
// becomes a zero byte and separates one more argument, everything else is
// copied. Writes at most `length` bytes to `out` and returns how many;
// *argc is 1 plus the separating blanks.
size_t SplitMessageArguments(const char *raw, size_t length, char *out, int32_t *argc);
