// The preload list: resources that an applet wants ready before its first
// line runs. The applet loader reads the entries (one vlPreloadEntry each,
// in file order, with a parameter block by type); the preload pass turns
// each into the library command that a script would have called
// (LoadBrush, OpenFont, CreateDisplay ...) with the entry's id, file and
// options. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "imaging/gradient_record.h"

struct vlAppletRecord;

// Entry types.
enum : int32_t {
    PRELOAD_BGPIC = 0,
    PRELOAD_BRUSH = 1,
    PRELOAD_ANIM = 2,
    PRELOAD_MUSIC = 3,
    PRELOAD_SAMPLE = 4,
    PRELOAD_BUTTON = 5,
    PRELOAD_KEYDOWN = 6,
    PRELOAD_SPRITE = 7,
    PRELOAD_FILE = 8,
    PRELOAD_FONT = 9,
    PRELOAD_DISPLAY = 10,
    PRELOAD_VIDEO = 11,
    PRELOAD_PLUGIN = 12
};

// Fill styles of background-picture and display blocks.
enum : int32_t {
    FILLSTYLE_NONE = 0,
    FILLSTYLE_COLOR = 1,
    FILLSTYLE_GRADIENT = 2,
    FILLSTYLE_TEXTURE = 3
};

// Display flag bits beyond those the options set (settings.h).
enum : uint32_t {
    DISPFLAG_BGPIC = 0x200,
    DISPFLAG_ACTIVE = 0x400,
    DISPFLAG_HIDDEN = 0x800,
    DISPFLAG_LAYERS = 0x1000,
    DISPFLAG_USEQUARTZ = 0x2000,
    DISPFLAG_NOCLOSE = 0x4000,
    DISPFLAG_KEEPSCREENON = 0x40000,
    DISPFLAG_HIDEFROMTASKBAR = 0x80000,
    DISPFLAG_HIDEOPTIONSMENU = 0x100000,
    DISPFLAG_NOHARDWARESCALE = 0x200000
};

// Limits of the fixed buffers of a display block.
constexpr int32_t VL_PRELOAD_MAX_REGIONS = 64;
constexpr int32_t VL_PRELOAD_TITLE_SIZE = 256;
constexpr int32_t VL_PRELOAD_PUBSCREEN_SIZE = 64;

// Background picture (type 0).
struct vlPreloadBGPicBlock {
    int32_t fillStyle;  // FILLSTYLE_...
    int32_t fillColour;
    vlGradient gradient;
    int32_t textureBrush, textureX, textureY;
    int32_t scaleWidth, scaleHeight, smoothScale;
};

// Brush, anim and sprite (types 1, 2, 7).
struct vlPreloadImageBlock {
    int32_t width, height, x, y;
    int32_t frames, framesPerRow;
    int32_t globalAlpha;  // -1 none
    int32_t cache;        // load into the picture cache under the entry's name
    int32_t cacheAlpha;   // ... with its alpha channel
    int32_t cachedLoad;   // take the picture from the cache
    int32_t fromDisk, hardware, skipLoopFrames, deinterlace;
    int32_t scaleWidth, scaleHeight, smoothScale;
};

// Button (type 5).
struct vlPreloadButtonBlock {
    int32_t x, y, width, height;
};

// A drag or size region of a display.
struct vlPreloadRegion {
    int32_t type, x, y, width, height;
};

// Display (type 10).
struct vlPreloadDisplayBlock {
    char title[VL_PRELOAD_TITLE_SIZE];
    uint32_t flags;
    uint32_t flagMask;  // the flags that the applet itself decided
    int32_t bgPicId;
    int32_t x, y, width, height;
    int32_t colour;
    int32_t scaleWidth, scaleHeight;
    vlPreloadRegion dragRegions[VL_PRELOAD_MAX_REGIONS];
    vlPreloadRegion sizeRegions[VL_PRELOAD_MAX_REGIONS];
    int32_t dragRegionCount, sizeRegionCount;
    int32_t fillStyle;
    vlGradient gradient;
    int32_t textureBrush, textureX, textureY;
    char pubScreen[VL_PRELOAD_PUBSCREEN_SIZE];
    int32_t orientation;
};

struct vlPreloadEntry {
    vlPreloadEntry *next;
    int32_t type;          // PRELOAD_...
    int32_t id;
    char *name;            // allocated: file, key or plug-in name; NULL when none
    uint32_t nameOffset, nameSize;
    uint32_t dataOffset, dataSize;  // data size 0: not linked
    int32_t argumentA;     // transparent colour, font size, file mode, version
    int32_t argumentB;     // load-alpha, font flags, revision
    int32_t sourceLine;
    void *block;           // one of the blocks above by type, or NULL
    char appletPath[1024]; // the file that holds linked data
};

// Parameter block sizes and defaults by type. The size is 0 for types that
// have no block.
int32_t PreloadBlockSize(int32_t type);
// Fills a block of that type with its defaults.
void SetPreloadBlockDefaults(int32_t type, void *block);

// A new entry of that type with a default-filled block (when the type has
// one); NULL when out of memory.
vlPreloadEntry *NewPreloadEntry(int32_t type);
// Frees the entry's name, block and the entry itself. NULL does nothing.
void FreePreloadEntry(vlPreloadEntry *entry);
// Frees every entry of the list and empties it.
void FreePreloadList(vlPreloadEntry **list);
// Appends at the end of the list.
void AppendPreloadEntry(vlPreloadEntry **list, vlPreloadEntry *entry);

// Appends a display entry with id 1 and default settings: argument A -1,
// argument B 0, line 0, the given title (when not NULL and not empty, else
// "Vallorium"), centred (-100000), 640 x 480, fill style 1, the gradient
// defaults, orientation 0 and flag 0x400 (active). The entry is stored in
// *added when given. 0 or ERR_MEM.
vlErrorCode AddDefaultDisplayEntry(vlAppletRecord *record, const char *title,
                                   vlPreloadEntry **added = nullptr);
