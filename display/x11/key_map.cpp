#include "display/x11/key_map.h"

#include "display/x11/window_state.h"

namespace {

struct KeyRow {
    unsigned long keysym;
    int32_t code;
};

// Searched top to bottom.
const KeyRow kKeyTable[] = {
    {0xFF08, 271},  // BackSpace
    {0xFF09, 272},  // Tab
    {0xFF0D, 274},  // Return
    {0xFF8D, 273},  // KP_Enter
    {0xFF1B, 275},  // Escape
    {0xFFFF, 277},  // Delete
    {0xFF52, 256},  // Up
    {0xFF54, 257},  // Down
    {0xFF53, 258},  // Right
    {0xFF51, 259},  // Left
    {0xFF6A, 260},  // Help
    {0xFF63, 280},  // Insert
    {0xFF55, 283},  // Prior
    {0xFF56, 284},  // Next
    {0xFF61, 285},  // Print
    {0xFF13, 286},  // Pause
    {0xFF58, 281},  // Begin
    {0xFF57, 282},  // End
    {0xFFBE, 261}, {0xFFBF, 262}, {0xFFC0, 263}, {0xFFC1, 264}, {0xFFC2, 265},  // F1-F5
    {0xFFC3, 266}, {0xFFC4, 267}, {0xFFC5, 268}, {0xFFC6, 269}, {0xFFC7, 270},  // F6-F10
    {0xFFC8, 278}, {0xFFC9, 279},                                              // F11, F12
    {0xFFCA, 287}, {0xFFCB, 288}, {0xFFCC, 289}, {0xFFCD, 290},                // F13-F16
    {0xFFAE, 46},   // KP_Decimal
    {0xFFAC, 44},   // KP_Separator
    {0xFFAB, 43},   // KP_Add
    {0xFFAD, 45},   // KP_Subtract
    {0xFFAA, 42},   // KP_Multiply
    {0xFFAF, 47},   // KP_Divide
    {0xFFB0, 48}, {0xFFB1, 49}, {0xFFB2, 50}, {0xFFB3, 51}, {0xFFB4, 52},  // KP_0-KP_4
    {0xFFB5, 53}, {0xFFB6, 54}, {0xFFB7, 55}, {0xFFB8, 56}, {0xFFB9, 57},  // KP_5-KP_9
};

}  // namespace

int32_t KeysymToKeyCode(unsigned long keysym) {
    for (const KeyRow &row : kKeyTable)
        if (row.keysym == keysym) return row.code;
    if (keysym == 0x20) return KEYCODE_SPACE;
    // NoSymbol (0): a key without a mapping.
    if (keysym != 0 && keysym <= 0xFF) return static_cast<int32_t>(keysym);
    return -1;
}

int32_t *ModifierFlag(vlWindowState *ws, unsigned long keysym) {
    switch (keysym) {
    case 0xFFE3: return &ws->ctrlLeft;
    case 0xFFE4: return &ws->ctrlRight;
    case 0xFFE9: return &ws->altLeft;
    case 0xFFEA:
    case 0xFE03: return &ws->altRight;  // ISO_Level3_Shift counts as right Alt
    case 0xFFE1: return &ws->shiftLeft;
    case 0xFFE2: return &ws->shiftRight;
    case 0xFFEB: return &ws->superLeft;
    case 0xFFEC: return &ws->superRight;
    default: return nullptr;
    }
}

void ClearModifierFlags(vlWindowState *ws) {
    ws->ctrlLeft = ws->ctrlRight = ws->altLeft = ws->altRight = 0;
    ws->shiftLeft = ws->shiftRight = ws->superLeft = ws->superRight = 0;
}
