// The reader of Kavro "ske" files.
//
// Little-endian, fields without gaps: the header ("Tvln", 0, version,
// flags from version 3, pin count, timeBase, unitScale when flagged), then
// chunks {u8 id, u32 size, body} up to V2_END. Every failure logs at most
// one line and returns 0; the record and the list then hold what was read
// and the caller frees them.
#pragma once

#include <cstdint>

#include "plugins/kavro/tavlin.h"
#include "plugins/kavro/tavlin_stream.h"

// Chunk ids.
constexpr uint8_t kChunkTextures = 4;
constexpr uint8_t kChunkAnims = 6;
constexpr uint8_t kChunkSkins = 7;
constexpr uint8_t kChunkNames = 8;
constexpr uint8_t kChunkEvents = 9;
constexpr uint8_t kChunkAabbs = 10;
constexpr uint8_t kChunkEnd = 255;

// Reads the file into a zeroed record and texture file list: 1 when it was
// read to V2_END and every index, count and number in it is usable, else 0.
int ReadTavlinFile(Tavlin *record, TavlinTextureList *list, TavlinStream *stream);

// Frees every array of the record (not the acquired textures, which the
// cache releases) and zeroes it; the record's own block is the caller's.
void FreeTavlinRecord(Tavlin *record);
// Frees the list's array and zeroes it.
void FreeTextureList(TavlinTextureList *list);

// The checks after V2_END: parents inside their keyframe and without
// cycles, skin, texture, texture-file and event ranges, a non-zero timeBase
// and unitScale, finite numbers. 1, or 0 after "Bad value in <field>".
int CheckTavlinRecord(Tavlin *record, const TavlinTextureList *list);
