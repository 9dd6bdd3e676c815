/*
 * Keeps a linked list of open joystick devices with their latest button and axis state.
 * EnumerateJoysticks fills the list, PollJoysticks reads raw bytes from each device, and
 * ApplyJoystickEvents turns them into state. ReadJoystick reads no events itself, so it reports
 * what the last poll stored. CloseJoysticks empties the list and lets the enumeration run again.
 */
#include "platform/linux/joystick.h"

#include <fcntl.h>
#include <linux/joystick.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/memory.h"

vlJoystick *gJoystickList = nullptr;
int32_t gJoysticksEnumerated = 0;

namespace {

std::string gFirstPattern = "/dev/input/js%d";
std::string gSecondPattern = "/dev/js%d";

int OpenDevice(const std::string &pattern, int32_t n) {
    char path[512];
    snprintf(path, sizeof path, pattern.c_str(), n);
    int fd;
    do {
        // Non-blocking, so that PollJoysticks gets an error instead of waiting when no event is
        // pending.
        fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void ApplyEvent(vlJoystick *joy, const js_event &event) {
    // The type is tested by bits because the driver adds JS_EVENT_INIT to the events that report
    // the initial state; those are applied as well.
    if (event.type & JS_EVENT_BUTTON) {
        // The mask has 32 bits, and a shift by 32 or more is undefined.
        if (event.number > 31) return;
        uint32_t bit = 1u << event.number;
        if (event.value)
            joy->buttons |= bit;
        else
            joy->buttons &= ~bit;
    } else if (event.type & JS_EVENT_AXIS) {
        if (event.number == 0)
            joy->x = event.value;
        else
            joy->y = event.value;
    }
}

}  // namespace

size_t ApplyJoystickEvents(vlJoystick *joy, const unsigned char *data, size_t size) {
    // Rounds down to whole events: of 20 bytes, 16 are used and the caller keeps 4.
    size_t whole = size / sizeof(js_event) * sizeof(js_event);
    for (size_t at = 0; at < whole; at += sizeof(js_event)) {
        js_event event;
        memcpy(&event, data + at, sizeof event);
        ApplyEvent(joy, event);
    }
    return whole;
}

vlErrorCode EnumerateJoysticks(int32_t *count) {
    if (!gJoysticksEnumerated) {
        vlJoystick **tail = &gJoystickList;
        for (int32_t n = 0;; n++) {
            int fd = OpenDevice(gFirstPattern, n);
            if (fd < 0) fd = OpenDevice(gSecondPattern, n);
            // The first number that opens under neither pattern ends the search: with devices 0
            // and 2 but no 1, only 0 is found.
            if (fd < 0) break;
            vlJoystick *joy = static_cast<vlJoystick *>(AllocMemory(sizeof(vlJoystick), 1));
            if (!joy) {
                close(fd);
                return ERR_MEM;
            }
            joy->fd = fd;
            *tail = joy;
            tail = &joy->next;
        }
        gJoysticksEnumerated = 1;
    }
    if (count) {
        int32_t n = 0;
        for (vlJoystick *joy = gJoystickList; joy; joy = joy->next) n++;
        *count = n;
    }
    return 0;
}

int32_t JoystickDirection(int32_t x, int32_t y) {
    // For x = 20000 and y = -20000 the column is 2 and the row 0, which gives 1. Exactly 16000
    // still counts as centre.
    int32_t column = x > 16000 ? 2 : x < -16000 ? 0 : 1;
    int32_t row = y < -16000 ? 0 : y > 16000 ? 2 : 1;
    static const int32_t kDirections[3][3] = {
        {7, 0, 1},  // up: left, centre, right
        {6, 8, 2},
        {5, 4, 3},
    };
    return kDirections[row][column];
}

vlErrorCode ReadJoystick(int32_t index, int32_t *direction, uint32_t *buttons) {
    vlErrorCode e = EnumerateJoysticks(nullptr);
    if (e) return e;
    vlJoystick *joy = gJoystickList;
    for (int32_t i = 0; joy && i < index; i++) joy = joy->next;
    // A negative index skips the loop and leaves joy at the head, so it needs its own test.
    if (index < 0 || !joy) return ERR_NOJOYATPORT;
    if (direction) *direction = JoystickDirection(joy->x, joy->y);
    if (buttons) *buttons = joy->buttons;
    return 0;
}

void PollJoysticks() {
    for (vlJoystick *joy = gJoystickList; joy; joy = joy->next) {
        // 256 bytes at a time; a partial event at the end of a read is
        // completed by the next one.
        unsigned char buffer[256 + sizeof(js_event)];
        size_t kept = 0;
        for (;;) {
            ssize_t n = read(joy->fd, buffer + kept, 256);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            size_t total = kept + static_cast<size_t>(n);
            size_t whole = ApplyJoystickEvents(joy, buffer, total);
            kept = total - whole;
            // What is kept is shorter than one event, so the next 256 bytes still fit behind it.
            memmove(buffer, buffer + whole, kept);
        }
    }
}

void CloseJoysticks() {
    while (gJoystickList) {
        vlJoystick *next = gJoystickList->next;
        close(gJoystickList->fd);
        FreeMemory(gJoystickList);
        gJoystickList = next;
    }
    gJoysticksEnumerated = 0;
}

void SetJoystickDevicePatterns(const char *first, const char *second) {
    gFirstPattern = first ? first : "/dev/input/js%d";
    gSecondPattern = second ? second : "/dev/js%d";
}
