/*
 * Answers a script's direct questions about mouse, keys and joysticks and passes on its port
 * messages. The polling commands check their arguments, read the current state without waiting and
 * push the answer on the script's stack. A command returns the number of values it pushed, or an
 * error code when the call cannot be carried out. The mouse commands share two small helpers,
 * while CmdSendMessage builds its text in two passes of BuildPortMessage.
 */
#include "libs/event/event_input.h"

#include <cstring>

#include "libs/event/event_display.h"
#include "libs/event/event_queue.h"
#include "libs/event/key_names.h"
#include "platform/linux/joystick.h"
#include "platform/linux/memory.h"
#include "platform/linux/user_messages.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

constexpr size_t kPortNameMax = 127;

int32_t PushMouseButton(vlVmState *state, int32_t button) {
    CheckArgCount(state, 0, 0);
    VmPushNumber(state, DisplayMouseButton(EventCurrentDisplay(), button) ? 1 : 0);
    return 1;
}

int32_t PushPointer(vlVmState *state, bool vertical) {
    CheckArgCount(state, 0, 0);
    int32_t x = 0, y = 0;
    DisplayPointer(EventCurrentDisplay(), &x, &y);
    VmPushNumber(state, vertical ? y : x);
    return 1;
}

}  // namespace

int32_t CmdIsLeftMouse(vlVmState *state) { return PushMouseButton(state, 0); }
int32_t CmdIsRightMouse(vlVmState *state) { return PushMouseButton(state, 1); }
int32_t CmdIsMidMouse(vlVmState *state) { return PushMouseButton(state, 2); }
int32_t CmdMouseX(vlVmState *state) { return PushPointer(state, false); }
int32_t CmdMouseY(vlVmState *state) { return PushPointer(state, true); }

int32_t CmdIsKeyDown(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    size_t length = 0;
    const char *name = GetArgString(state, 1, &length);
    const int32_t code = KeyCodeOfName(name, length, KEYROW_LAST);
    if (code == 0) return ERR_WRONGUSAGE;
    vlDisplay *display = EventCurrentDisplay();
    int32_t down;
    // A negative code is a set of qualifier bits with bit 31 on, a positive one a single key. The
    // whole set must be down: for a code of 0x80000010, bit 4 alone gives 0, since bit 31 has to
    // be present too.
    if (code < 0) {
        const uint32_t mask = static_cast<uint32_t>(code);
        down = (DisplayQualifiers(display) & mask) == mask;
    } else {
        down = DisplayKeyState(display, code) != 0;
    }
    VmPushNumber(state, down);
    return 1;
}

int32_t CmdResetKeyStates(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    EventResetDisplayInput(EventCurrentDisplay());
    return 0;
}

// With out null it only measures, so both passes share the same arithmetic. Each argument adds its
// length plus three, for the blank and two quotation marks: PLAY with abc and an empty argument
// gives 4 + 6 + 3 = 13.
size_t BuildPortMessage(const char *command, size_t commandLength, const char *const *arguments,
                        const size_t *lengths, int32_t count, char *out) {
    size_t n = commandLength;
    if (out != nullptr) std::memcpy(out, command, commandLength);
    for (int32_t i = 0; i < count; i++) {
        if (out != nullptr) {
            out[n] = ' ';
            out[n + 1] = '"';
            std::memcpy(out + n + 2, arguments[i], lengths[i]);
            out[n + 2 + lengths[i]] = '"';
        }
        n += lengths[i] + 3;
    }
    if (out != nullptr) out[n] = '\0';
    return n;
}

int32_t CmdSetEventTimeout(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    SetRuntimeTag(state, VL_TAG_EVENTTIMEOUT, GetArgInteger(state, 1));
    return 0;
}

int32_t CmdFreeEventCache(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    return RemoveQueuedEvents(state, -1, 1);
}

int32_t CmdCreatePort(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    size_t length = 0;
    const char *name = GetArgString(state, 1, &length);
    if (length > kPortNameMax) return ERR_WRONGUSAGE;
    return CreateUserPort(name);
}

int32_t CmdSendMessage(vlVmState *state) {
    const int32_t count = VmGetTop(CheckArgCount(state, 2, 0));
    const char *port = GetArgString(state, 1, nullptr);
    size_t commandLength = 0;
    const char *command = GetArgString(state, 2, &commandLength);
    // The first blank ends the command in the finished text, so a command that is empty or holds a
    // blank could not be told from its arguments.
    if (commandLength == 0 || std::memchr(command, ' ', commandLength) != nullptr) return ERR_WRONGUSAGE;
    const int32_t extra = count - 2;
    const char *arguments[VM_MAX_FRAME_VALUES];
    size_t lengths[VM_MAX_FRAME_VALUES];
    // The strings are fetched before memory is taken, so an argument error raised here leaves no
    // buffer behind.
    for (int32_t i = 0; i < extra; i++) arguments[i] = GetArgString(state, 3 + i, &lengths[i]);
    const size_t total = BuildPortMessage(command, commandLength, arguments, lengths, extra, nullptr);
    // AllocMemory is given a signed 32-bit size, so the length with its terminator is checked
    // before the cast.
    if (total + 1 > static_cast<size_t>(INT32_MAX)) return ERR_MEM;
    char *text = static_cast<char *>(AllocMemory(static_cast<int32_t>(total + 1), 0));
    if (text == nullptr) return ERR_MEM;
    BuildPortMessage(command, commandLength, arguments, lengths, extra, text);
    const int32_t e = SendUserMessage(port, text);
    // Freed before the result is examined, so both outcomes release it. The port name is not part
    // of this buffer and stays usable for the error.
    FreeMemory(text);
    if (e == ERR_FINDPORT) SetErrorArgString(port);
    return e;
}

int32_t CmdJoyDir(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    int32_t direction = 0;
    const int32_t e = ReadJoystick(GetArgInteger(state, 1), &direction, nullptr);
    if (e != 0) return e;
    VmPushNumber(state, direction);
    return 1;
}

int32_t CmdJoyFire(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    const int32_t port = GetArgInteger(state, 1);
    const int32_t button = GetArgIntegerOpt(state, 2, 1);
    if (button < 0 || button > 32) return ERR_WRONGUSAGE;
    uint32_t buttons = 0;
    const int32_t e = ReadJoystick(port, nullptr, &buttons);
    if (e != 0) return e;
    // Button 0 asks for the whole bit mask, buttons 1 to 32 for one bit. With a mask of 5, button
    // 1 gives 1, button 2 gives 0, button 3 gives 1 and button 0 gives 5. The limit of 32 keeps
    // the shift at 31 or less, as shifting a 32-bit value by 32 is undefined.
    VmPushNumber(state, button == 0 ? static_cast<double>(buttons) : static_cast<double>((buttons >> (button - 1)) & 1u));
    return 1;
}

int32_t CmdCountJoysticks(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    int32_t count = 0;
    const int32_t e = EnumerateJoysticks(&count);
    if (e != 0) return e;
    VmPushNumber(state, count);
    return 1;
}
