// The loaded skeleton (Tavlin record) and its sub-records, as the ske
// reader fills them. Every list is an SV array (sv_array.h) followed, where
// it has one, by a count that the reader sets when it finishes.
#pragma once

#include <cstdint>

// One bone of one keyframe.
struct TavlinPin {
    float angle;      // direction in radians
    float length;     // distance from the parent pin's position
    float size;       // scale of the pin's skin
    uint32_t unused[2];  // not stored in the file; zero
    uint32_t flags;   // bits 0-2 blend mode (1 straight line), bit 4 no skin and a relative angle
    int32_t skin;     // index into skins, -1 for none
    int32_t extra;    // carried along
    int32_t parent;   // index of the parent pin in the same keyframe, -1 for a root
    uint32_t id;      // identity across keyframes; index into namePins
};

// Flag bits of a pin.
constexpr uint32_t kPinBlendMask = 7;
constexpr uint32_t kPinBlendVector = 1;
constexpr uint32_t kPinNoSkin = 16;
constexpr uint32_t kPinRelativeAngle = 0x80000000u;  // only inside a blend

struct TavlinKeyframe {
    TavlinPin *pins;
    uint32_t pinCount;
    uint32_t duration;    // in 1/timeBase of a time step
    int32_t firstEvent;   // index into the record's events, -1 for none
    uint32_t eventCount;  // events firstEvent .. firstEvent + eventCount - 1 fire on entry
};

struct TavlinAnim {
    char name[32];
    TavlinKeyframe *keyframes;
    uint32_t keyframeCount;
    float speed;  // factor on the time step
};

struct TavlinSkin {
    int32_t texture;  // index into textures, -1 for none
    float offsetX, offsetY;  // centre offset from the bone's midpoint, in bone axes
    float scaleX, scaleY;
    float angle;      // added to the bone direction
    int32_t layer;    // -1, or 0 to 8; nothing depends on it
};

struct TavlinImage;

struct TavlinTexture {
    uint32_t file;       // index of the texture file in the ske file
    TavlinImage *image;  // the loaded picture of that file; NULL before loading
    int32_t x, y, w, h;  // the rectangle of the picture a skin shows
};

// Value types of an event (two bits per value).
constexpr uint32_t kEventNil = 0;
constexpr uint32_t kEventFloat = 1;
constexpr uint32_t kEventInteger = 2;

struct TavlinEvent {
    uint32_t nameIndex;  // index into nameEvents
    uint32_t types;      // value v in bits 2v .. 2v + 1
    uint32_t values[6];  // read as i32 or f32 by type
};

struct TavlinAabb {
    float box[4];
    uint32_t words[2];
};

struct TavlinName {
    char text[32];
};

struct Tavlin {
    uint32_t timeBase;  // keyframe durations count in 1/timeBase of a time step
    int32_t unitScale;  // pixels per skeleton unit; negative: 1/|unitScale|
    TavlinAnim *anims;
    TavlinTexture *textures;
    TavlinSkin *skins;
    TavlinEvent *events;
    TavlinAabb *aabbs;
    uint32_t animCount, textureCount, skinCount, eventCount, aabbCount;
    TavlinName *namePins;
    TavlinName *nameEvents;
    TavlinName *nameAabb;
    uint32_t namePinCount, nameEventCount, nameAabbCount;
    // The textures acquired from the cache for this record, one per texture
    // file; they are released with the record.
    TavlinImage **images;
};

// A texture file named by the ske file.
struct TavlinTextureFile {
    char name[512];
    uint32_t index;     // its own position in the list
    uint32_t colorKey;  // 0xRRGGBB made transparent, 0 for none
};

struct TavlinTextureList {
    TavlinTextureFile *files;
    uint32_t count;
};

// A loaded texture picture (host memory).
struct TavlinImage {
    void *picture;     // the host's picture handle
    uint32_t *pixels;  // width x height texels, rows top-down; bytes red, green, blue, alpha
    int32_t width, height;
    int32_t hasAlpha;
};

// Pixels per skeleton unit as drawn: unitScale, or 1/|unitScale| for a
// negative one.
float EffectiveUnitScale(const Tavlin *tavlin);
