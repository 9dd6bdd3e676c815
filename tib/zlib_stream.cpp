/*
 * Moves zlib data between memory and the callbacks of a TibStream, in pieces of at most 65536
 * bytes held on the stack. Each inflate or deflate call sets up its own z_stream and ends it
 * before returning, so calls share no state. A callback's error stops the loop and is returned
 * unchanged.
 */
#include "tib/zlib_stream.h"

#include <cstring>
#include <zlib.h>

namespace tib {

namespace {

constexpr uint32_t kInputPiece = 65536;
constexpr uint32_t kOutputPiece = 65536;

}  // namespace

uint32_t ComputeCrc32(const void* data, uint32_t length) {
  return uint32_t(crc32(0, static_cast<const Bytef*>(data), length));
}

TibError InflateFromStream(void* dst, uint64_t dstSize, TibStream* stream, uint32_t compressedSize) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) return TIB_ERROR_INVALID;
  const bool bounded = dstSize != kUnboundedOutput;
  uint8_t* out = static_cast<uint8_t*>(dst);
  uint64_t outLeft = dstSize;
  uint32_t remaining = compressedSize;
  uint8_t input[kInputPiece];
  // Every break other than a read error's means damaged, cut or oversized data, so that is the
  // preset result.
  TibError result = TIB_ERROR_DATA;
  for (;;) {
    if (zs.avail_in == 0 && remaining > 0) {
      uint32_t n = remaining < kInputPiece ? remaining : kInputPiece;
      if (TibError e = stream->read(stream->user, n, input)) {
        result = e;
        break;
      }
      remaining -= n;
      zs.next_in = input;
      zs.avail_in = n;
    }
    if (zs.avail_out == 0) {
      // Renew the output window behind what was written so far.
      uint64_t piece = outLeft < 0xFFFFFFFFu ? outLeft : 0xFFFFFFFFu;
      zs.next_out = out + zs.total_out;
      zs.avail_out = uInt(piece);
      if (bounded) outLeft -= piece;
    }
    int ret = inflate(&zs, Z_SYNC_FLUSH);
    if (ret == Z_STREAM_END) {
      bool full = !bounded || (zs.total_out == dstSize);
      result = inflateEnd(&zs) == Z_OK && full ? TIB_OK : TIB_ERROR_DATA;
      return result;
    }
    if (ret != Z_OK) break;  // damaged, cut, or more output than room
  }
  inflateEnd(&zs);
  return result;
}

TibError DeflateToStream(const void* src, TibStream* stream, uint32_t size) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (deflateInit(&zs, Z_BEST_COMPRESSION) != Z_OK) return TIB_ERROR_INVALID;
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(src));
  zs.avail_in = size;
  uint8_t out[kOutputPiece];
  TibError result = TIB_OK;
  int ret;
  // All input is supplied at once, so Z_OK from Z_FINISH means only that out was full and another
  // round is needed. The last piece arrives together with Z_STREAM_END and is written before the
  // loop tests ret.
  do {
    zs.next_out = out;
    zs.avail_out = sizeof out;
    ret = deflate(&zs, Z_FINISH);
    uint32_t produced = uint32_t(sizeof out - zs.avail_out);
    if (produced && result == TIB_OK) result = stream->write(stream->user, produced, out);
    if (result != TIB_OK) break;
  } while (ret == Z_OK);
  if (result == TIB_OK && ret != Z_STREAM_END) result = TIB_ERROR_DATA;
  deflateEnd(&zs);
  return result;
}

TibError FlushBitWriter(TibBitWriter* writer) {
  TibError e = TIB_OK;
  if (writer->count != 0) {
    uint8_t b = uint8_t(writer->buffer);
    e = writer->stream->write(writer->stream->user, 1, &b);
  }
  // The pending bits are dropped even when the write failed, so a second flush does not retry
  // them.
  writer->count = 0;
  writer->buffer = 0;
  return e;
}

void SwapWord32(void* word) {
  uint32_t v;
  std::memcpy(&v, word, 4);
  v = __builtin_bswap32(v);
  std::memcpy(word, &v, 4);
}

}  // namespace tib
