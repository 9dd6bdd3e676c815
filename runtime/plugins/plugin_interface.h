/* The binary interface between ValloriumPlayer and its plug-ins (".vlp"
 * shared objects). One header for both sides: the player includes it from
 * C++, plug-ins (ValloriumKavro, the test plug-in) from C.
 *
 *   - vlPluginInfo: the record of 70 pointer-sized words that the host
 *     allocates zero-filled; the plug-in's InitPlugin receives the address of
 *     word 1 (a vlPluginFields) and fills words 1 to 14.
 *   - vlPluginBase: host version 5 and revision 3 as two 32-bit words, then
 *     twelve pointers to tables of host functions (at offset 8). Every table
 *     is a struct whose members are the slots in order; a NULL slot is
 *     reserved. The plug-in keeps the pointer for its whole life and reaches
 *     the player only through these tables.
 *   - Every word of a record that the host and a plug-in exchange (tag
 *     pairs, the file entry, sample descriptor and brush-lock records, the
 *     object reference pair ...) is pointer-sized, except where a member
 *     says otherwise (saver records, time values, the object header).
 *
 * Errors: HostRaiseError and the argument readers (VM table slots 44 to 53)
 * do not return on an error: they unwind to the virtual machine's innermost
 * protected call with a C++ exception that passes through the plug-in's
 * frames. Plug-ins must therefore be built with unwind tables (C code with
 * -fexceptions) and must hold nothing across such a call that needs
 * releasing. Plug-ins are called on the main thread; the entry points of
 * stream, video and picture capabilities may also be called from the media
 * worker threads.
 *
 * Plug-ins export InitPlugin and ClosePlugin, and the entry points of every
 * capability they declare, by these names with default visibility; the
 * player binds them with the dynamic loader (RTLD_NOW | RTLD_LOCAL), so an
 * unresolved symbol fails the load. The file must lie in the player's own
 * folder, and both must be owned by the user running the player or by root
 * and not be writable by others. */
#ifndef VL_PLUGIN_INTERFACE_H
#define VL_PLUGIN_INTERFACE_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>
#include <time.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include FT_FONT_FORMATS_H
#include <jpeglib.h>
#include <zlib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A word of a host record: as wide as a pointer. */
typedef uintptr_t vlPluginWord;
/* Entry points whose arguments the calling library fixes. */
typedef void (*vlPluginFunction)(void);

struct vlVmState;
struct vlVmString;
struct vlVmClosure;
struct vlFileHandle;
struct vlLock;

/* The host's version; a plug-in that needs a newer host is refused. */
#define VL_PLUGIN_HOST_VERSION 5
#define VL_PLUGIN_HOST_REVISION 3

/* ---- Capabilities (info word 1) ------------------------------------------- */
#define PLUGINCAPS_CONVERT 0x1u
#define PLUGINCAPS_LIBRARY 0x2u
#define PLUGINCAPS_IMAGE 0x4u
#define PLUGINCAPS_ANIM 0x8u
#define PLUGINCAPS_SOUND 0x10u
#define PLUGINCAPS_VECTOR 0x20u
#define PLUGINCAPS_VIDEO 0x40u
#define PLUGINCAPS_SAVEIMAGE 0x80u
#define PLUGINCAPS_SAVEANIM 0x100u
#define PLUGINCAPS_SAVESAMPLE 0x200u
#define PLUGINCAPS_ALL 0x3FFu

/* File types a plug-in declares (HostAddFileType). */
#define FILETYPE_IMAGE 0
#define FILETYPE_ANIM 1
#define FILETYPE_SOUND 2
#define FILETYPE_VIDEO 3
#define FILETYPEFLAGS_SAVE 0x1u
#define FILETYPEFLAGS_ALPHA 0x2u
#define FILETYPEFLAGS_QUALITY 0x4u
#define FILETYPEFLAGS_FPS 0x8u

/* ---- The information record -------------------------------------------------- */
/* Words 1 to 14, which the plug-in fills in InitPlugin. Words 4 and 5 hold
 * the host's version and revision when InitPlugin is called; the plug-in
 * replaces them with the host version it needs. Texts stay the plug-in's
 * and must live until ClosePlugin. */
typedef struct vlPluginFields {
    vlPluginWord capabilities;      /* 1: PLUGINCAPS_ bits */
    vlPluginWord version;           /* 2 */
    vlPluginWord revision;          /* 3 */
    vlPluginWord requiredVersion;   /* 4 */
    vlPluginWord requiredRevision;  /* 5 */
    const char *name;               /* 6: display name */
    const char *moduleName;         /* 7: the file name without ".vlp" (any case) */
    const char *author;             /* 8 */
    const char *description;        /* 9 */
    const char *copyright;          /* 10: rights notice */
    const char *url;                /* 11 */
    const char *date;               /* 12 */
    const char *settings;           /* 13: or NULL */
    const char *helpfile;           /* 14: or NULL */
} vlPluginFields;

/* A saver format as the plug-in's enumerator describes it: 16 bytes. */
typedef struct vlPluginSaverFormat {
    uint32_t flags;      /* the continue bit asks for one more format */
    uint32_t formatId;
    const char *name;
} vlPluginSaverFormat;

/* The whole record (host side). Words 16 to 68 are the plug-in's entry
 * points, bound by name for each declared capability; the saver format
 * tables are built by the host. */
typedef struct vlPluginInfo {
    vlPluginWord reserved;          /* 0 */
    vlPluginFields fields;          /* 1-14 */
    void *fileTypes;                /* 15: the host's list of the plug-in's file types */
    vlPluginFunction InitPlugin;    /* 16 */
    vlPluginFunction ClosePlugin;   /* 17 */
    /* 18-22 PLUGINCAPS_IMAGE */
    vlPluginFunction IsImage, LoadImage, GetImage, FreeImage, TransformImage;
    /* 23-27 PLUGINCAPS_ANIM */
    vlPluginFunction OpenAnim, LoadFrame, FreeFrame, GetFrameDelay, CloseAnim;
    /* 28-32 PLUGINCAPS_SOUND */
    vlPluginFunction OpenStream, CloseStream, SeekStream, StreamSamples, GetFormatName;
    /* 33-40 PLUGINCAPS_VECTOR */
    vlPluginFunction GetPathExtents, DrawPath, TranslatePath, GetCurrentPoint, CreateVectorFont,
        FreeVectorFont, OpenFont, CloseFont;
    /* 41-51 PLUGINCAPS_VIDEO */
    vlPluginFunction OpenVideo, CloseVideo, NextPacket, FreePacket, DecodeVideoFrame, DecodeAudioFrame,
        SeekVideo, FlushAudio, FlushVideo, GetVideoFrames, GetVideoFormat;
    /* 52-56 PLUGINCAPS_LIBRARY */
    vlPluginFunction GetBaseTable, GetCommands, GetConstants, InitLibrary, FreeLibrary;
    /* 57-58 PLUGINCAPS_CONVERT */
    vlPluginFunction GetScript, FreeScript;
    /* 59-61 PLUGINCAPS_SAVEIMAGE, then the image saver's format table */
    vlPluginFunction RegisterImageSaver, SaveImage;
    vlPluginSaverFormat *imageFormats;
    /* 62-66 PLUGINCAPS_SAVEANIM, then the animation saver's format table */
    vlPluginFunction RegisterAnimSaver, BeginAnimStream, WriteAnimFrame, FinishAnimStream;
    vlPluginSaverFormat *animFormats;
    /* 67-69 PLUGINCAPS_SAVESAMPLE, then the sample saver's format table */
    vlPluginFunction RegisterSampleSaver, SaveSample;
    vlPluginSaverFormat *sampleFormats;
} vlPluginInfo;

#define VL_PLUGIN_INFO_WORDS 70

/* ---- Sound streams (PLUGINCAPS_SOUND) ------------------------------------------------ */
/* What OpenStream fills for the file it accepts (28 bytes); the host clears
 * it and sets `subsong` before the call. Flags: bit 0 big-endian 16-bit
 * values, bit 1 signed values, bit 2 the stream can seek. */
typedef struct vlPluginStreamInfo {
    int32_t frames, channels, bits, rate, flags, subsong, subsongs;
} vlPluginStreamInfo;
/* One read: the plug-in writes up to `frames` interleaved frames into
 * `buffer` and sets `ended` when its source ran out. */
typedef struct vlPluginStreamRead {
    void *buffer;
    int32_t frames;
    int32_t ended;
} vlPluginStreamRead;
/* OpenStream: the stream's handle, or NULL when the file is not the
 * plug-in's. StreamSamples: the frames written. */
typedef void *(*vlPluginOpenStreamFunction)(const char *name, vlPluginStreamInfo *info);
typedef void (*vlPluginCloseStreamFunction)(void *handle);
typedef void (*vlPluginSeekStreamFunction)(void *handle, int32_t frame);
typedef int32_t (*vlPluginStreamSamplesFunction)(void *handle, vlPluginStreamRead *read);
typedef const char *(*vlPluginStreamFormatNameFunction)(void *handle);

/* ---- Entry points ------------------------------------------------------------------ */
typedef struct vlPluginBase vlPluginBase;
/* Non-zero on success. `path` is the plug-in file's full resolved path. */
typedef int32_t (*vlPluginInitFunction)(vlPluginFields *info, const vlPluginBase *base, const char *path);
typedef void (*vlPluginCloseFunction)(void);

/* A command of a library plug-in: its result count or an error code. */
typedef int32_t (*vlPluginCommandFunction)(struct vlVmState *state);
/* Rows of the command and constant tables; each table ends with a NULL name. */
typedef struct vlPluginCommand {
    const char *name;
    vlPluginCommandFunction function;
} vlPluginCommand;
typedef struct vlPluginConstant {
    const char *name;
    double value;
} vlPluginConstant;

/* PLUGINCAPS_LIBRARY. */
typedef const char *(*vlPluginGetBaseTableFunction)(void);               /* NULL: global commands */
typedef const vlPluginCommand *(*vlPluginGetCommandsFunction)(void);     /* or NULL */
typedef const vlPluginConstant *(*vlPluginGetConstantsFunction)(void);   /* or NULL */
typedef int32_t (*vlPluginInitLibraryFunction)(struct vlVmState *state); /* 0, or an error ending the start-up */
typedef void (*vlPluginFreeLibraryFunction)(struct vlVmState *state);

/* PLUGINCAPS_IMAGE: an image loader. The host zeroes a vlPluginImageInfo
 * (48 bytes of int32 fields) before each call and fills the "in" fields.
 * LoadImage returns the plug-in's handle of the file's picture, or NULL for
 * a file it does not read; IsImage answers non-zero for a picture it knows,
 * with the size, alpha flag and type in the record. GetImage returns the
 * picture's 0xAARRGGBB pixels (rows of rowLength words, owned by the
 * handle; NULL on failure) and describes them in the record. FreeImage
 * drops the handle. TransformImage renders a vector picture again under a
 * 2x2 matrix and offsets at width x height; non-zero on success. */
typedef struct vlPluginImageInfo {
    int32_t width, height;      /* out: the delivered pixels */
    int32_t rowLength;          /* out: pixels a row */
    int32_t hasAlpha;           /* out: 1 = the alpha bytes are meaningful */
    int32_t forceAlpha;         /* out: non-zero = the host must make an alpha channel */
    int32_t type;               /* out: 1 = vector picture, else raster */
    int32_t flags;              /* out: bit 0 = originalWidth/originalHeight are valid */
    int32_t wantedWidth;        /* in: 0 = natural */
    int32_t wantedHeight;       /* in */
    int32_t originalWidth;      /* out */
    int32_t originalHeight;     /* out */
    int32_t smooth;             /* in: smooth-scaling flag */
} vlPluginImageInfo;
typedef struct vlPluginImageTransform {
    double matrix[4];           /* in the caller's order; a rescale gives sx, 0, 0, sy */
    double x, y;                /* offsets */
} vlPluginImageTransform;
typedef int32_t (*vlPluginIsImageFunction)(const char *fileName, vlPluginImageInfo *info);
typedef void *(*vlPluginLoadImageFunction)(const char *fileName, vlPluginImageInfo *info);
typedef uint32_t *(*vlPluginGetImageFunction)(void *handle, vlPluginImageInfo *info);
typedef void (*vlPluginFreeImageFunction)(void *handle);
typedef int32_t (*vlPluginTransformImageFunction)(void *handle, const vlPluginImageTransform *transform,
                                                  int32_t width, int32_t height);

/* PLUGINCAPS_ANIM: an anim reader. OpenAnim fills a 64-byte block of 32-bit
 * words (the host reads word 0 width, 1 height, 3 frame count, 4 has-alpha)
 * and returns a handle, or NULL for a file it does not read. LoadFrame gets
 * a 24-byte block of 32-bit words, all 0 but word 4 (the load-alpha flag),
 * and returns a new array of width x height words 0xAARRGGBB, rows
 * top-down, which the host gives back with FreeFrame. Delays are in
 * milliseconds. */
typedef void *(*vlPluginOpenAnimFunction)(const char *fileName, int32_t *block);
typedef uint32_t *(*vlPluginLoadFrameFunction)(void *handle, int32_t frame, int32_t *block, int32_t reserved);
typedef void (*vlPluginFreeFrameFunction)(uint32_t *pixels);
typedef int32_t (*vlPluginGetFrameDelayFunction)(void *handle, int32_t frame);
typedef void (*vlPluginCloseAnimFunction)(void *handle);

/* PLUGINCAPS_SAVEANIM: an anim saver. Its format table (word 66) holds the
 * formats with flags bit 0 (takes 32-bit frames, else 8-bit palette frames)
 * and bit 2 (can store alpha). BeginAnimStream's mode has bit 0 for palette
 * frames and bit 2 for alpha; WriteAnimFrame returns non-zero on success. */
typedef struct vlAnimSaverFrame {
    vlPluginWord pixels;            /* palette indices (a byte a pixel) or ARGB words */
    vlPluginWord palette;           /* 256 colours 0x00RRGGBB (palette frames) */
    vlPluginWord bytesPerRow;       /* width, or width x 4 */
    vlPluginWord colourCount;       /* palette frames */
    vlPluginWord transparentIndex;  /* valid with flag 2 */
    vlPluginWord delay;             /* milliseconds */
    vlPluginWord flags;             /* 1: the ARGB alpha bytes carry alpha; 2: transparentIndex is valid */
    vlPluginWord formatId;
} vlAnimSaverFrame;
#define VL_ANIMSAVER_FORMAT_TRUECOLOR 0x1u
#define VL_ANIMSAVER_FORMAT_ALPHA 0x4u
typedef void *(*vlPluginBeginAnimStreamFunction)(const char *fileName, int32_t width, int32_t height,
                                                 int32_t mode, int32_t quality, int32_t fps);
typedef int32_t (*vlPluginWriteAnimFrameFunction)(void *handle, vlAnimSaverFrame *frame);
typedef void (*vlPluginFinishAnimStreamFunction)(void *handle);

/* PLUGINCAPS_SAVESAMPLE: a sample saver. Its format table (word 69) holds
 * the format ids it writes; SaveSample writes the frames the record
 * describes into the file and returns non-zero on success. */
typedef struct vlSampleSaverJob {
    vlPluginWord data;      /* the interleaved frames */
    vlPluginWord bytes;
    vlPluginWord frames;
    vlPluginWord channels;  /* 1 or 2 */
    vlPluginWord bits;      /* 8 or 16 */
    vlPluginWord rate;      /* frames per second */
    vlPluginWord flags;     /* bit 0: 16-bit values big-endian; bit 1: values signed */
    vlPluginWord formatId;
} vlSampleSaverJob;
#define VL_SAMPLESAVER_BIGENDIAN 0x1u
#define VL_SAMPLESAVER_SIGNED 0x2u
typedef int32_t (*vlPluginSaveSampleFunction)(const char *fileName, vlSampleSaverJob *job);
/* PLUGINCAPS_SAVEIMAGE: an image saver. Its format table (word 61) holds
 * the formats with flags bit 0 (takes ARGB words, else a palette index byte
 * a pixel) and bit 2 (can keep transparency or alpha). SaveImage gets the
 * file name and the record and returns non-zero on success. */
typedef struct vlImageSaveRecord {
    vlPluginWord pixels;       /* ARGB words, or one palette index a pixel */
    vlPluginWord palette;      /* 256 colours 0x00RRGGBB for index data, else 0 */
    int32_t width, height;
    int32_t bytesPerRow;       /* width x 4 for ARGB, width for indices */
    int32_t indexed;           /* 1: index data */
    int32_t quality;
    int32_t colourCount;       /* palette colours of index data */
    int32_t transparentIndex;  /* valid with flag 2 */
    int32_t flags;             /* 1: the ARGB alpha bytes carry alpha; 2: transparentIndex is valid */
    int32_t formatId;
} vlImageSaveRecord;
#define VL_IMAGESAVER_FORMAT_ARGB 0x1u
#define VL_IMAGESAVER_FORMAT_ALPHA 0x4u
typedef int32_t (*vlPluginSaveImageFunction)(const char *fileName, vlImageSaveRecord *record);

/* PLUGINCAPS_VIDEO: a video source. The host zeroes a vlVideoInfo and
 * OpenVideo fills it (NULL: not this source's file). NextPacket returns 0
 * with a packet, -1 at the end of the file, another negative value when
 * nothing is there now. The decoders work on packets taken out before;
 * DecodeVideoFrame returns 0 when a frame came out and stores the address
 * of its pixels (or its three YUV 4:2:0 planes) and the row pitches in the
 * host's slots that the frame record points to. Sound is signed 16-bit,
 * interleaved, in native byte order. Words that hold an address are
 * pointer-sized; vlVideoInfo is 48 bytes on every platform. */
typedef struct vlVideoInfo {
    int32_t width, height;
    int32_t duration;      /* milliseconds */
    int32_t sampleRate;    /* Hz */
    int32_t channels;      /* 0: no sound */
    int32_t seekMode;      /* non-zero: SeekVideo takes frame numbers (converted by the host) */
    int32_t fps;           /* frames per second of that conversion */
    int32_t pictureKind;   /* 0: YUV 4:2:0 planes; else 32-bit pixels, bytes A, R, G, B */
    int32_t flags;         /* bit 0: the source can seek */
    int32_t unused;
    double frameDuration;  /* seconds; 0 = none */
} vlVideoInfo;
#define VL_VIDEOINFO_CANSEEK 1u

typedef struct vlVideoPacket {
    void *packet;     /* the source's handle, for the decoders and FreePacket */
    int32_t audio;    /* non-zero: sound, else a picture */
    int32_t size;     /* bytes, for the host's queue limits */
    int32_t unused;
    double time;      /* presentation time in seconds, -1 unknown */
} vlVideoPacket;

typedef struct vlVideoFrame {
    void **planes;     /* the host's slot for the pixel (or three plane) addresses */
    int32_t *pitches;  /* the host's slot for the row pitch (or three) in bytes */
    int32_t repeat;    /* each repeat adds half a frame duration */
    int32_t frameNumber;
    double timeA;      /* seconds, -1 none */
    double timeB;      /* seconds, -1 none */
} vlVideoFrame;

typedef struct vlAudioFrame {
    int16_t *buffer;   /* host's output buffer */
    int32_t capacity;  /* its bytes (the host passes 262144) */
    int32_t consumed;  /* 1: the packet is used up and may be freed */
    int32_t produced;  /* bytes written */
} vlAudioFrame;

typedef void *(*vlPluginOpenVideoFunction)(const char *path, vlVideoInfo *info);
typedef void (*vlPluginCloseVideoFunction)(void *handle);
typedef int32_t (*vlPluginNextPacketFunction)(void *handle, vlVideoPacket *packet);
typedef void (*vlPluginFreePacketFunction)(void *packet);
typedef int32_t (*vlPluginDecodeVideoFrameFunction)(void *handle, void *packet, vlVideoFrame *frame);
typedef int32_t (*vlPluginDecodeAudioFrameFunction)(void *handle, void *packet, vlAudioFrame *frame);
typedef int32_t (*vlPluginSeekVideoFunction)(void *handle, int64_t position, int32_t seekMode, int32_t extra);
typedef void (*vlPluginFlushVideoFunction)(void *handle);
typedef int32_t (*vlPluginGetVideoFramesFunction)(void *handle);
typedef const char *(*vlPluginGetVideoFormatFunction)(void *handle);

/* The saver enumerators (RegisterImageSaver ...): fill the zeroed record with
 * one format; keep the continue bit in its flags while more follow. */
typedef void (*vlPluginSaverEnumerator)(vlPluginSaverFormat *format);
/* Continue bits of the three enumerators. */
#define VL_IMAGESAVER_CONTINUE 8u
#define VL_ANIMSAVER_CONTINUE 16u
#define VL_SAMPLESAVER_CONTINUE 1u

/* ---- Records exchanged through the tables ------------------------------------------------ */
/* A tag list entry; lists end with tag 0. */
typedef struct vlPluginTag {
    vlPluginWord tag;
    vlPluginWord value;
} vlPluginTag;

/* How a plug-in names a script object: an id, or 0 with a handle. */
typedef struct vlPluginObjectRef {
    intptr_t id;
    void *handle;
} vlPluginObjectRef;

/* The leading fields of every object record, as the host lays them out
 * (object types that a plug-in registers keep records that begin so). */
typedef struct vlPluginObjectHeader {
    int32_t type;
    int32_t id;
    void *handle;
    void *objectData;
    struct vlPluginObjectHeader *next;
} vlPluginObjectHeader;

/* The message callback of a plug-in object type. */
typedef int32_t (*vlPluginObjectTypeHandler)(struct vlVmState *state, int32_t message, void *data);
/* The callback of a plug-in event type: sets the handler table's fields
 * (the table is on the top of the stack) from the posted data. */
typedef void (*vlPluginEventCallback)(struct vlVmState *state, int32_t typeId, void *data);

/* The host's time value (two 32-bit words). */
typedef struct vlPluginTimeval {
    uint32_t seconds;
    uint32_t microseconds;
} vlPluginTimeval;

/* HostExamineLock and HostNextDirEntry. */
typedef struct vlPluginFileEntry {
    vlPluginWord unused;       /* not touched */
    const char *name;          /* HostNextDirEntry: valid until the next call; HostExamineLock: NULL */
    vlPluginWord isDirectory;
    vlPluginWord size;         /* low 32 bits */
    vlPluginWord protection;   /* FILEATTR bits */
} vlPluginFileEntry;

/* HostLockBrush. */
typedef struct vlBrushLockInfo {
    void *pixels;
    vlPluginWord pixelsPerRow;
    void *alpha;               /* NULL without an alpha channel */
    vlPluginWord alphaBytesPerRow;
    void *mask;                /* NULL without a mask */
    vlPluginWord maskBytesPerRow;
    vlPluginWord pixelFormat;
    vlPluginWord bytesPerPixel;
    vlPluginWord width;
    vlPluginWord height;
} vlBrushLockInfo;

/* HostCreateBrush. */
typedef struct vlPluginBrushSource {
    const uint32_t *pixels;    /* 0xAARRGGBB, or NULL */
    vlPluginWord pixelsPerRow;
    vlPluginWord transparentColor;
    vlPluginWord flags;        /* 1 alpha from pixels, 2 transparent colour valid, 4 callbacks */
    void *callbacks[4];
} vlPluginBrushSource;

/* HostGetSampleData. */
typedef struct vlPluginSampleData {
    void *pcm;
    vlPluginWord size;         /* bytes */
    vlPluginWord frames;
    vlPluginWord channels;
    vlPluginWord bits;
    vlPluginWord rate;
    vlPluginWord flags;        /* 1 big-endian, 2 format code above 1 */
} vlPluginSampleData;

/* HostGetArgNumberOrNil. */
typedef struct vlPluginNumberOrNil {
    vlPluginWord value;        /* the integer, 0 for nil */
    vlPluginWord isNil;
} vlPluginNumberOrNil;

/* The string builder of VM table slots 60 to 65, laid out as the host's:
 * after VmBufferPrepare a plug-in writes into `block` and advances `position`. */
#define VL_PLUGIN_BUFFER_BLOCK_SIZE 1024
typedef struct vlPluginBuffer {
    char *position;
    int32_t level;
    struct vlVmState *state;
    char block[VL_PLUGIN_BUFFER_BLOCK_SIZE];
} vlPluginBuffer;

/* ---- Table 1: C library functions ----------------------------------------------------------- */
typedef struct vlCRuntimeTable {
    void *(*Malloc)(size_t size);
    void *(*Calloc)(size_t count, size_t size);
    void *(*Realloc)(void *block, size_t size);
    void (*Free)(void *block);
    char *(*Strdup)(const char *text);
    FILE *(*Fopen)(const char *name, const char *mode);  /* 64-bit offsets */
    int (*Fclose)(FILE *file);
    int (*Fseek)(FILE *file, long offset, int whence);
    long (*Ftell)(FILE *file);
    size_t (*Fread)(void *buffer, size_t size, size_t count, FILE *file);
    size_t (*Fwrite)(const void *buffer, size_t size, size_t count, FILE *file);
    int (*Fgetc)(FILE *file);
    int (*Fputc)(int c, FILE *file);
    int (*Ferror)(FILE *file);
    int (*Feof)(FILE *file);
    int (*Vfprintf)(FILE *file, const char *format, va_list args);
    int (*Vsnprintf)(char *buffer, size_t size, const char *format, va_list args);
    int (*Vprintf)(const char *format, va_list args);
    void (*Qsort)(void *base, size_t count, size_t size, int (*compare)(const void *, const void *));
    int (*Vsscanf)(const char *text, const char *format, va_list args);
    double (*Strtod)(const char *text, char **end);
    long (*Strtol)(const char *text, char **end, int base);
    unsigned long (*Strtoul)(const char *text, char **end, int base);
    /* Latin-1 case rules of the host. */
    int32_t (*HostCompareNoCase)(const char *a, const char *b);
    int32_t (*HostCompareNoCaseN)(const char *a, const char *b, int32_t count);
    int32_t (*HostToLower)(int32_t c);
    int32_t (*HostToUpper)(int32_t c);
    char *(*HostStrToLower)(char *text);  /* in place */
    char *(*HostStrToUpper)(char *text);
    int (*Gettimeofday)(struct timeval *tv, void *zone);
    time_t (*Time)(time_t *out);
    long (*Lrint)(double x);
} vlCRuntimeTable;

/* ---- Table 2: system services ------------------------------------------------------------------ */
typedef struct vlSystemTable {
    /* Tag 25: value set to 0; tags 26 to 30: the value points to a const
     * char * that receives the applet's information string 1 to 5. The
     * number of tags 25 to 30 served. */
    int32_t (*HostGetAppletInfo)(vlPluginTag *tags);
    int32_t (*AddUserError)(const char *text);          /* a new code from 1512 */
    void (*SetErrorArgString)(const char *text);
    int32_t (*SetErrorArgNumber)(int32_t number);
    void (*ErrorMessageText)(int32_t code, char *buffer, size_t size);
    void (*GetTimeval)(vlPluginTimeval *tv);
    void (*SubtractTimeval)(vlPluginTimeval *a, const vlPluginTimeval *b);
    vlPluginTimeval *(*AddTimeval)(vlPluginTimeval *a, const vlPluginTimeval *b);
    int32_t (*CompareTimeval)(const vlPluginTimeval *a, const vlPluginTimeval *b);
    void (*SleepMilliseconds)(int32_t ms);
    /* "dd-Mon-yyyy hh:mm:ss" (21 bytes with the terminator). */
    void (*FormatDateString)(char *buffer);
    void *(*HostAlloc)(size_t size, uint32_t flags);    /* flag 1: zero-filled */
    void (*HostFree)(void *block);
    int32_t (*HostAddHook)(int32_t kind, vlPluginWord value1, vlPluginWord value2);
    /* The new event id (23 upwards), or 0. */
    int32_t (*HostRegisterEventType)(const char *name, vlPluginEventCallback callback);
    void (*PostPluginEvent)(int32_t type, void *data);  /* any thread */
    int32_t (*PostSatelliteInput)(void *node, int32_t kind, const int32_t *data);
    /* The new type id (57 upwards), or 0. The list head lies in the plug-in. */
    int32_t (*HostRegisterObjectType)(vlPluginWord unused, const char *name, vlPluginObjectHeader **head,
                                      vlPluginObjectTypeHandler handler);
    void (*HostFreeObjectData)(struct vlVmState *state, vlPluginObjectHeader *object);
    /* `info` as InitPlugin received it; the texts are copied. 1, or 0. */
    int32_t (*HostAddFileType)(vlPluginFields *info, int32_t type, const char *name, const char *mimeType,
                               const char *extensions, uint32_t formatId, uint32_t flags);
    vlPluginFunction reserved[4];
} vlSystemTable;

/* ---- Table 3: files and directories --------------------------------------------------------------- */
typedef struct vlDosTable {
    struct vlFileHandle *(*OpenFileHandle)(const char *name, int32_t mode);  /* 0 read, 1 write, 2 both */
    int32_t (*CloseFileHandle)(struct vlFileHandle *handle);
    /* The offset is unsigned; returns the previous position or -1. */
    int64_t (*HostSeek)(struct vlFileHandle *handle, uint32_t offset, int32_t mode);
    uint32_t (*ReadFileData)(struct vlFileHandle *handle, void *buffer, uint32_t count);
    uint32_t (*WriteFileData)(struct vlFileHandle *handle, const void *data, uint32_t count);
    int32_t (*GetFileChar)(struct vlFileHandle *handle);
    int32_t (*PutFileChar)(struct vlFileHandle *handle, int32_t byte);
    int32_t (*IsEndOfFile)(const struct vlFileHandle *handle);
    int32_t (*DeletePath)(const char *name);
    struct vlLock *(*OpenLock)(const char *path, int32_t mode);
    void (*FreeLock)(struct vlLock *lock);
    int32_t (*GetLockName)(const struct vlLock *lock, char *buffer, int32_t size);
    int32_t (*HostExamineLock)(const struct vlLock *lock, vlPluginFileEntry *out);
    int32_t (*RequireDirLock)(const struct vlLock *lock, int32_t *isDirectory);
    void (*EndDirScan)(void *scan);
    int32_t (*HostNextDirEntry)(struct vlLock *lock, vlPluginWord passed, vlPluginFileEntry *out);
    int32_t (*CreateDirectoryPath)(const char *name);
    int32_t (*RenameFile)(const char *oldName, const char *newName);
    void (*GetCurrentDirPath)(char *buffer, int32_t size);
    char *(*MakeTempName)(char *buffer);
    int32_t (*AppendPathPart)(char *path, const char *part, int32_t size);
    char *(*FindPathEnd)(char *path);
    const char *(*GetFilePart)(const char *path);
    /* For ":::chunk<offset>:<size>.../<file>" the offset, the size and the
     * file; otherwise -1, -1 and the whole name. 0 when the text does not
     * fit the buffer (nothing copied), else 1. */
    int32_t (*HostSplitChunkName)(const char *name, char *buffer, int32_t size, int64_t *offset,
                                  int64_t *length);
} vlDosTable;

/* ---- Table 4: pictures, brushes and satellite displays ---------------------------------------------- */
typedef struct vlGraphicsTable {
    int32_t (*HostGetPictureInfo)(const char *name, int32_t *width, int32_t *height, int32_t *alpha);
    void *(*HostLoadPicture)(const char *name, vlPluginWord unused, int32_t *width, int32_t *height,
                             int32_t *alpha);
    void *(*HostGetPictureData)(void *picture);
    void (*HostFreePicture)(void *picture);
    /* A lock handle (non-zero), or 0 when the brush does not exist or cannot be locked. */
    vlPluginWord (*HostLockBrush)(const vlPluginObjectRef *brush, vlPluginWord unused, vlBrushLockInfo *out);
    void (*HostUnlockBrush)(vlPluginWord lock);
    /* Tags 1 width, 2 height, 3 "no mask and no alpha" (pointers to int32_t). */
    uint32_t *(*HostGetBrushARGB)(const vlPluginObjectRef *brush, const vlPluginTag *tags);
    void (*HostFreeARGB)(uint32_t *pixels);
    void *(*HostAttachSatellite)(int32_t display, vlPluginFunction callback, void *userData,
                                 const vlPluginTag *tags);
    void (*DetachSatellite)(void *node);
    void (*RefreshSatelliteDisplay)(void *node);
    int32_t (*ResizeSatelliteDisplay)(void *node, int32_t width, int32_t height);
    int32_t (*HostCreateBrush)(struct vlVmState *state, vlPluginObjectRef *brush, int32_t width, int32_t height,
                               const vlPluginBrushSource *source);
} vlGraphicsTable;

/* ---- Table 5: samples -------------------------------------------------------------------------------- */
typedef struct vlSoundTable {
    void *(*HostGetSampleData)(const vlPluginObjectRef *sample, int32_t direct, vlPluginWord unused,
                               vlPluginSampleData *out);
    void (*HostFreeSampleData)(void *handle);
} vlSoundTable;

/* ---- Table 6: requesters ------------------------------------------------------------------------------- */
typedef struct vlRequesterTable {
    int32_t (*HostSystemRequest)(const char *title, const char *text, const char *buttons);
    int32_t (*HostFileRequest)(const char *title, char *buffer);  /* 1024 bytes */
    int32_t (*HostPathRequest)(const char *title, char *buffer);  /* 1024 bytes */
} vlRequesterTable;

/* ---- Table 7: fonts ---------------------------------------------------------------------------------------- */
typedef struct vlFontTable {
    /* family, two style keys, flag, face index out: the font file's path, or NULL */
    const char *(*FindFontFile)(const char *family, const char *style1, const char *style2, int32_t flag,
                                int32_t *faceIndex);
    vlPluginFunction reserved[5];
} vlFontTable;

/* ---- Table 8: FreeType -------------------------------------------------------------------------------------- */
typedef struct vlFreeTypeTable {
    FT_Error (*FT_Init_FreeType)(FT_Library *library);
    FT_Error (*FT_Done_FreeType)(FT_Library library);
    FT_Error (*FT_New_Face)(FT_Library library, const char *path, FT_Long index, FT_Face *face);
    FT_Error (*FT_New_Memory_Face)(FT_Library library, const FT_Byte *base, FT_Long size, FT_Long index,
                                   FT_Face *face);
    FT_Error (*FT_Load_Glyph)(FT_Face face, FT_UInt glyph, FT_Int32 flags);
    FT_Error (*FT_Render_Glyph)(FT_GlyphSlot slot, FT_Render_Mode mode);
    FT_Error (*FT_Get_Glyph)(FT_GlyphSlot slot, FT_Glyph *glyph);
    void (*FT_Done_Glyph)(FT_Glyph glyph);
    void (*FT_Outline_Transform)(const FT_Outline *outline, const FT_Matrix *matrix);
    void (*FT_Outline_Translate)(const FT_Outline *outline, FT_Pos x, FT_Pos y);
    FT_Error (*FT_Outline_Get_Bitmap)(FT_Library library, FT_Outline *outline, const FT_Bitmap *bitmap);
    void (*FT_Outline_Get_CBox)(const FT_Outline *outline, FT_BBox *box);
    FT_Error (*FT_Outline_Decompose)(FT_Outline *outline, const FT_Outline_Funcs *funcs, void *user);
    FT_Error (*FT_Done_Face)(FT_Face face);
    FT_UInt (*FT_Get_Char_Index)(FT_Face face, FT_ULong code);
    FT_ULong (*FT_Get_First_Char)(FT_Face face, FT_UInt *glyph);
    FT_ULong (*FT_Get_Next_Char)(FT_Face face, FT_ULong code, FT_UInt *glyph);
    void (*FT_Set_Transform)(FT_Face face, FT_Matrix *matrix, FT_Vector *delta);
    FT_Error (*FT_Set_Charmap)(FT_Face face, FT_CharMap charmap);
    FT_Error (*FT_Set_Pixel_Sizes)(FT_Face face, FT_UInt width, FT_UInt height);
    FT_Error (*FT_Set_Char_Size)(FT_Face face, FT_F26Dot6 width, FT_F26Dot6 height, FT_UInt xdpi, FT_UInt ydpi);
    FT_Long (*FT_MulFix)(FT_Long a, FT_Long b);
    void (*FT_Vector_Transform)(FT_Vector *vector, const FT_Matrix *matrix);
    FT_Error (*FT_Get_Kerning)(FT_Face face, FT_UInt left, FT_UInt right, FT_UInt mode, FT_Vector *kerning);
    void *(*FT_Get_Sfnt_Table)(FT_Face face, FT_Sfnt_Tag tag);
    FT_Error (*FT_Load_Sfnt_Table)(FT_Face face, FT_ULong tag, FT_Long offset, FT_Byte *buffer, FT_ULong *length);
    const char *(*FT_Get_X11_Font_Format)(FT_Face face);
    FT_UInt (*FT_Get_Name_Index)(FT_Face face, const FT_String *name);
    FT_Error (*FT_Get_Glyph_Name)(FT_Face face, FT_UInt glyph, FT_Pointer buffer, FT_UInt size);
    FT_Error (*FT_Select_Charmap)(FT_Face face, FT_Encoding encoding);
    FT_Error (*FT_Get_Advance)(FT_Face face, FT_UInt glyph, FT_Int32 flags, FT_Fixed *advance);
    void (*FT_Library_Version)(FT_Library library, FT_Int *major, FT_Int *minor, FT_Int *patch);
    FT_Error (*FT_Outline_Embolden)(FT_Outline *outline, FT_Pos strength);
    FT_Error (*FT_Stroker_New)(FT_Library library, FT_Stroker *stroker);
    void (*FT_Stroker_Set)(FT_Stroker stroker, FT_Fixed radius, FT_Stroker_LineCap cap, FT_Stroker_LineJoin join,
                           FT_Fixed miterLimit);
    void (*FT_Stroker_Done)(FT_Stroker stroker);
    FT_Error (*FT_Glyph_Stroke)(FT_Glyph *glyph, FT_Stroker stroker, FT_Bool destroy);
    FT_Error (*FT_Glyph_To_Bitmap)(FT_Glyph *glyph, FT_Render_Mode mode, const FT_Vector *origin, FT_Bool destroy);
    vlPluginFunction reserved[2];
} vlFreeTypeTable;

/* ---- Table 9: the virtual machine ------------------------------------------------------------------------- */
typedef struct vlVmApiTable {
    int32_t (*VmGetTop)(struct vlVmState *state);
    void (*VmSetTop)(struct vlVmState *state, int32_t index);
    void (*VmPushCopy)(struct vlVmState *state, int32_t index);
    void (*VmRemove)(struct vlVmState *state, int32_t index);
    void (*VmInsert)(struct vlVmState *state, int32_t index);
    void (*VmReplace)(struct vlVmState *state, int32_t index);
    int32_t (*VmIsNativeFunction)(struct vlVmState *state, int32_t index);
    int32_t (*VmIsNumber)(struct vlVmState *state, int32_t index);
    int32_t (*VmIsString)(struct vlVmState *state, int32_t index);
    int32_t (*VmIsUserdata)(struct vlVmState *state, int32_t index);
    int32_t (*VmType)(struct vlVmState *state, int32_t index);
    int32_t (*VmEqual)(struct vlVmState *state, int32_t index1, int32_t index2);
    int32_t (*VmRawEqual)(struct vlVmState *state, int32_t index1, int32_t index2);
    int32_t (*VmLessThan)(struct vlVmState *state, int32_t index1, int32_t index2, int32_t caseSensitive);
    double (*VmToNumber)(struct vlVmState *state, int32_t index);
    const char *(*VmToString)(struct vlVmState *state, int32_t index);
    size_t (*VmStringLength)(struct vlVmState *state, int32_t index);
    vlPluginCommandFunction (*VmToNativeFunction)(struct vlVmState *state, int32_t index);
    void *(*VmToUserdata)(struct vlVmState *state, int32_t index);
    const void *(*VmToPointer)(struct vlVmState *state, int32_t index);
    void (*VmPushNil)(struct vlVmState *state);
    void (*VmPushNumber)(struct vlVmState *state, double number);
    struct vlVmString *(*VmPushBytes)(struct vlVmState *state, const char *bytes, size_t length);
    void (*VmPushString)(struct vlVmState *state, const char *text);
    void (*VmPushLightUserdata)(struct vlVmState *state, void *pointer);
    struct vlVmClosure *(*VmPushNativeClosure)(struct vlVmState *state, vlPluginCommandFunction function,
                                               int32_t upvalues);
    void (*VmGetTable)(struct vlVmState *state, int32_t index);
    void (*VmRawGet)(struct vlVmState *state, int32_t index);
    void (*VmRawGetIndex)(struct vlVmState *state, int32_t index, int32_t n);
    void (*VmNewTable)(struct vlVmState *state);
    void (*VmGetFunctionEnv)(struct vlVmState *state, int32_t index);
    void (*VmSetTable)(struct vlVmState *state, int32_t index);
    void (*VmRawSet)(struct vlVmState *state, int32_t index);
    void (*VmRawSetIndex)(struct vlVmState *state, int32_t index, int32_t n);
    int32_t (*VmSetFunctionEnv)(struct vlVmState *state, int32_t index);
    int32_t (*VmPCall)(struct vlVmState *state, int32_t arguments, int32_t results, int32_t errorHandler);
    int32_t (*VmNext)(struct vlVmState *state, int32_t index);
    void (*VmConcat)(struct vlVmState *state, int32_t n);
    int32_t (*VmPushUpvalues)(struct vlVmState *state);
    const char *(*VmGetUpvalue)(struct vlVmState *state, int32_t function, int32_t n);
    const char *(*VmSetUpvalue)(struct vlVmState *state, int32_t function, int32_t n);
    void *(*VmNewUserdata)(struct vlVmState *state, size_t size);
    int32_t (*VmSetMetatable)(struct vlVmState *state, int32_t index);
    int32_t (*VmGetMetatable)(struct vlVmState *state, int32_t index);
    /* 44-53 unwind on an error instead of returning (see the top). */
    void (*HostRaiseError)(struct vlVmState *state, int32_t code);
    const char *(*GetArgString)(struct vlVmState *state, int32_t index, size_t *length);
    const char *(*GetArgStringOpt)(struct vlVmState *state, int32_t index, const char *defaultValue,
                                   size_t *length);
    double (*GetArgNumber)(struct vlVmState *state, int32_t index);
    double (*GetArgNumberOpt)(struct vlVmState *state, int32_t index, double defaultValue);
    int32_t (*GetArgInteger)(struct vlVmState *state, int32_t index);
    int32_t (*GetArgIntegerOpt)(struct vlVmState *state, int32_t index, int32_t defaultValue);
    void (*CheckArgTable)(struct vlVmState *state, int32_t index);
    void (*CheckArgFunction)(struct vlVmState *state, int32_t index);
    void (*CheckArgType)(struct vlVmState *state, int32_t index, int32_t type);
    int32_t (*VmRef)(struct vlVmState *state, int32_t table);
    void (*VmUnref)(struct vlVmState *state, int32_t table, int32_t reference);
    /* Writes both words of the reference; returns its handle. Unwinds on an error. */
    void *(*HostGetArgObjectRef)(struct vlVmState *state, int32_t index, vlPluginObjectRef *out);
    int32_t (*VmNewNamedMetatable)(struct vlVmState *state, const char *name);
    void (*VmGetNamedMetatable)(struct vlVmState *state, const char *name);
    void *(*VmCheckUserdataType)(struct vlVmState *state, int32_t index, const char *name);
    void (*VmBufferInit)(struct vlVmState *state, vlPluginBuffer *buffer);
    char *(*VmBufferPrepare)(vlPluginBuffer *buffer);
    void (*VmBufferAddBytes)(vlPluginBuffer *buffer, const char *bytes, size_t length);
    void (*VmBufferAddString)(vlPluginBuffer *buffer, const char *text);
    void (*VmBufferAddValue)(vlPluginBuffer *buffer);
    void (*VmBufferPushResult)(vlPluginBuffer *buffer);
    int32_t (*FindStringIndex)(const char *text, const char *const *list);
    int32_t (*VmCheckStack)(struct vlVmState *state, int32_t n);
    /* Unwinds on an error. */
    const char *(*HostGetArgFileName)(struct vlVmState *state, int32_t index);
    /* Writes the pair; returns its isNil word. Unwinds on an error. */
    vlPluginWord (*HostGetArgNumberOrNil)(struct vlVmState *state, int32_t index, vlPluginNumberOrNil *out);
} vlVmApiTable;

/* ---- Table 10: the built-in TrueType faces (data) ------------------------------------------------------ */
typedef struct vlBuiltinFontTable {
    const void *faces[3];      /* Vera Sans, Vera Sans Mono, Vera Serif; NULL when not built in */
    vlPluginWord sizes[3];     /* their sizes in bytes */
    vlPluginWord reserved[4];
} vlBuiltinFontTable;

/* ---- Table 11: zlib ---------------------------------------------------------------------------------------------- */
typedef struct vlZlibTable {
    int (*inflateInit_)(z_streamp stream, const char *version, int streamSize);
    int (*inflate)(z_streamp stream, int flush);
    int (*inflateEnd)(z_streamp stream);
    int (*deflateInit_)(z_streamp stream, int level, const char *version, int streamSize);
    int (*deflate)(z_streamp stream, int flush);
    int (*deflateEnd)(z_streamp stream);
    int (*deflateReset)(z_streamp stream);
    int (*deflateParams)(z_streamp stream, int level, int strategy);
    int (*inflateReset)(z_streamp stream);
    int (*inflateSync)(z_streamp stream);
    vlPluginFunction reserved[6];
} vlZlibTable;

/* ---- Table 12: libjpeg ------------------------------------------------------------------------------------------- */
typedef struct vlJpegTable {
    void (*jpeg_CreateDecompress)(j_decompress_ptr cinfo, int version, size_t size);
    boolean (*jpeg_finish_decompress)(j_decompress_ptr cinfo);
    void (*jpeg_destroy_decompress)(j_decompress_ptr cinfo);
    struct jpeg_error_mgr *(*jpeg_std_error)(struct jpeg_error_mgr *err);
    int (*jpeg_read_header)(j_decompress_ptr cinfo, boolean requireImage);
    JDIMENSION (*jpeg_read_scanlines)(j_decompress_ptr cinfo, JSAMPARRAY lines, JDIMENSION count);
    boolean (*jpeg_start_decompress)(j_decompress_ptr cinfo);
    boolean (*jpeg_resync_to_restart)(j_decompress_ptr cinfo, int desired);
    void (*jpeg_CreateCompress)(j_compress_ptr cinfo, int version, size_t size);
    void (*jpeg_finish_compress)(j_compress_ptr cinfo);
    void (*jpeg_destroy_compress)(j_compress_ptr cinfo);
    void (*jpeg_start_compress)(j_compress_ptr cinfo, boolean writeAllTables);
    void (*jpeg_set_defaults)(j_compress_ptr cinfo);
    JDIMENSION (*jpeg_write_scanlines)(j_compress_ptr cinfo, JSAMPARRAY lines, JDIMENSION count);
    void (*jpeg_set_quality)(j_compress_ptr cinfo, int quality, boolean forceBaseline);
    void (*jpeg_set_colorspace)(j_compress_ptr cinfo, J_COLOR_SPACE space);
    void (*jpeg_default_colorspace)(j_compress_ptr cinfo);
    void (*jpeg_destroy)(j_common_ptr cinfo);
    void (*jpeg_abort)(j_common_ptr cinfo);
    void (*jpeg_suppress_tables)(j_compress_ptr cinfo, boolean suppress);
    JDIMENSION (*jpeg_write_raw_data)(j_compress_ptr cinfo, JSAMPIMAGE data, JDIMENSION count);
    void (*jpeg_write_tables)(j_compress_ptr cinfo);
    JDIMENSION (*jpeg_read_raw_data)(j_decompress_ptr cinfo, JSAMPIMAGE data, JDIMENSION count);
    void (*jpeg_save_markers)(j_decompress_ptr cinfo, int marker, unsigned int lengthLimit);
    void (*jpeg_calc_output_dimensions)(j_decompress_ptr cinfo);
} vlJpegTable;

/* ---- The base record ------------------------------------------------------------------------------------------------ */
struct vlPluginBase {
    uint32_t version;   /* 5 */
    uint32_t revision;  /* 3 */
    const vlCRuntimeTable *cruntime;
    const vlSystemTable *system;
    const vlDosTable *dos;
    const vlGraphicsTable *graphics;
    const vlSoundTable *sound;
    const vlRequesterTable *requester;
    const vlFontTable *font;
    const vlFreeTypeTable *freetype;
    const vlVmApiTable *vm;
    const vlBuiltinFontTable *builtinFonts;
    const vlZlibTable *zlib;
    const vlJpegTable *jpeg;
};

/* ---- Vector-graphics records ---------------------------------------------------
 * What the host hands to the entry points of a PLUGINCAPS_VECTOR plug-in
 * (native layouts: pointers are pointer-sized, doubles 8-byte aligned).
 * `path` is a path command buffer ended by an int32 0: per command an int32
 * opcode and its arguments (int32; double; string with its zero and 1 to 4
 * padding bytes up to a multiple of 4). Opcodes: 1 move, 2 line (int32
 * relative flag, double x, y), 3 curve (relative flag, x1, y1, x2, y2, x3,
 * y3), 5 new sub-path, 6 close, 7 arc (cx, cy, rx, ry, start, end degrees,
 * int32 clockwise), 8 box (x, y, w, h, four int32 corner levels 0..100),
 * 9 text (pointer-sized font handle, int32 size, string).
 *
 * int GetPathExtents(vlVectorExtents *): fills x0..y1, non-zero on success.
 * int DrawPath(vlVectorDraw *): coverage 0..255 into the buffer, a path
 *     point p landing at M (p - (x0, y0)) - (tx, ty); non-zero on success.
 * void TranslatePath(vlVectorTranslate *): every coordinate moved in place.
 * void GetCurrentPoint(const uint8_t *path, const vlVectorStyle *, double *x, double *y). */
typedef struct vlVectorStyle {
    int32_t lineJoin;       /* 0 miter, 1 round, 2 bevel */
    int32_t lineCap;        /* 0 butt, 1 round, 2 square */
    int32_t fillRule;       /* 0 winding, 1 even-odd */
    int32_t antiAlias;      /* 0 or 1 */
    double dashOffset;
    const double *dashes;
    int32_t dashCount;
    int32_t reserved;
} vlVectorStyle;

typedef struct vlVectorExtents {
    const uint8_t *path;
    const vlVectorStyle *style;
    int32_t fill;           /* 1: the filled area; 0: the stroked outline */
    int32_t width;          /* stroke width in pixels */
    double translateX, translateY;
    double x0, y0, x1, y1;  /* out */
} vlVectorExtents;

typedef struct vlVectorTranslate {
    uint8_t *path;
    double dx, dy;
} vlVectorTranslate;

typedef struct vlVectorDraw {
    const uint8_t *path;
    const vlVectorStyle *style;
    int32_t fill;
    int32_t width;
    int32_t colour;         /* 0xRRGGBB */
    int32_t bytesPerRow;
    uint8_t *buffer;        /* 8-bit coverage */
    int32_t bufferWidth;
    int32_t bufferHeight;
    double translateX, translateY;
    double x0, y0;
    const double *matrix;   /* m0, m1, m2, m3, 0, 0 */
} vlVectorDraw;

typedef int (*vlGetPathExtentsFunction)(vlVectorExtents *record);
typedef int (*vlDrawPathFunction)(vlVectorDraw *record);
typedef void (*vlTranslatePathFunction)(vlVectorTranslate *record);
typedef void (*vlGetCurrentPointFunction)(const uint8_t *path, const vlVectorStyle *style, double *x, double *y);
/* void *CreateVectorFont(FT_Face face): a handle, NULL on failure. */
typedef void *(*vlCreateVectorFontFunction)(void *face);
typedef void (*vlFreeVectorFontFunction)(void *handle);

#ifdef __cplusplus
}  /* extern "C" */

/* Slot numbers as offsets: the layout both sides rely on. */
#define VL_PLUGIN_SLOT(record, member, slot) \
    static_assert(offsetof(record, member) == (slot) * sizeof(void *), #record "." #member " is not in slot " #slot)
VL_PLUGIN_SLOT(vlPluginInfo, fields, 1);
VL_PLUGIN_SLOT(vlPluginInfo, fileTypes, 15);
VL_PLUGIN_SLOT(vlPluginInfo, InitPlugin, 16);
VL_PLUGIN_SLOT(vlPluginInfo, IsImage, 18);
VL_PLUGIN_SLOT(vlPluginInfo, OpenAnim, 23);
VL_PLUGIN_SLOT(vlPluginInfo, OpenStream, 28);
VL_PLUGIN_SLOT(vlPluginInfo, GetPathExtents, 33);
VL_PLUGIN_SLOT(vlPluginInfo, OpenVideo, 41);
static_assert(sizeof(vlVideoInfo) == 48, "vlVideoInfo is 48 bytes");
VL_PLUGIN_SLOT(vlPluginInfo, GetBaseTable, 52);
VL_PLUGIN_SLOT(vlPluginInfo, GetScript, 57);
VL_PLUGIN_SLOT(vlPluginInfo, RegisterImageSaver, 59);
VL_PLUGIN_SLOT(vlPluginInfo, imageFormats, 61);
VL_PLUGIN_SLOT(vlPluginInfo, RegisterAnimSaver, 62);
VL_PLUGIN_SLOT(vlPluginInfo, animFormats, 66);
VL_PLUGIN_SLOT(vlPluginInfo, RegisterSampleSaver, 67);
VL_PLUGIN_SLOT(vlPluginInfo, sampleFormats, 69);
static_assert(sizeof(vlPluginInfo) == VL_PLUGIN_INFO_WORDS * sizeof(void *), "vlPluginInfo has 70 words");
VL_PLUGIN_SLOT(vlPluginFields, name, 5);
VL_PLUGIN_SLOT(vlPluginFields, helpfile, 13);
static_assert(sizeof(vlPluginSaverFormat) == 16, "a saver record is 16 bytes");
static_assert(sizeof(vlVectorStyle) == 40 && offsetof(vlVectorStyle, dashes) == 24, "vector style layout");
static_assert(sizeof(vlVectorExtents) == 72 && offsetof(vlVectorExtents, x0) == 40, "vector extents layout");
static_assert(sizeof(vlVectorTranslate) == 24, "vector translate layout");
static_assert(sizeof(vlVectorDraw) == 88 && offsetof(vlVectorDraw, matrix) == 80, "vector draw layout");
static_assert(offsetof(vlPluginBase, cruntime) == 8, "the tables follow the two version words");
static_assert(sizeof(vlPluginBase) == 8 + 12 * sizeof(void *), "twelve table pointers");
static_assert(sizeof(vlPluginTag) == 2 * sizeof(void *), "a tag pair is two words");
static_assert(sizeof(vlPluginObjectRef) == 2 * sizeof(void *), "an object reference is two words");
static_assert(sizeof(vlPluginNumberOrNil) == 2 * sizeof(void *), "the number-or-nil pair is two words");
static_assert(sizeof(vlPluginFileEntry) == 5 * sizeof(void *), "the file entry is five words");
static_assert(sizeof(vlPluginSampleData) == 7 * sizeof(void *), "the sample descriptor is seven words");
static_assert(sizeof(vlBrushLockInfo) == 10 * sizeof(void *), "the brush lock record is ten words");
static_assert(sizeof(vlPluginBrushSource) == 8 * sizeof(void *), "the brush source is eight words");
static_assert(sizeof(vlCRuntimeTable) == 32 * sizeof(void *), "C runtime table: 32 slots");
VL_PLUGIN_SLOT(vlCRuntimeTable, HostCompareNoCase, 23);
VL_PLUGIN_SLOT(vlCRuntimeTable, Gettimeofday, 29);
static_assert(sizeof(vlSystemTable) == 24 * sizeof(void *), "system table: 24 slots");
VL_PLUGIN_SLOT(vlSystemTable, FormatDateString, 10);
VL_PLUGIN_SLOT(vlSystemTable, HostRegisterEventType, 14);
VL_PLUGIN_SLOT(vlSystemTable, HostRegisterObjectType, 17);
VL_PLUGIN_SLOT(vlSystemTable, HostAddFileType, 19);
static_assert(sizeof(vlDosTable) == 24 * sizeof(void *), "dos table: 24 slots");
VL_PLUGIN_SLOT(vlDosTable, OpenLock, 9);
VL_PLUGIN_SLOT(vlDosTable, GetCurrentDirPath, 18);
VL_PLUGIN_SLOT(vlDosTable, HostSplitChunkName, 23);
static_assert(sizeof(vlGraphicsTable) == 13 * sizeof(void *), "graphics table: 13 slots");
VL_PLUGIN_SLOT(vlGraphicsTable, HostLockBrush, 4);
VL_PLUGIN_SLOT(vlGraphicsTable, HostAttachSatellite, 8);
VL_PLUGIN_SLOT(vlGraphicsTable, HostCreateBrush, 12);
static_assert(sizeof(vlSoundTable) == 2 * sizeof(void *), "sound table: 2 slots");
static_assert(sizeof(vlRequesterTable) == 3 * sizeof(void *), "requester table: 3 slots");
static_assert(sizeof(vlFontTable) == 6 * sizeof(void *), "font table: 6 slots");
static_assert(sizeof(vlFreeTypeTable) == 40 * sizeof(void *), "FreeType table: 40 slots");
VL_PLUGIN_SLOT(vlFreeTypeTable, FT_Done_Face, 13);
VL_PLUGIN_SLOT(vlFreeTypeTable, FT_MulFix, 21);
VL_PLUGIN_SLOT(vlFreeTypeTable, FT_Library_Version, 31);
VL_PLUGIN_SLOT(vlFreeTypeTable, FT_Glyph_To_Bitmap, 37);
static_assert(sizeof(vlVmApiTable) == 70 * sizeof(void *), "VM table: 70 slots");
VL_PLUGIN_SLOT(vlVmApiTable, VmPushNil, 20);
VL_PLUGIN_SLOT(vlVmApiTable, VmPCall, 35);
VL_PLUGIN_SLOT(vlVmApiTable, VmGetMetatable, 43);
VL_PLUGIN_SLOT(vlVmApiTable, HostRaiseError, 44);
VL_PLUGIN_SLOT(vlVmApiTable, GetArgNumber, 47);
VL_PLUGIN_SLOT(vlVmApiTable, CheckArgType, 53);
VL_PLUGIN_SLOT(vlVmApiTable, HostGetArgObjectRef, 56);
VL_PLUGIN_SLOT(vlVmApiTable, VmBufferInit, 60);
VL_PLUGIN_SLOT(vlVmApiTable, FindStringIndex, 66);
VL_PLUGIN_SLOT(vlVmApiTable, HostGetArgNumberOrNil, 69);
static_assert(sizeof(vlBuiltinFontTable) == 10 * sizeof(void *), "built-in font table: 10 words");
static_assert(sizeof(vlZlibTable) == 16 * sizeof(void *), "zlib table: 16 slots");
static_assert(sizeof(vlJpegTable) == 25 * sizeof(void *), "jpeg table: 25 slots");
VL_PLUGIN_SLOT(vlJpegTable, jpeg_CreateCompress, 8);
VL_PLUGIN_SLOT(vlJpegTable, jpeg_calc_output_dimensions, 24);
#undef VL_PLUGIN_SLOT
#endif

#endif /* VL_PLUGIN_INTERFACE_H */
