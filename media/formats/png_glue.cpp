// libpng reports errors by calling our error routine, which longjmps back
// to the setjmp of the guarded function that made the libpng call. Those
// functions hold no C++ objects, and everything they must clean up after a
// jump lives in a plain state record that the caller frees.
#include "media/formats/png_glue.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "imaging/bitmap.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"

namespace {

// ---- Reading ------------------------------------------------------------

struct vlPngReadState {
    jmp_buf jump;
    vlFileHandle *file;
    png_structp png;
    png_infop info;
    png_infop endInfo;
    uint32_t *pixels;
    png_bytep *rows;
    int32_t width;
    int32_t height;
    int32_t hasAlpha;
    int32_t sizeOnly;
    vlErrorCode error;  // set before a jump that is not a libpng error
};

[[noreturn]] void PngReadError(png_structp png, png_const_charp) {
    vlPngReadState *st = static_cast<vlPngReadState *>(png_get_error_ptr(png));
    longjmp(st->jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngReadData(png_structp png, png_bytep data, png_size_t length) {
    vlPngReadState *st = static_cast<vlPngReadState *>(png_get_io_ptr(png));
    while (length > 0) {
        const uint32_t chunk = length > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(length);
        const uint32_t got = ReadFileData(st->file, data, chunk);
        if (got != chunk) png_error(png, "Read error!");
        data += got;
        length -= got;
    }
}

// The libpng part of a read; 0 when it completed, 1 after a libpng error.
int32_t ReadPngGuarded(vlPngReadState *st) {
    if (setjmp(st->jump)) return 1;
    png_set_read_fn(st->png, st, PngReadData);
    // Only the header, palette, transparency and image data shape the
    // picture. Every other chunk is skipped unread: libpng would otherwise
    // allocate whatever length a damaged text or profile chunk claims before
    // finding the data missing.
    png_set_keep_unknown_chunks(st->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(st->png, st->info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(st->png, st->info, &width, &height, &bitDepth, &colourType, &interlace,
                 nullptr, nullptr);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(st->png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(st->png);
    const bool transparency = png_get_valid(st->png, st->info, PNG_INFO_tRNS) != 0;
    if (transparency) png_set_tRNS_to_alpha(st->png);
    if (bitDepth == 16) png_set_strip_16(st->png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(st->png);
    png_set_interlace_handling(st->png);
    // Rows come out as the words of the picture: blue, green, red and alpha
    // (or a zero filler) in memory, 0xAARRGGBB on this little-endian machine.
    const bool alpha = transparency || (colourType & PNG_COLOR_MASK_ALPHA) != 0;
    png_set_bgr(st->png);
    if (!alpha) png_set_filler(st->png, 0, PNG_FILLER_AFTER);
    png_read_update_info(st->png, st->info);
    const int updatedType = png_get_color_type(st->png, st->info);
    if ((updatedType != PNG_COLOR_TYPE_RGB && updatedType != PNG_COLOR_TYPE_RGB_ALPHA) ||
        png_get_rowbytes(st->png, st->info) != png_size_t(width) * 4) {
        st->error = ERR_LOADPICTURE2;
        return 1;
    }
    st->width = static_cast<int32_t>(width);
    st->height = static_cast<int32_t>(height);
    st->hasAlpha = updatedType == PNG_COLOR_TYPE_RGB_ALPHA;
    if (st->sizeOnly) return 0;

    st->pixels = AllocPictureBuffer(width, height, 0);
    if (st->pixels != nullptr)
        st->rows = static_cast<png_bytep *>(
            AllocMemory(static_cast<int32_t>(height * sizeof(png_bytep)), 0));
    if (st->pixels == nullptr || st->rows == nullptr) {
        st->error = ERR_MEM;
        return 1;
    }
    for (png_uint_32 y = 0; y < height; y++)
        st->rows[y] = reinterpret_cast<png_bytep>(st->pixels + int64_t(y) * width);
    png_read_image(st->png, st->rows);
    png_read_end(st->png, st->endInfo);
    return 0;
}

// ---- Writing ------------------------------------------------------------

struct vlPngWriteState {
    jmp_buf jump;
    vlPngJob *job;
    vlFileHandle *file;
    png_structp png;
    png_infop info;
    int32_t writeFailed;
};

[[noreturn]] void PngWriteError(png_structp png, png_const_charp) {
    vlPngWriteState *st = static_cast<vlPngWriteState *>(png_get_error_ptr(png));
    longjmp(st->jump, 1);
}

void PngWriteData(png_structp png, png_bytep data, png_size_t length) {
    vlPngWriteState *st = static_cast<vlPngWriteState *>(png_get_io_ptr(png));
    while (length > 0) {
        const uint32_t chunk = length > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(length);
        if (WriteFileData(st->file, data, chunk) != chunk) {
            st->writeFailed = 1;
            png_error(png, "Write error!");
        }
        data += chunk;
        length -= chunk;
    }
}

void PngFlush(png_structp png) {
    vlPngWriteState *st = static_cast<vlPngWriteState *>(png_get_io_ptr(png));
    FlushFileHandle(st->file);
}

// The libpng part of a write; 0 when it completed, 1 after a libpng error.
int32_t WritePngGuarded(vlPngWriteState *st) {
    if (setjmp(st->jump)) return 1;
    const vlPngJob *job = st->job;
    png_set_write_fn(st->png, st, PngWriteData, PngFlush);
    png_set_IHDR(st->png, st->info, static_cast<png_uint_32>(job->width),
                 static_cast<png_uint_32>(job->height), 8,
                 job->withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(st->png, st->info);
    // The words 0xAARRGGBB lie in memory as blue, green, red, alpha: libpng
    // swaps them to red, green, blue and drops the alpha byte for RGB.
    png_set_bgr(st->png);
    if (!job->withAlpha) png_set_filler(st->png, 0, PNG_FILLER_AFTER);
    const uint8_t *row = reinterpret_cast<const uint8_t *>(job->pixels);
    for (int32_t y = 0; y < job->height; y++, row += job->bytesPerRow)
        png_write_row(st->png, const_cast<png_bytep>(row));
    png_write_end(st->png, st->info);
    return 0;
}

}  // namespace

void LoadPngFile(const char *path, int32_t *width, int32_t *height, uint32_t **pixels,
                 int32_t *hasAlpha, vlErrorCode *error) {
    *error = 0;
    vlPngReadState st;
    std::memset(&st, 0, sizeof st);
    st.sizeOnly = pixels == nullptr;
    st.file = OpenFileHandle(path, FILEMODE_READ);
    if (st.file == nullptr) {
        *error = ERR_READFILE;
        return;
    }
    st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, PngReadError, PngWarning);
    if (st.png != nullptr) st.info = png_create_info_struct(st.png);
    if (st.info != nullptr) st.endInfo = png_create_info_struct(st.png);
    vlErrorCode result = 0;
    if (st.endInfo == nullptr)
        result = ERR_MEM;
    else if (ReadPngGuarded(&st) != 0)
        result = st.error != 0 ? st.error : ERR_LOADPICTURE2;
    if (st.png != nullptr)
        png_destroy_read_struct(&st.png, st.info ? &st.info : nullptr,
                                st.endInfo ? &st.endInfo : nullptr);
    CloseFileHandle(st.file);
    FreeMemory(st.rows);
    if (result != 0) {
        FreeMemory(st.pixels);
        *error = result;
        return;
    }
    if (width != nullptr) *width = st.width;
    if (height != nullptr) *height = st.height;
    if (hasAlpha != nullptr) *hasAlpha = st.hasAlpha;
    if (pixels != nullptr) *pixels = st.pixels;
}

void WritePngFile(vlPngJob *job) {
    job->error = 0;
    vlPngWriteState st;
    std::memset(&st, 0, sizeof st);
    st.job = job;
    st.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, PngWriteError, PngWarning);
    if (st.png != nullptr) st.info = png_create_info_struct(st.png);
    if (st.info == nullptr) {
        if (st.png != nullptr) png_destroy_write_struct(&st.png, nullptr);
        job->error = ERR_MEM;
        return;
    }
    st.file = OpenFileHandle(job->path, FILEMODE_WRITE);
    if (st.file == nullptr) {
        png_destroy_write_struct(&st.png, &st.info);
        job->error = ERR_WRITEFILE;
        return;
    }
    const int32_t failed = WritePngGuarded(&st);
    png_destroy_write_struct(&st.png, &st.info);
    const int32_t closed = CloseFileHandle(st.file);
    if (failed)
        job->error = st.writeFailed ? ERR_WRITEFILE : ERR_MEM;
    else if (!closed)
        job->error = ERR_WRITEFILE;
}

vlErrorCode SavePngFile(const char *path, const uint32_t *pixels, int32_t width, int32_t height,
                        int32_t withAlpha) {
    SetErrorArgString(path);
    if (int64_t(width) * 4 > 0x7FFFFFFF) return ERR_MEM;
    vlPngJob job = {};
    job.path = path;
    job.pixels = pixels;
    job.bytesPerRow = width * 4;
    job.width = width;
    job.height = height;
    job.withAlpha = withAlpha;
    WritePngFile(&job);
    return job.error;
}
