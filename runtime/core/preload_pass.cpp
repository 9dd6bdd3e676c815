/*
 * Turns an applet's preload list into library calls, building each one on the stack behind a
 * vlPreloadCaller. RunPreloadList first prepares the list: it checks plug-in requirements, adds
 * display 1 if none is listed, merges the command line's display settings and marks pictures that
 * can share one load. Two walks follow, CallEntry serving the files, pictures and buttons and
 * CallDisplay the displays, so a display can refer to a background picture loaded before it. The
 * option helpers expect the options table on top of the stack and leave it there. Each step relies
 * on the ones before it, and the first error ends the run.
 */
#include "runtime/core/preload_pass.h"

#include <cstdio>
#include <cstring>

#include "base/latin1.h"
#include "base/run_globals.h"
#include "runtime/core/applet.h"
#include "runtime/core/errors.h"
#include "runtime/core/linked_files.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/settings.h"

namespace {

// Pushes options and calls, one command at a time.
struct vlCall {
    const vlPreloadCaller *c;
    // The options table must be on top when this is called. setField pops the value just pushed,
    // so the table is on top again for the next option.
    void Number(const char *field, double v)
    {
        c->pushNumber(c->context, v);
        c->setField(c->context, field);
    }
    void Text(const char *field, const char *v)
    {
        c->pushString(c->context, v);
        c->setField(c->context, field);
    }
};

void GradientOptions(vlCall &o, const vlGradient &g)
{
    o.Number("gradientstyle", g.type);
    o.Number("gradientstartcolor", g.startColour);
    o.Number("gradientendcolor", g.endColour);
    o.Number("gradientangle", g.angle);
    o.Number("gradientcenterx", g.centreX);
    o.Number("gradientcentery", g.centreY);
    o.Number("gradientbalance", g.balance);
    o.Number("gradientborder", g.border);
    if (g.stopCount > 0) {
        const vlPreloadCaller *c = o.c;
        c->pushTable(c->context);
        // The count is capped so that the loop stays within VL_GRADIENT_MAX_STOPS entries,
        // whatever the stop count says.
        int32_t n = g.stopCount < VL_GRADIENT_MAX_STOPS ? g.stopCount : VL_GRADIENT_MAX_STOPS;
        for (int32_t i = 0; i < n; i++) {
            c->pushNumber(c->context, g.stops[i].colour);
            // Stops are flattened into one list of colour and position pairs counted from 0: stop
            // 0 fills indexes 0 and 1, stop 2 fills 4 and 5.
            c->setIndex(c->context, 2 * i);
            c->pushNumber(c->context, g.stops[i].position);
            c->setIndex(c->context, 2 * i + 1);
        }
        c->setField(c->context, "gradientcolors");
    }
}

// The gradient or texture options of a background picture or display fill;
// false for the other fill styles, whose options differ between the two.
template <typename Block>
bool GradientOrTextureOptions(vlCall &o, const Block *b)
{
    if (b->fillStyle == FILLSTYLE_GRADIENT) {
        GradientOptions(o, b->gradient);
        return true;
    }
    if (b->fillStyle == FILLSTYLE_TEXTURE) {
        o.Number("texturebrush", b->textureBrush);
        o.Number("texturex", b->textureX);
        o.Number("texturey", b->textureY);
        return true;
    }
    return false;
}

// The scaled size of a background picture or brush.
template <typename Block>
void ScaleOptions(vlCall &o, const Block *b)
{
    o.Number("scalewidth", b->scaleWidth);
    o.Number("scaleheight", b->scaleHeight);
    o.Number("smoothscale", b->smoothScale);
}

// These are the types whose block is a vlPreloadImageBlock, so this test must come before a cast
// to it. Background pictures have a block of their own and are left out.
bool IsImageType(int32_t type)
{
    return type == PRELOAD_BRUSH || type == PRELOAD_ANIM || type == PRELOAD_SPRITE;
}

// A missing name matches nothing, not even another missing name, so two unnamed entries are never
// taken for the same picture.
bool SameName(const char *a, const char *b)
{
    return a != nullptr && b != nullptr && CompareNoCase(a, b) == 0;
}

// Step 4 of the preparation: the same picture loaded twice is decoded once.
void MarkSharedPictures(vlAppletRecord *record)
{
    // Each picture is compared with the later ones only, since the earlier load must fill the
    // cache that the later ones use. With three equal brushes, the first gets cache = 1 and the
    // other two cachedLoad = 1.
    for (vlPreloadEntry *p = record->preloadList; p != nullptr; p = p->next) {
        if (!IsImageType(p->type))
            continue;
        auto *pb = static_cast<vlPreloadImageBlock *>(p->block);
        // A picture already marked to come from the cache is not made a source itself, which keeps
        // all its equals tied to the first one. An animation or sprite with a frame count of 0 is
        // not used as a source either.
        if (pb->cachedLoad != 0 || (p->type != PRELOAD_BRUSH && pb->frames == 0))
            continue;
        for (vlPreloadEntry *q = p->next; q != nullptr; q = q->next) {
            if (!IsImageType(q->type) || !SameName(p->name, q->name))
                continue;
            auto *qb = static_cast<vlPreloadImageBlock *>(q->block);
            // The same file at another size or with other smoothing is a different result, so all
            // three scaling values must agree.
            if (qb->scaleWidth != pb->scaleWidth || qb->scaleHeight != pb->scaleHeight ||
                qb->smoothScale != pb->smoothScale)
                continue;
            qb->cachedLoad = 1;
            pb->cache = 1;
            // argumentB is what CallEntry passes as loadalpha. When a later entry wants alpha and
            // the first one does not, the first is told through cachealpha to provide for it.
            if (q->argumentB == 1 && p->argumentB == 0)
                pb->cacheAlpha = 1;
        }
    }
}

// A null result makes the first pass skip the entry, which is how displays, plug-ins and unknown
// types stay out of it. The mixed-case spelling is the one set as the current command name;
// CallEntry lower-cases its own copy.
const char *CommandName(int32_t type)
{
    switch (type) {
    case PRELOAD_BGPIC: return "LoadBGPic";
    case PRELOAD_BRUSH: return "LoadBrush";
    case PRELOAD_ANIM: return "LoadAnim";
    case PRELOAD_MUSIC: return "OpenMusic";
    case PRELOAD_SAMPLE: return "LoadSample";
    case PRELOAD_BUTTON: return "CreateButton";
    case PRELOAD_KEYDOWN: return "CreateKeyDown";
    case PRELOAD_SPRITE: return "LoadSprite";
    case PRELOAD_FILE: return "OpenFile";
    case PRELOAD_FONT: return "OpenFont";
    case PRELOAD_VIDEO: return "OpenVideo";
    default: return nullptr;
    }
}

constexpr int32_t kModeRead = 1005;  // MODE_READ of the dos library

// The entry's type must be one that CommandName knows. `file` is either the entry's own name or
// the chunk name that stands for linked data. The count given to `call` covers everything pushed
// above the command, the id included, and the options table counts as one value.
vlErrorCode CallEntry(const vlPreloadCaller *c, vlPreloadEntry *e, const char *file)
{
    // LowerCaseInPlace writes to its argument, so it needs a copy and not the string literal that
    // CommandName returns.
    char name[72];
    std::snprintf(name, sizeof name, "%s", CommandName(e->type));
    LowerCaseInPlace(name);
    vlCall o{c};
    c->pushCommand(c->context, name);
    c->pushNumber(c->context, e->id);
    switch (e->type) {
    case PRELOAD_BGPIC:
    case PRELOAD_BRUSH:
    case PRELOAD_ANIM:
    case PRELOAD_SPRITE: {
        c->pushString(c->context, file);
        c->pushTable(c->context);
        if (e->argumentA != -1)
            o.Number("transparency", e->argumentA);
        o.Number("loadalpha", e->argumentB);
        if (e->type == PRELOAD_BGPIC) {
            auto *b = static_cast<const vlPreloadBGPicBlock *>(e->block);
            if (b->fillStyle != FILLSTYLE_NONE) {
                o.Number("fillstyle", b->fillStyle);
                // The helper has already written the options when it returns true. Of the styles
                // left, only a plain colour adds fillcolor; any other one passes its fillstyle
                // alone.
                if (!GradientOrTextureOptions(o, b) && b->fillStyle == FILLSTYLE_COLOR)
                    o.Number("fillcolor", b->fillColour);
            }
            ScaleOptions(o, b);
        } else {
            auto *b = static_cast<const vlPreloadImageBlock *>(e->block);
            o.Number("width", b->width);
            o.Number("height", b->height);
            o.Number("x", b->x);
            o.Number("y", b->y);
            if (e->type == PRELOAD_BRUSH) {
                if (b->globalAlpha != -1)
                    o.Number("globalalpha", b->globalAlpha);
                o.Number("hardware", b->hardware);
                ScaleOptions(o, b);
            } else {
                o.Number("frames", b->frames);
                o.Number("fpr", b->framesPerRow);
                if (e->type == PRELOAD_ANIM) {
                    o.Number("fromdisk", b->fromDisk);
                    o.Number("skiploopframes", b->skipLoopFrames);
                    o.Number("deinterlace", b->deinterlace);
                }
            }
            // The cache key is the entry's own name and not `file`, because linked data is loaded
            // under a chunk name. MarkSharedPictures compared these same names, so the entry that
            // fills the cache and the one that reads it use keys that match without regard to
            // case.
            const char *cacheName = e->name != nullptr ? e->name : "";
            if (b->cache) {
                o.Text("cache", cacheName);
                o.Number("cachealpha", b->cacheAlpha);
            }
            if (b->cachedLoad)
                o.Text("cachedload", cacheName);
        }
        return c->call(c->context, 3);
    }
    case PRELOAD_FONT:
        c->pushString(c->context, file);
        c->pushNumber(c->context, e->argumentA);
        c->pushTable(c->context);
        // argumentB packs two settings: the low 16 bits are the engine and bit 0x10000 turns the
        // cache off. A value of 0x10002 gives engine = 2 and cache = 0, and a value of 0 leaves
        // the options table empty.
        if ((e->argumentB & 0xFFFF) != 0)
            o.Number("engine", e->argumentB & 0xFFFF);
        if (e->argumentB & 0x10000)
            o.Number("cache", 0);
        return c->call(c->context, 4);
    case PRELOAD_BUTTON: {
        auto *b = static_cast<const vlPreloadButtonBlock *>(e->block);
        c->pushNumber(c->context, b->x);
        c->pushNumber(c->context, b->y);
        c->pushNumber(c->context, b->width);
        c->pushNumber(c->context, b->height);
        return c->call(c->context, 5);
    }
    case PRELOAD_FILE:
        // The mode is forced to reading, whatever the entry held in argumentA before.
        e->argumentA = kModeRead;
        c->pushString(c->context, file);
        c->pushNumber(c->context, e->argumentA);
        return c->call(c->context, 3);
    default:  // music, sample, key-down, video
        c->pushString(c->context, file);
        return c->call(c->context, 2);
    }
}

// The display flags that become options, in the order the options are given.
struct vlFlagOption {
    uint32_t bit;
    const char *name;
    // The value lets several flags share one option name, as the two scale modes do.
    int32_t value;
};
// The order matters where names repeat: with both DISPFLAG_AUTOSCALE and DISPFLAG_LAYERSCALE set,
// scalemode is written as 1 and then as 2, and the 2 stays.
const vlFlagOption kFlagOptions[] = {
    {DISPFLAG_HIDDEN, "hidden", 1},
    {DISPFLAG_BORDERLESS, "borderless", 1},
    {DISPFLAG_SIZEABLE, "sizeable", 1},
    {DISPFLAG_FIXED, "fixed", 1},
    {DISPFLAG_NOHIDE, "nohide", 1},
    {DISPFLAG_NOMODESWITCH, "nomodeswitch", 1},
    {DISPFLAG_AUTOSCALE, "scalemode", 1},
    {DISPFLAG_LAYERSCALE, "scalemode", 2},
    {DISPFLAG_SMOOTHSCALE, "smoothscale", 1},
    {DISPFLAG_HIDEPOINTER, "hidepointer", 1},
    {DISPFLAG_LAYERS, "layers", 1},
    {DISPFLAG_USEQUARTZ, "usequartz", 1},
    {DISPFLAG_NOCLOSE, "noclose", 1},
    {DISPFLAG_KEEPPROPORTIONS, "keepproportions", 1},
    {DISPFLAG_FITSCALE, "fitscale", 1},
    {DISPFLAG_KEEPSCREENON, "keepscreenon", 1},
    {DISPFLAG_HIDEFROMTASKBAR, "hidefromtaskbar", 1},
    {DISPFLAG_HIDEOPTIONSMENU, "hideoptionsmenu", 1},
    {DISPFLAG_NOHARDWARESCALE, "nohardwarescale", 1},
};

// The table of the display's options must be on top of the stack; the finished list of regions is
// stored in it under `field`.
void RegionOption(const vlPreloadCaller *c, const char *field, const vlPreloadRegion *regions, int32_t count)
{
    vlCall o{c};
    c->pushTable(c->context);
    int32_t n = count < VL_PRELOAD_MAX_REGIONS ? count : VL_PRELOAD_MAX_REGIONS;
    for (int32_t i = 0; i < n; i++) {
        // Each region gets a table of its own above the list. Its five fields are set while it is
        // on top, then setIndex moves it into the list at an index counted from 0.
        c->pushTable(c->context);
        o.Number("type", regions[i].type);
        o.Number("x", regions[i].x);
        o.Number("y", regions[i].y);
        o.Number("width", regions[i].width);
        o.Number("height", regions[i].height);
        c->setIndex(c->context, i);
    }
    c->setField(c->context, field);
}

// The look of the display is chosen in a fixed order: the picture named by DISPFLAG_BGPIC, else
// background picture 1 for display 1 if the list has one (`bgpicOne`), else size and fill. Width,
// height and fill options are not passed when a picture is chosen.
vlErrorCode CallDisplay(const vlPreloadCaller *c, const vlAppletRecord *record, const vlPreloadEntry *e,
                        bool bgpicOne)
{
    auto *b = static_cast<const vlPreloadDisplayBlock *>(e->block);
    bool desktop = e->id == 1 && record->desktopFlag;
    // The size is copied because screenSize writes through the pointers, while the entry's block
    // must stay as it is.
    int32_t width = b->width, height = b->height;
    if (desktop && c->screenSize != nullptr)
        c->screenSize(c->context, &width, &height);
    vlCall o{c};
    c->pushCommand(c->context, "createdisplay");
    c->pushNumber(c->context, e->id);
    c->pushTable(c->context);
    o.Text("title", b->title);
    o.Number("x", b->x);
    o.Number("y", b->y);
    // A scale of 0 means that none was asked for, so the option is left out rather than passed as
    // 0.
    if (b->scaleWidth != 0)
        o.Number("scalewidth", b->scaleWidth);
    if (b->scaleHeight != 0)
        o.Number("scaleheight", b->scaleHeight);
    if (b->flags & DISPFLAG_ACTIVE)
        o.Number("active", 1);
    if (b->flags & DISPFLAG_BGPIC) {
        o.Number("bgpic", b->bgPicId);
    } else if (e->id == 1 && bgpicOne) {
        o.Number("bgpic", 1);
    } else {
        o.Number("width", width);
        o.Number("height", height);
        o.Number("fillstyle", b->fillStyle);
        // Every style other than gradient and texture passes the colour here, unlike a background
        // picture, which passes one only for FILLSTYLE_COLOR.
        if (!GradientOrTextureOptions(o, b))
            o.Number("color", b->colour);
    }
    for (const vlFlagOption &f : kFlagOptions)
        if (b->flags & f.bit)
            o.Number(f.name, f.value);
    if (desktop)
        o.Number("private2", 1);
    if (b->dragRegionCount > 0)
        RegionOption(c, "dragregion", b->dragRegions, b->dragRegionCount);
    if (b->sizeRegionCount > 0)
        RegionOption(c, "sizeregion", b->sizeRegions, b->sizeRegionCount);
    if (b->pubScreen[0] != '\0')
        o.Text("pubscreen", b->pubScreen);
    o.Number("orientation", b->orientation);
    return c->call(c->context, 2);
}

void SetCommandName(const char *name)
{
    std::snprintf(gCurrentCommandName, sizeof gCurrentCommandName, "%s", name);
}

}  // namespace

int32_t PreloadCanCreateDisplays()
{
    // The name is searched for in the registered command tables, so the display library must be
    // registered before RunPreloadList reaches its second pass.
    return FindRegisteredCommandName("CreateDisplay") != nullptr;
}

// An error returns at once without undoing anything: the list stays with the record, and the
// current line, command name and tags still describe the entry that failed.
vlErrorCode RunPreloadList(vlVmState *state, vlAppletRecord *record, const vlRunSettings *settings,
                           const vlPreloadCaller *caller)
{
    // Preparation 1: plug-in requirements; which id-1 entries exist.
    bool bgpicOne = false, displayOne = false;
    for (vlPreloadEntry *e = record->preloadList; e != nullptr; e = e->next) {
        if (e->type == PRELOAD_PLUGIN) {
            const char *name = e->name != nullptr ? e->name : "";
            // Without a plug-in manager, the comma expression first stores the plug-in's name as
            // the error argument and then yields ERR_REQUIREPLUGIN.
            vlErrorCode r = caller->requirePlugin != nullptr
                                ? caller->requirePlugin(caller->context, name, e->argumentA, e->argumentB)
                                : (SetErrorArgString(name), ERR_REQUIREPLUGIN);
            if (r)
                return r;
        }
        // Both flags are gathered over the whole list before anything is created, so the position
        // of an id-1 entry does not matter.
        bgpicOne = bgpicOne || (e->type == PRELOAD_BGPIC && e->id == 1);
        displayOne = displayOne || (e->type == PRELOAD_DISPLAY && e->id == 1);
    }
    // 2.
    if (!displayOne) {
        // The default display is added before the settings are merged, so that the command line
        // applies to it as well. The null title selects the built-in one.
        if (vlErrorCode r = AddDefaultDisplayEntry(record, nullptr))
            return r;
    }
    // 3. The command line's display settings, where the applet left them open.
    if (!record->settingsLocked) {
        for (vlPreloadEntry *e = record->preloadList; e != nullptr; e = e->next) {
            if (e->type != PRELOAD_DISPLAY)
                continue;
            auto *b = static_cast<vlPreloadDisplayBlock *>(e->block);
            // flagMask holds the flags that the applet has decided itself, and the command line
            // adds only the others. With displayFlags 0x6 and flagMask 0x2, only 0x4 is added; a
            // flag already set is never cleared.
            b->flags |= record->display.displayFlags & ~b->flagMask;
            // Zero counts as left open, so a scale given by the applet wins over the command
            // line's.
            if (b->scaleWidth == 0)
                b->scaleWidth = record->display.scaleWidth;
            if (b->scaleHeight == 0)
                b->scaleHeight = record->display.scaleHeight;
        }
    }
    // 4, 5.
    MarkSharedPictures(record);
    // The passes overwrite the current line with each entry's source line; the old value is put
    // back once both have succeeded.
    int32_t savedLine = gCurrentLine;
    SetRuntimeTag(state, VL_TAG_PRELOADACTIVE, 1);
    SetRuntimeTag(state, VL_TAG_LINEINFOVALID, 1);

    // First pass: everything but displays, plug-ins and unknown types.
    for (vlPreloadEntry *e = record->preloadList; e != nullptr; e = e->next) {
        const char *command = CommandName(e->type);
        if (command == nullptr)
            continue;
        SetRuntimeTag(state, VL_TAG_QUIET, 1);
        gCurrentLine = e->sourceLine;
        if (e->type != PRELOAD_BUTTON)
            SetCommandName(command);
        // `file` may point into this buffer, so it must live until CallEntry has returned.
        char chunk[1200];
        const char *file = e->name != nullptr ? e->name : "";
        // A non-zero dataSize means that the content lies inside another file, at dataOffset. That
        // file is the entry's appletPath or, when this is empty, the script's path.
        if (e->dataSize != 0) {
            const char *holder = e->appletPath[0] != '\0' ? e->appletPath : settings->scriptPath;
            if (!MakeChunkName(file, chunk, sizeof chunk, e->dataOffset, e->dataSize,
                               static_cast<int64_t>(gStartupOptions.linkOffset), holder))
                return SetErrorArgString(file), ERR_READFILE;
            file = chunk;
        }
        if (vlErrorCode r = CallEntry(caller, e, file))
            return r;
        SetCommandName("----");
    }

    // Second pass: the displays, once the display library can create them.
    if (PreloadCanCreateDisplays()) {
        for (vlPreloadEntry *e = record->preloadList; e != nullptr; e = e->next) {
            if (e->type != PRELOAD_DISPLAY)
                continue;
            SetRuntimeTag(state, VL_TAG_QUIET, 1);
            SetCommandName("CreateDisplay");
            gCurrentLine = e->sourceLine;
            if (vlErrorCode r = CallDisplay(caller, record, e, bgpicOne))
                return r;
            SetCommandName("----");
        }
    }

    gCurrentLine = savedLine;
    SetRuntimeTag(state, VL_TAG_PRELOADACTIVE, 0);
    // The passes forced this tag to 1, so it goes back to the run's own setting and not simply to
    // 0.
    SetRuntimeTag(state, VL_TAG_QUIET, settings->quiet);
    SetRuntimeTag(state, VL_TAG_LINEINFOVALID, 0);
    FreePreloadList(&record->preloadList);
    return 0;
}
