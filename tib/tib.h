/*
 * Tib: an image codec library with a C interface.
 *
 * Tib identifies, loads and saves BMP, ICO, CUR, JPEG, PNG, PSD, TGA, GIF
 * and PICT images. It owns no file and no pixel memory: every byte passes
 * through a TibStream that the caller supplies, every block kept in the
 * caller's records comes from the caller's alloc callback, decoded rows
 * leave through deliverRows and rows to encode enter through fetchRows.
 *
 * Every entry point returns a TibError (0 = success) or a plain value, and
 * never throws. Entry points that load, save, identify or set options
 * initialise the library first, so calling TibLibInit is optional.
 *
 * Threads: separate image records may be loaded, saved and converted on
 * separate threads at once. TibLibSetOptions and TibLibExit change
 * process-wide state without locking: call them only while no load, save
 * or conversion runs.
 */
#ifndef TIB_TIB_H
#define TIB_TIB_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TIB_API __attribute__((visibility("default")))
#else
#define TIB_API
#endif
#ifdef __cplusplus
#define TIB_NOTHROW noexcept
#else
#define TIB_NOTHROW
#endif

/* ---- Errors ------------------------------------------------------------
 * A TibError is one of these numbers, or a non-zero number returned by one
 * of the caller's own callbacks, passed on unchanged. */
typedef uint32_t TibError;
enum {
  TIB_OK = 0,
  TIB_ERROR_BUFFER = 2,          /* a band, conversion or palette buffer could not be had */
  TIB_ERROR_IMAGE_BUFFER = 3,    /* a whole-image buffer could not be had */
  TIB_ERROR_INVALID = 4,         /* zlib could not start; bad field string; invalid channel */
  TIB_ERROR_CALLBACK = 6,        /* a callback the operation needs is missing */
  TIB_ERROR_FORMAT = 7,          /* unknown format number or a format without this operation */
  TIB_ERROR_HEADER = 8,          /* damaged header or structure */
  TIB_ERROR_BIT_COUNT = 9,       /* a bit count that no pixel format describes */
  TIB_ERROR_COLOUR_MODEL = 12,   /* a colour type or component count the format does not have */
  TIB_ERROR_DATA = 13,           /* compressed data damaged, ended early or too long */
  TIB_ERROR_CODED_DATA = 14,     /* damaged coded pixel data */
  TIB_ERROR_SECTION = 15,        /* a section's length does not match what it holds */
  TIB_ERROR_CHECKSUM = 16,       /* a chunk's CRC does not match */
  TIB_ERROR_PALETTE = 17,        /* a missing or malformed palette */
  TIB_ERROR_SIZE = 18,           /* width or height is 0 */
  TIB_ERROR_UNSUPPORTED = 19,    /* a variant of the format that Tib does not handle */
  TIB_ERROR_ROW_BYTES = 20,      /* stored row bytes that fit no row alignment */
  TIB_ERROR_RIGHT_TO_LEFT = 22,  /* rows stored right to left */
  TIB_ERROR_HEADER_VERSION = 23, /* a newer header version (BMP V4 and V5) */
  TIB_ERROR_COLOUR_SPACE = 24,   /* a colour space Tib does not convert (CMYK, Lab, multichannel) */
  TIB_ERROR_CONTENT = 25,        /* content Tib does not read: embedded pictures, ZIP data, regions */
  TIB_ERROR_VERSION = 27,        /* a JFIF version above 1.255 */
  TIB_ERROR_TOO_LARGE = 28,      /* the image is too large for the format */
  TIB_ERROR_PIXEL_FORMAT = 30,   /* inconsistent TibPixelFormat */
  TIB_ERROR_PALETTE_FORMAT = 31, /* inconsistent palette entry format */
  TIB_ERROR_INDEX = 32,          /* wantedIndex not below subImageCount */
  TIB_ERROR_INDEX_DEPTH = 33,    /* indexed rows into indexed rows with fewer bits */
  TIB_ERROR_NO_CONVERSION = 34,  /* no conversion between the two pixel formats */
  TIB_ERROR_STREAM_END = 37      /* read, write or seek past the end of a memory block or window */
};

/* ---- File formats: the rows of the format table ------------------------ */
typedef int32_t TibFormat;
enum {
  TIB_FORMAT_NONE = -1,
  TIB_FORMAT_BMP = 0,
  TIB_FORMAT_ICO = 1,
  TIB_FORMAT_CUR = 2,
  TIB_FORMAT_JPEG = 4,
  TIB_FORMAT_PNG = 5,
  TIB_FORMAT_PSD = 6,
  TIB_FORMAT_TGA = 7,
  TIB_FORMAT_GIF = 8,
  TIB_FORMAT_PICT = 9
};

/* ---- Streams -------------------------------------------------------------
 * The caller's file or memory. read reads exactly size bytes; seek whence is
 * 0 (from the start), 1 (from the current position) or 2 (offset bytes back
 * from the end: position = size - offset). */
typedef struct TibStream {
  TibError (*read)(void* user, uint32_t size, void* buf);
  TibError (*write)(void* user, uint32_t size, const void* buf);
  TibError (*seek)(void* user, int64_t offset, uint32_t whence);
  uint64_t (*tell)(void* user);
  void* user;
} TibStream;

/* ---- Pixel formats ------------------------------------------------------
 * Values are bit fields read from the most significant bit of each byte
 * downwards. Rows that reach the host hold 16- and 32-bit units in the
 * host's native byte order. */
typedef enum TibLayout {
  TIB_LAYOUT_ANY = 0,          /* any channel count, no meaning */
  TIB_LAYOUT_GREY = 1,         /* grey or palette index */
  TIB_LAYOUT_GREY_ALPHA = 2,   /* grey or index, alpha */
  TIB_LAYOUT_RGB = 3,
  TIB_LAYOUT_BGR = 4,
  TIB_LAYOUT_ARGB = 5,
  TIB_LAYOUT_ABGR = 6,
  TIB_LAYOUT_RGBA = 7,
  TIB_LAYOUT_BGRA = 8,
  TIB_LAYOUT_OTHER3 = 9,       /* three channels of a model without converter */
  TIB_LAYOUT_OTHER3_ALPHA = 10,
  TIB_LAYOUT_CMYK = 11,
  TIB_LAYOUT_CMYK_ALPHA = 12,
  TIB_LAYOUT_SECOND3 = 13,     /* three channels of a second model without converter */
  TIB_LAYOUT_SECOND3_ALPHA = 14
} TibLayout;

typedef struct TibPixelFormat {
  uint32_t kind;             /* 0: every channel has depth bits; 1: channel i has channelDepths[i] */
  uint8_t depth;             /* bits per channel for kind 0, 1..32; 0 for kind 1 */
  uint8_t channelDepths[8];  /* bits of each channel for kind 1 */
  uint8_t channels;          /* 1..8 */
  uint8_t rowAlign;          /* 0: rows packed bit for bit; 1: byte rows; n: rows padded to n bytes */
  uint32_t planar;           /* non-zero: one plane per channel, all rows of channel 0 first */
  uint32_t layout;           /* TibLayout */
  uint32_t bottomUp;         /* non-zero: the bottom row comes first */
} TibPixelFormat;

typedef struct TibPalette {
  void* data;                /* count entries, one row in format; owned through alloc */
  uint32_t count;
  TibPixelFormat format;
} TibPalette;

/* ---- The image record ---------------------------------------------------- */
typedef struct TibImageInfo {
  uint32_t wantedIndex;      /* set by the caller: which image of the file to load */
  uint32_t subImageCount;    /* set by the loader */
  uint32_t compression;      /* the file's compression code; 1 = uncompressed */
  uint32_t xResolution;      /* 0 when the file has none */
  uint32_t yResolution;
  uint32_t resolutionUnit;   /* 1 = per metre, 3 = per inch */
  uint8_t formatData[28];    /* defined by each format */
  uint32_t loadedFormat;     /* format + 1 of the loader that filled the record; 0 = set by the host.
                                Savers take compression, subImageCount and formatData only when
                                the host set them or their own format loaded them. */
} TibImageInfo;

typedef struct TibImage TibImage;

typedef struct TibImageCallbacks {
  void* reserved;            /* never called */
  /* Makes *block point to size bytes, keeping its contents; size 0 frees it and sets it to null. */
  TibError (*alloc)(void** block, uint64_t size);
  /* Once per load, before any row: width, height, palette and the row format are final. */
  TibError (*prepare)(void* user, TibImage* image);
  /* Once per load, immediately before prepare. */
  TibError (*begin)(void* user);
  /* Loading: rowCount rows from row y of plane plane, bytesPerLine apart; x is 0. */
  TibError (*deliverRows)(void* user, const void* rows, uint32_t x, uint32_t y, uint32_t width,
                          uint32_t rowCount, uint32_t plane, uint32_t bytesPerLine);
  /* Saving: the host fills the band. */
  TibError (*fetchRows)(void* user, void* rows, uint32_t x, uint32_t y, uint32_t width,
                        uint32_t rowCount, uint32_t plane, uint32_t bytesPerLine);
} TibImageCallbacks;

struct TibImage {
  void* user;                /* handed to prepare, begin, deliverRows and fetchRows */
  uint32_t width;
  uint32_t height;
  TibPalette palette;
  TibPixelFormat pixelFormat;
  TibImageInfo info;
  void* extra;               /* format-specific extra data, owned through alloc */
  TibImageCallbacks callbacks;
};

/* ---- Options (process-wide) ---------------------------------------------- */
typedef struct TibOptions {
  float redWeight;           /* colour to grey; defaults 0.2126, 0.7152, 0.0722 */
  float greenWeight;
  float blueWeight;
  uint32_t ignorePalette;    /* non-zero: indexed rows convert as grey values */
  uint32_t noRescale;        /* non-zero: values keep their raw value across bit depths */
} TibOptions;

/* ---- Library --------------------------------------------------------------- */

/* Fills the format table and installs the default options; does nothing when initialised. */
TIB_API void TibLibInit(void) TIB_NOTHROW;
/* Marks the library uninitialised: the next use restores the default options. */
TIB_API void TibLibExit(void) TIB_NOTHROW;
/* Copies *options over the current options. */
TIB_API void TibLibSetOptions(const TibOptions* options) TIB_NOTHROW;

/* ---- Formats --------------------------------------------------------------- */

/* The format that accepts fileName's suffix, else the first whose header check accepts the
 * stream's data, else -1. */
TIB_API TibFormat TibUtilGetFileFormat(const char* fileName, TibStream* stream) TIB_NOTHROW;
/* Fills and normalises *fmt; 0, or 30 when the values are inconsistent. channelDepths are kept:
 * for kind 1 fill them first. */
TIB_API TibError TibUtilSetFormat(TibPixelFormat* fmt, uint32_t kind, uint8_t depth, uint8_t channels,
                                  uint8_t rowAlign, bool planar, uint32_t layout, bool bottomUp) TIB_NOTHROW;

/* ---- Images ---------------------------------------------------------------- */

/* Zero-fills *image, copies the callbacks and stores user. */
TIB_API void TibImageInit(TibImage* image, const TibImageCallbacks* callbacks, void* user) TIB_NOTHROW;
/* Loads image info.wantedIndex of the stream in format. flags 1: header only (no begin, prepare
 * or rows). wanted: the row format deliverRows receives; null for the file's own.
 * 6 without alloc, prepare, begin or deliverRows; 30 for an invalid wanted; 7 for an unknown
 * format; else the loader's result. */
TIB_API TibError TibImageLoad(TibFormat format, TibStream* stream, TibImage* image, uint32_t flags,
                              const TibPixelFormat* wanted) TIB_NOTHROW;
/* Saves the image described by width, height, pixelFormat and palette in format; fileFormat asks
 * for a row format to write (the saver takes the nearest it can). 6 without alloc, prepare or
 * fetchRows; 30 for invalid formats; 7 for an unknown format; 18 for an empty image. */
TIB_API TibError TibImageSave(TibFormat format, TibStream* stream, TibImage* image,
                              const TibPixelFormat* fileFormat) TIB_NOTHROW;
/* Frees extra and the palette through alloc and zero-fills the record, callbacks included. */
TIB_API void TibImageFree(TibImage* image) TIB_NOTHROW;
/* Bytes per row of one plane (0xFFFFFFFF when a row does not fit 32 bits). */
TIB_API uint32_t TibImageGetBpl(const TibImage* image) TIB_NOTHROW;
/* Bits per pixel over all channels. */
TIB_API uint32_t TibImageGetBpp(const TibImage* image) TIB_NOTHROW;
/* Bytes of all rows of all planes. */
TIB_API uint64_t TibImageGetByteSize(const TibImage* image) TIB_NOTHROW;
/* Copies the palette's count entries (one row in its format) to dst. */
TIB_API void TibImageGetPalette(const TibImage* image, void* dst) TIB_NOTHROW;
/* Sets palette.count and palette.format first; copies that many entries from src into a palette
 * block from alloc. alloc's error leaves the palette unchanged. */
TIB_API TibError TibImageSetPalette(TibImage* image, const void* src) TIB_NOTHROW;
/* Converts the palette into newFormat; on error the image is unchanged. */
TIB_API TibError TibImageConvertPalette(TibImage* image, const TibPixelFormat* newFormat) TIB_NOTHROW;

/* ---- zlib ------------------------------------------------------------------- */

/* Inflates one zlib stream of compressedSize bytes read from stream into dst. dst must have room
 * for the whole inflated output: the output is not bounded. 13 for damaged or cut data. */
TIB_API TibError TibDecodeZlib(void* dst, TibStream* stream, uint32_t compressedSize) TIB_NOTHROW;
/* Deflates size bytes of src into one zlib stream written to stream; the last two arguments are
 * not used. Returns the first failed write's error, else 0. */
TIB_API TibError TibEncodeZlib(TibStream* stream, const void* src, uint32_t size, uint32_t unused1,
                               uint32_t unused2) TIB_NOTHROW;

#ifdef __cplusplus
}
#endif

#endif
