/*
 * Holds the constant table that pairs each style word with a weight or slant number, several
 * spellings sharing one number.
 */
#include "libs/system/font_style_words.h"

// A value is only unique together with its kind: 100 is Medium as a weight but Italic as a slant.
// Adding a word means raising VL_FONT_STYLE_WORDS too, and removing one without lowering it leaves
// a null word at the end.
const vlFontStyleWord gFontStyleWords[VL_FONT_STYLE_WORDS] = {
    {"Thin", 0, 0},          {"Extralight", 0, 40},   {"Extra-light", 0, 40}, {"Ultralight", 0, 40},
    {"Ultra-light", 0, 40},  {"Light", 0, 50},        {"Book", 0, 75},        {"Normal", 0, 80},
    {"Regular", 0, 80},      {"Medium", 0, 100},      {"Semibold", 0, 180},   {"Semi-bold", 0, 180},
    {"Semi", 0, 180},        {"Demibold", 0, 180},    {"Demi-bold", 0, 180},  {"Demi", 0, 180},
    {"Bold", 0, 200},        {"Extrabold", 0, 205},   {"Extra-bold", 0, 205}, {"Ultrabold", 0, 205},
    {"Ultra-bold", 0, 205},  {"Heavy", 0, 210},       {"Black", 0, 210},      {"Extrablack", 0, 215},
    {"Extra-black", 0, 215}, {"Ultrablack", 0, 215},  {"Ultra-black", 0, 215}, {"Roman", 1, 0},
    {"Italic", 1, 100},      {"Oblique", 1, 110},
};
