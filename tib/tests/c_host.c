/* A host written in C11 that uses nothing but tib.h: it describes formats,
 * sets and converts a palette, round-trips data through zlib over its own
 * memory stream and checks the answers of the load and save dispatch. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tib/tib.h"

/* Counts failed checks; main turns it into the exit status. */
static int failures;

/* A failed check is printed and counted and the run goes on, so one run can show several failures.
   The do-while form makes the macro one statement, usable after an if without braces. */
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                \
    }                                                            \
  } while (0)

/* Plays all three parts of alloc: size 0 frees and clears the pointer, a null block is a new
   allocation through realloc, and any other block is resized with its contents kept. */
static TibError HostAlloc(void** block, uint64_t size) {
  void* p;
  if (size == 0) {
    free(*block);
    *block = NULL;
    return TIB_OK;
  }
  p = realloc(*block, (size_t)size);
  /* The old block is still valid after a failed realloc, so *block is left pointing at it. */
  if (!p) return TIB_ERROR_BUFFER;
  *block = p;
  return TIB_OK;
}

static TibError HostPrepare(void* user, TibImage* image) {
  (void)user;
  (void)image;
  return TIB_OK;
}

static TibError HostBegin(void* user) {
  (void)user;
  return TIB_OK;
}

static TibError HostDeliver(void* user, const void* rows, uint32_t x, uint32_t y, uint32_t width, uint32_t count,
                            uint32_t plane, uint32_t bpl) {
  (void)user, (void)rows, (void)x, (void)y, (void)width, (void)count, (void)plane, (void)bpl;
  return TIB_OK;
}

static TibError HostFetch(void* user, void* rows, uint32_t x, uint32_t y, uint32_t width, uint32_t count,
                          uint32_t plane, uint32_t bpl) {
  (void)user, (void)x, (void)y, (void)width, (void)plane;
  /* The library gives the row length, so the host fills whole lines, padding included. */
  memset(rows, 0, (size_t)bpl * count);
  return TIB_OK;
}

/* One position serves reads and writes, so data written must be rewound before it is read. */
typedef struct {
  unsigned char* data;
  uint32_t size, pos;
} Memory;

static TibError MemRead(void* user, uint32_t size, void* buf) {
  Memory* m = (Memory*)user;
  if ((uint64_t)m->pos + size > m->size) return TIB_ERROR_STREAM_END;
  memcpy(buf, m->data + m->pos, size);
  m->pos += size;
  return TIB_OK;
}

static TibError MemWrite(void* user, uint32_t size, const void* buf) {
  Memory* m = (Memory*)user;
  if ((uint64_t)m->pos + size > m->size) return TIB_ERROR_STREAM_END;
  memcpy(m->data + m->pos, buf, size);
  m->pos += size;
  return TIB_OK;
}

static TibError MemSeek(void* user, int64_t offset, uint32_t whence) {
  Memory* m = (Memory*)user;
  int64_t to = whence == 0 ? offset : whence == 1 ? (int64_t)m->pos + offset : (int64_t)m->size - offset;
  if (to < 0 || to > (int64_t)m->size) return TIB_ERROR_STREAM_END;
  m->pos = (uint32_t)to;
  return TIB_OK;
}

static uint64_t MemTell(void* user) { return ((Memory*)user)->pos; }

int main(void) {
  TibImageCallbacks callbacks = {NULL, HostAlloc, HostPrepare, HostBegin, HostDeliver, HostFetch};
  TibImage image;
  TibPixelFormat rgba, bgr;
  TibOptions options = {0.299f, 0.587f, 0.114f, 0, 0};
  unsigned char palette[2 * 3] = {1, 2, 3, 4, 5, 6}, converted[2 * 4];
  unsigned char plain[5000], packed[6000], back[5000];
  Memory mem;
  TibStream stream;
  uint32_t i;

  TibLibInit();
  TibLibSetOptions(&options);
  TibImageInit(&image, &callbacks, NULL);
  CHECK(TibUtilSetFormat(&image.pixelFormat, 0, 8, 4, 4, false, TIB_LAYOUT_RGBA, false) == TIB_OK);
  image.width = 3;
  image.height = 2;
  /* Three pixels of four 8-bit channels: 32 bits each, 12 bytes a row, which is already a multiple
     of the alignment 4, and 24 bytes for two rows. */
  CHECK(TibImageGetBpp(&image) == 32);
  CHECK(TibImageGetBpl(&image) == 12);
  CHECK(TibImageGetByteSize(&image) == 24);
  /* Three channels do not fit a layout that names four. */
  CHECK(TibUtilSetFormat(&rgba, 0, 8, 3, 4, false, TIB_LAYOUT_RGBA, false) == TIB_ERROR_PIXEL_FORMAT);

  /* A two-entry blue, green, red palette becomes red, green, blue, alpha. */
  CHECK(TibUtilSetFormat(&bgr, 0, 8, 3, 1, false, TIB_LAYOUT_BGR, false) == TIB_OK);
  CHECK(TibUtilSetFormat(&rgba, 0, 8, 4, 1, false, TIB_LAYOUT_RGBA, false) == TIB_OK);
  /* TibImageSetPalette is handed no size, so count and format have to be in place first: 2 entries
     of 3 bytes are the 6 bytes of palette. */
  image.palette.count = 2;
  image.palette.format = bgr;
  CHECK(TibImageSetPalette(&image, palette) == TIB_OK);
  CHECK(TibImageConvertPalette(&image, &rgba) == TIB_OK);
  TibImageGetPalette(&image, converted);
  /* Entry 1, 2, 3 is blue 1, green 2, red 3, and comes out as 3, 2, 1 with the missing alpha made
     255. */
  CHECK(converted[0] == 3 && converted[1] == 2 && converted[2] == 1 && converted[3] == 255);
  CHECK(converted[4] == 6 && converted[5] == 5 && converted[6] == 4 && converted[7] == 255);

  /* Dispatch: the empty row and numbers outside the table. */
  mem.data = packed;
  mem.size = sizeof packed;
  mem.pos = 0;
  stream.read = MemRead;
  stream.write = MemWrite;
  stream.seek = MemSeek;
  stream.tell = MemTell;
  stream.user = &mem;
  CHECK(TibImageLoad(3, &stream, &image, 0, NULL) == TIB_ERROR_FORMAT);
  CHECK(TibImageLoad(10, &stream, &image, 0, NULL) == TIB_ERROR_FORMAT);
  CHECK(TibImageSave(-1, &stream, &image, NULL) == TIB_ERROR_FORMAT);
  CHECK(TibUtilGetFileFormat(NULL, NULL) == TIB_FORMAT_NONE);

  /* zlib through the host's own stream. */
  for (i = 0; i < sizeof plain; i++) plain[i] = (unsigned char)(i * 7 % 13);
  CHECK(TibEncodeZlib(&stream, plain, sizeof plain, 0, 0) == TIB_OK);
  /* What was written becomes the stream's end, so a decoder that reads too far gets an error
     instead of the unused rest of packed. */
  mem.size = mem.pos;
  mem.pos = 0;
  CHECK(TibDecodeZlib(back, &stream, mem.size) == TIB_OK);
  CHECK(memcmp(plain, back, sizeof plain) == 0);

  TibImageFree(&image);
  /* Freeing must clear the image, not just release its palette, so that no dangling pointer is
     left. */
  CHECK(image.palette.data == NULL && image.callbacks.alloc == NULL);
  TibLibExit();
  if (failures) fprintf(stderr, "%d failures\n", failures);
  return failures ? 1 : 0;
}
