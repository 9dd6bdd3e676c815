// The keyboard map of the event pump: X keysyms to the player's key codes
// (0-299) and the modifier keys that the window state tracks.
#pragma once

#include <cstdint>

struct vlWindowState;

// Key codes of the keys the pump itself looks at.
enum : int32_t { KEYCODE_RETURN = 274, KEYCODE_ESCAPE = 275, KEYCODE_SPACE = 276 };

// The key code of a keysym: a Latin-1 keysym (0-255) is its own code, space
// 276; the other keys come from the table; -1 for every other keysym (no
// symbol, Home, the modifiers, keysyms above 0xFF that the table does not
// list).
int32_t KeysymToKeyCode(unsigned long keysym);

// The flag of the window state that a modifier keysym tracks (Control,
// Alt with ISO_Level3_Shift as right Alt, Shift, Super, left and right);
// NULL for any other keysym.
int32_t *ModifierFlag(vlWindowState *ws, unsigned long keysym);

// Clears the eight modifier flags.
void ClearModifierFlags(vlWindowState *ws);
