/*
 * Translates between key codes and names through one table, in both directions. Named keys and
 * modifiers come from its rows, while a single graphic character is its own code and needs no row.
 * Callers choose the searched part by row number, which is how modifiers can be left out.
 */
#include "libs/event/key_names.h"

#include <cstring>

#include "base/latin1.h"

namespace {

// A qualifier mask as the signed word that key codes share.
constexpr int32_t Mask(uint32_t bits) { return static_cast<int32_t>(bits); }

}  // namespace

// Row numbers matter as much as the contents: the searches start and stop at fixed indices, so
// inserting or moving a row shifts what they cover.
const vlKeyName kKeyNames[KEY_NAME_ROWS] = {
    {"MOVEWINDOW", 6},          {"SIZEWINDOW", 7},
    {"INACTIVEWINDOW", 8},      {"ACTIVEWINDOW", 9},
    {"CLOSEWINDOW", 10},        {"ONBUTTONCLICKALL", 11},
    {"ONBUTTONRIGHTCLICKALL", 12}, {"ONBUTTONOVERALL", 13},
    {"ONKEYDOWNALL", 14},
    {"TAB", 272},     {"RETURN", 274},   {"ENTER", 273},  {"SPACE", 276},   {"ESC", 275},
    {"UP", 256},      {"DOWN", 257},     {"RIGHT", 258},  {"LEFT", 259},    {"HELP", 260},
    {"BACKSPACE", 271}, {"DEL", 277},    {"F1", 261},     {"F2", 262},      {"F3", 263},
    {"F4", 264},      {"F5", 265},       {"F6", 266},     {"F7", 267},      {"F8", 268},
    {"F9", 269},      {"F10", 270},      {"F11", 278},    {"F12", 279},     {"F13", 287},
    {"F14", 288},     {"F15", 289},      {"F16", 290},    {"INSERT", 280},  {"HOME", 281},
    {"END", 282},     {"PAGEUP", 283},   {"PAGEDOWN", 284}, {"PRINT", 285}, {"PAUSE", 286},
    {"LSHIFT", Mask(0x80010000u)},
    {"RSHIFT", Mask(0x80020000u)},
    {"LALT", Mask(0x80040000u)},
    {"RALT", Mask(0x80080000u)},
    {"LCOMMAND", Mask(0x80100000u)},
    {"RCOMMAND", Mask(0x80200000u)},
    {"LCONTROL", Mask(0x80400000u)},
    {"RCONTROL", Mask(0x80800000u)},
};

const char *KeyNameOfCode(int32_t code, int32_t fromRow, int32_t toRow) {
    for (int32_t i = fromRow; i <= toRow; i++)
        if (kKeyNames[i].code == code) return kKeyNames[i].name;
    return nullptr;
}

void EventKeyText(int32_t code, char *out) {
    // A name found here wins over the branches below, so the range has to leave out the tab,
    // enter, return and space rows.
    const char *name = KeyNameOfCode(code, KEYROW_ESC, KEYROW_LAST_KEY);
    if (name != nullptr) {
        std::strcpy(out, name);
    } else if (code == KEY_TAB) {
        std::strcpy(out, "        ");
    } else if (code == KEY_ENTER || code == KEY_RETURN) {
        std::strcpy(out, "\n");
    } else if (code == KEY_SPACE) {
        std::strcpy(out, " ");
    } else {
        out[0] = static_cast<char>(code);
        out[1] = '\0';
    }
}

int32_t KeyCodeOfName(const char *name, size_t length, int32_t lastRow) {
    if (length == 1) {
        const unsigned char c = static_cast<unsigned char>(name[0]);
        // Case counts here, unlike in the table search: A gives 65 and a gives 97.
        return IsGraphicChar(c) ? c : 0;
    }
    // The comparison below gets no length, so a name with a zero byte inside is turned away first;
    // otherwise UP, a zero byte and more text would match UP.
    if (length == 0 || std::strlen(name) != length) return 0;
    for (int32_t i = KEYROW_FIRST_KEY; i <= lastRow; i++)
        if (CompareNoCase(name, kKeyNames[i].name) == 0) return kKeyNames[i].code;
    return 0;
}
