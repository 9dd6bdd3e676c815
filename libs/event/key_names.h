// The event library's key-name table: the legacy label names with their
// kind codes (rows 0-8), the key names with the platform's key codes (rows
// 9-43, TAB to PAUSE) and the modifier names with their qualifier masks
// (rows 44-51), and the conversions between key codes and the names that
// scripts see.
#pragma once

#include <cstddef>
#include <cstdint>

struct vlKeyName {
    const char *name;
    int32_t code;  // key code, label kind, or qualifier mask (0x8xxx0000, negative)
};

constexpr int32_t KEYROW_FIRST_KEY = 9;    // TAB
constexpr int32_t KEYROW_ESC = 13;
constexpr int32_t KEYROW_LAST_KEY = 43;    // PAUSE
constexpr int32_t KEYROW_LAST = 51;        // RCONTROL
constexpr int32_t KEY_NAME_ROWS = 52;

extern const vlKeyName kKeyNames[KEY_NAME_ROWS];

// Key codes of the named keys that have texts of their own.
enum : int32_t { KEY_TAB = 272, KEY_ENTER = 273, KEY_RETURN = 274, KEY_ESC = 275, KEY_SPACE = 276 };

// The name of the first row from..to whose code is `code`; NULL when none.
const char *KeyNameOfCode(int32_t code, int32_t fromRow, int32_t toRow);

// What a key event delivers as "key": the name of its row from ESC to
// PAUSE; for TAB eight blanks, for ENTER and RETURN a line feed, for SPACE
// a blank; any other code the character with that code. `out` holds 32
// bytes.
void EventKeyText(int32_t code, char *out);

// The code of a key name: a one-character name must be a graphic Latin-1
// character and is its own code; a longer one is looked up without regard
// to case in rows TAB .. lastRow (KEYROW_LAST_KEY or KEYROW_LAST; modifiers
// give their negative mask). 0 when not recognised.
int32_t KeyCodeOfName(const char *name, size_t length, int32_t lastRow);
