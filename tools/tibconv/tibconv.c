/* tibconv: loads, describes and converts images through libtib's C
 * interface (tib.h) only.
 *
 *   tibconv --info IN [--index N]
 *   tibconv IN OUT.pam [--index N] [--depth 16]
 *   tibconv IN OUT.EXT [--index N] [--compression C]
 *
 * IN's format comes from its name or, failing that, its header. --info
 * prints the header fields; OUT.pam receives top-down RGBA rows (8 or 16
 * bits per sample); any other OUT is saved in the format its name names,
 * from the rows as the file held them. The exit status is the TibError of
 * the failing step (1 for a usage error), 0 on success. */
#define _FILE_OFFSET_BITS 64
/* Feature macros take effect only if defined before the first system include. They make fseeko and
   ftello visible with a 64-bit off_t, so offsets past 2 GiB work where long has 32 bits. */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tib/tib.h"

#define MAX_BLOCK ((uint64_t)1 << 30) /* blocks above 1 GiB are refused */

/* ---- The file as a TibStream ---- */

static TibError FileRead(void* user, uint32_t size, void* buf) {
  /* A short read is an error even when some bytes arrived, and a read failure is not told apart
     from the end of the file. */
  return fread(buf, 1, size, (FILE*)user) == size ? TIB_OK : TIB_ERROR_STREAM_END;
}

static TibError FileWrite(void* user, uint32_t size, const void* buf) {
  return fwrite(buf, 1, size, (FILE*)user) == size ? TIB_OK : TIB_ERROR_STREAM_END;
}

/* With whence 2 the offset counts backwards from the end: 10 lands ten bytes before it. An unknown
   whence moves nothing and still reports success. */
static TibError FileSeek(void* user, int64_t offset, uint32_t whence) {
  int rc;
  if (whence == 0) rc = fseeko((FILE*)user, (off_t)offset, SEEK_SET);
  else if (whence == 1) rc = fseeko((FILE*)user, (off_t)offset, SEEK_CUR);
  else if (whence == 2) rc = fseeko((FILE*)user, -(off_t)offset, SEEK_END);
  else return TIB_OK;
  return rc == 0 ? TIB_OK : TIB_ERROR_STREAM_END;
}

/* The callback has no way to return an error, so a failed ftello reads as position 0. */
static uint64_t FileTell(void* user) {
  off_t at = ftello((FILE*)user);
  return at < 0 ? 0 : (uint64_t)at;
}

/* The stream only borrows the FILE, which must stay open as long as the stream is used and is
   closed by the caller. */
static void FileStream(TibStream* s, FILE* f) {
  s->read = FileRead;
  s->write = FileWrite;
  s->seek = FileSeek;
  s->tell = FileTell;
  s->user = f;
}

/* ---- The host: all rows of all planes in one block ---- */

typedef struct {
  unsigned char* pixels;
  uint64_t size;
  uint32_t height; /* rows per plane, for the plane offsets */
} Host;

/* Allocates, resizes or frees, depending on size. *block must be NULL or a heap block. The realloc
   result goes through p, so on failure *block still holds the old block and can be freed later. */
static TibError HostAlloc(void** block, uint64_t size) {
  void* p;
  if (size == 0) {
    free(*block);
    *block = NULL;
    return TIB_OK;
  }
  if (size > MAX_BLOCK) return TIB_ERROR_BUFFER;
  p = realloc(*block, (size_t)size);
  if (!p) return TIB_ERROR_BUFFER;
  *block = p;
  return TIB_OK;
}

static TibError HostBegin(void* user) {
  (void)user;
  return TIB_OK;
}

/* Sizes one block for the whole image before rows arrive. An empty image still gets one byte,
   because HostAlloc takes size 0 as a request to free; h->size stays 0, so BandOffset refuses any
   band with bytes in it. The clearing makes rows that are not delivered read as zero. */
static TibError HostPrepare(void* user, TibImage* image) {
  Host* h = (Host*)user;
  uint64_t size = TibImageGetByteSize(image);
  if (size > MAX_BLOCK) return TIB_ERROR_IMAGE_BUFFER;
  if (HostAlloc((void**)&h->pixels, size ? size : 1) != TIB_OK) return TIB_ERROR_IMAGE_BUFFER;
  memset(h->pixels, 0, (size_t)(size ? size : 1));
  h->size = size;
  h->height = image->height;
  return TIB_OK;
}

/* Planes lie one after another, each h->height rows of bpl bytes. With height 100, plane 1, y 10
   and bpl 40 the offset is (100 + 10) * 40 = 4400, and five rows end at 4600, which must not
   exceed the block size. Use the result only when *ok is nonzero. */
static uint64_t BandOffset(Host* h, uint32_t y, uint32_t rows, uint32_t plane, uint32_t bpl, int* ok) {
  uint64_t at = ((uint64_t)plane * h->height + y) * bpl;
  *ok = at + (uint64_t)rows * bpl <= h->size;
  return at;
}

/* Copies count * bpl bytes as whole rows. Since x is ignored, a band has to start at the left edge
   of the image. */
static TibError HostDeliver(void* user, const void* rows, uint32_t x, uint32_t y, uint32_t width, uint32_t count,
                            uint32_t plane, uint32_t bpl) {
  Host* h = (Host*)user;
  int ok;
  uint64_t at = BandOffset(h, y, count, plane, bpl, &ok);
  (void)x, (void)width;
  if (!ok) return TIB_ERROR_IMAGE_BUFFER;
  memcpy(h->pixels + at, rows, (size_t)count * bpl);
  return TIB_OK;
}

/* The reverse of HostDeliver, used while saving. It finds the right rows only if bpl and the plane
   numbering match those of the load that filled the block. */
static TibError HostFetch(void* user, void* rows, uint32_t x, uint32_t y, uint32_t width, uint32_t count,
                          uint32_t plane, uint32_t bpl) {
  Host* h = (Host*)user;
  int ok;
  uint64_t at = BandOffset(h, y, count, plane, bpl, &ok);
  (void)x, (void)width;
  if (!ok) return TIB_ERROR_IMAGE_BUFFER;
  memcpy(rows, h->pixels + at, (size_t)count * bpl);
  return TIB_OK;
}

/* ---- Commands ---- */

static int Usage(void) {
  fprintf(stderr,
          "usage: tibconv --info IN [--index N]\n"
          "       tibconv IN OUT.pam [--index N] [--depth 16]\n"
          "       tibconv IN OUT.EXT [--index N] [--compression C]\n");
  return 1;
}

static int ParseNumber(const char* text, uint32_t* value) {
  char* end;
  unsigned long v;
  /* strtoul sets errno on overflow but does not clear it, so an old value would look like a
     failure. The test below also refuses an empty text (end == text) and trailing characters, as
     in "12x"; *value is then left alone. */
  errno = 0;
  v = strtoul(text, &end, 10);
  if (errno || *end || end == text || v > 0xFFFFFFFFul) return 0;
  *value = (uint32_t)v;
  return 1;
}

/* Returns the error as an int so that the caller can use it directly as the exit status. */
static int Report(const char* what, TibError e) {
  fprintf(stderr, "tibconv: %s: error %u\n", what, (unsigned)e);
  return (int)e;
}

/* Takes the host block as width * height * 4 samples without row padding, so the image must have
   been loaded in the RGBA format main sets up for PAM output. */
static TibError WritePam(const char* path, const TibImage* image, const Host* h, int sixteen) {
  FILE* f = fopen(path, "wb");
  uint64_t i, samples = (uint64_t)image->width * image->height * 4;
  TibError e = TIB_OK;
  if (!f) return TIB_ERROR_STREAM_END;
  fprintf(f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL %u\nTUPLTYPE RGB_ALPHA\nENDHDR\n", (unsigned)image->width,
          (unsigned)image->height, sixteen ? 65535u : 255u);
  if (samples == 0 || !h->pixels) {
    /* A picture without rows (a TGA of image type 0). */
  } else if (!sixteen) {
    if (fwrite(h->pixels, 1, (size_t)samples, f) != samples) e = TIB_ERROR_STREAM_END;
  } else {
    /* Samples reach the host in its own order; PAM stores them big-endian. */
    for (i = 0; i < samples && e == TIB_OK; i++) {
      /* Shifting the value makes the output independent of the machine's byte order: 0x1234 is
         written as 12 then 34. */
      uint16_t v;
      unsigned char be[2];
      memcpy(&v, h->pixels + 2 * i, 2);
      be[0] = (unsigned char)(v >> 8);
      be[1] = (unsigned char)v;
      if (fwrite(be, 1, 2, f) != 2) e = TIB_ERROR_STREAM_END;
    }
  }
  /* Buffered data may fail to reach the disk only at fclose, so its result counts, but an earlier
     error is kept. */
  if (fclose(f) != 0 && e == TIB_OK) e = TIB_ERROR_STREAM_END;
  return e;
}

static int SameFamily(int32_t a, int32_t b) {
  if (a == TIB_FORMAT_CUR) a = TIB_FORMAT_ICO;
  if (b == TIB_FORMAT_CUR) b = TIB_FORMAT_ICO;
  return a == b;
}

/* The load fills host.pixels through the callbacks. PAM output then reads that block directly,
   while other formats go through TibImageSave, which gets the rows back through HostFetch. */
int main(int argc, char** argv) {
  const char *in = NULL, *out = NULL;
  int info = 0, sixteen = 0, i, status = 0;
  uint32_t index = 0, compression = 0, value;
  int haveCompression = 0;
  FILE* f;
  TibStream s;
  TibImage image;
  TibImageCallbacks callbacks = {NULL, HostAlloc, HostPrepare, HostBegin, HostDeliver, HostFetch};
  Host host = {NULL, 0, 0};
  TibFormat format;
  TibError e;
  size_t outLength;
  int pam;

  for (i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--info") == 0) {
      info = 1;
    } else if (strcmp(argv[i], "--index") == 0 && i + 1 < argc && ParseNumber(argv[i + 1], &index)) {
      i++;
    } else if (strcmp(argv[i], "--depth") == 0 && i + 1 < argc && ParseNumber(argv[i + 1], &value) &&
               (value == 8 || value == 16)) {
      sixteen = value == 16;
      i++;
    } else if (strcmp(argv[i], "--compression") == 0 && i + 1 < argc && ParseNumber(argv[i + 1], &compression)) {
      haveCompression = 1;
      i++;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      /* An option with a missing or bad value fails its own test and ends here too, for example
         "--depth 12". */
      return Usage();
    } else if (!in) {
      in = argv[i];
    } else if (!out) {
      out = argv[i];
    } else {
      return Usage();
    }
  }
  if (!in || (info ? out != NULL : out == NULL)) return Usage();

  f = fopen(in, "rb");
  if (!f) {
    fprintf(stderr, "tibconv: cannot open %s\n", in);
    return 1;
  }
  FileStream(&s, f);
  format = TibUtilGetFileFormat(in, &s);
  TibImageInit(&image, &callbacks, &host);
  image.info.wantedIndex = index;

  if (info) {
    e = TibImageLoad(format, &s, &image, 1, NULL);
    if (e) {
      status = Report("load", e);
    } else {
      printf("format=%d width=%u height=%u kind=%u depth=%u channels=%u layout=%u rowAlign=%u planar=%u "
             "bottomUp=%u palette=%u subImages=%u compression=%u\n",
             (int)format, (unsigned)image.width, (unsigned)image.height, (unsigned)image.pixelFormat.kind,
             (unsigned)image.pixelFormat.depth, (unsigned)image.pixelFormat.channels,
             (unsigned)image.pixelFormat.layout, (unsigned)image.pixelFormat.rowAlign,
             (unsigned)image.pixelFormat.planar, (unsigned)image.pixelFormat.bottomUp, (unsigned)image.palette.count,
             (unsigned)image.info.subImageCount, (unsigned)image.info.compression);
    }
    TibImageFree(&image);
    fclose(f);
    return status;
  }

  outLength = strlen(out);
  /* The length test keeps the pointer inside the string. The comparison is case-sensitive, so
     "X.PAM" takes the other branch. */
  pam = outLength >= 4 && strcmp(out + outLength - 4, ".pam") == 0;
  if (pam) {
    TibPixelFormat rgba;
    TibUtilSetFormat(&rgba, 0, sixteen ? 16 : 8, 4, 1, false, TIB_LAYOUT_RGBA, false);
    e = TibImageLoad(format, &s, &image, 0, &rgba);
    if (e) status = Report("load", e);
    else if ((e = WritePam(out, &image, &host, sixteen)) != TIB_OK) status = Report("write", e);
  } else {
    FILE* o;
    TibStream os;
    /* The output has no contents to examine yet, so its name alone must give the format. */
    TibFormat target = TibUtilGetFileFormat(out, NULL);
    e = TibImageLoad(format, &s, &image, 0, NULL);
    /* OUT is opened only after the load succeeded, so an unreadable input does not truncate an
       existing file. */
    if (e) {
      status = Report("load", e);
    } else if (!(o = fopen(out, "w+b"))) {
      fprintf(stderr, "tibconv: cannot create %s\n", out);
      status = 1;
    } else {
      if (haveCompression) {
        /* The host sets compression now; fields another format's loader
         * filled mean nothing to this saver. */
        if (!SameFamily((int32_t)image.info.loadedFormat - 1, target)) {
          image.info.subImageCount = 0;
          memset(image.info.formatData, 0, sizeof image.info.formatData);
        }
        image.info.compression = compression;
        /* loadedFormat is the format number plus one, hence the - 1 in the comparison above; 0
           stands for no loaded format. */
        image.info.loadedFormat = 0;
      }
      FileStream(&os, o);
      e = TibImageSave(target, &os, &image, NULL);
      if (fclose(o) != 0 && e == TIB_OK) e = TIB_ERROR_STREAM_END;
      if (e) {
        /* Removes the incomplete output of a failed save. */
        remove(out);
        status = Report("save", e);
      }
    }
  }
  TibImageFree(&image);
  /* The pixel block belongs to the host, not the image. It is still NULL if the load failed before
     HostPrepare, which free accepts. */
  free(host.pixels);
  fclose(f);
  return status;
}
