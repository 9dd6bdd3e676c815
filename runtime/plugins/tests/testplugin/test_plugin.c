/* A plug-in for the host's tests. One source; every variant is this file
 * built with other compile definitions (see CMakeLists.txt beside it):
 *
 *   TP_NAME               the variant's name (log lines, texts); required
 *   TP_MODULE             the module name; undefined: the file's own name
 *   TP_CAPS               capabilities (default: library)
 *   TP_VERSION, TP_REVISION, TP_REQUIRED_VERSION, TP_REQUIRED_REVISION
 *   TP_INIT_RESULT        what InitPlugin returns (default 1)
 *   TP_INIT_LIBRARY_RESULT what InitLibrary returns (default 0)
 *   TP_NO_BASE            commands as globals (no base table)
 *   TP_NO_COMMANDS        no command and no constant table
 *   TP_NULL_MODULE, TP_NULL_TEXTS   NULL module name / NULL texts
 *   TP_NO_CLOSE           no ClosePlugin
 *   TP_MISSING_TRANSFORM  image capability without TransformImage
 *   TP_UNDEFINED_SYMBOL   calls a function no library defines
 *   TP_REGISTER_TYPES     registers an object, event and file type in InitPlugin
 *   TP_FILE_TYPES         declares two file types
 *   TP_SAVER              an image saver of three formats
 *   TP_SAMPLE_SAVER       a sample saver of format 200 ("TESTRAW"): the frames
 *                         as they come, behind a line of the record's numbers
 *
 * With the environment variable VL_TESTPLUGIN_LOG set, every entry point
 * appends "<TP_NAME> <entry point>" to that file. The library's commands
 * exercise the host tables. */
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/plugins/plugin_interface.h"

#define EXPORT __attribute__((visibility("default")))

#ifndef TP_NAME
#error TP_NAME names the variant
#endif
#ifndef TP_CAPS
#define TP_CAPS PLUGINCAPS_LIBRARY
#endif
#ifndef TP_VERSION
#define TP_VERSION 1
#endif
#ifndef TP_REVISION
#define TP_REVISION 0
#endif
#ifndef TP_REQUIRED_VERSION
#define TP_REQUIRED_VERSION 5
#endif
#ifndef TP_REQUIRED_REVISION
#define TP_REQUIRED_REVISION 0
#endif
#ifndef TP_INIT_RESULT
#define TP_INIT_RESULT 1
#endif
#ifndef TP_INIT_LIBRARY_RESULT
#define TP_INIT_LIBRARY_RESULT 0
#endif

static const vlPluginBase *gHost;
static const vlVmApiTable *vm;
static char gModule[256];

static void Log(const char *what)
{
    const char *path = getenv("VL_TESTPLUGIN_LOG");
    if (path == NULL || gHost == NULL)
        return;
    FILE *f = gHost->cruntime->Fopen(path, "a");
    if (f == NULL)
        return;
    gHost->cruntime->Fwrite(TP_NAME " ", 1, strlen(TP_NAME " "), f);
    gHost->cruntime->Fwrite(what, 1, strlen(what), f);
    gHost->cruntime->Fputc('\n', f);
    gHost->cruntime->Fclose(f);
}

#ifdef TP_UNDEFINED_SYMBOL
extern int vlTestPluginSymbolNobodyDefines(void);
#endif

#ifdef TP_REGISTER_TYPES
static vlPluginObjectHeader *gObjects;
static int32_t ObjectMessage(struct vlVmState *state, int32_t message, void *data)
{
    (void)state;
    (void)data;
    return message;
}
#endif

EXPORT int32_t InitPlugin(vlPluginFields *info, const vlPluginBase *base, const char *path)
{
    gHost = base;
    vm = base->vm;
    (void)path;
    Log("InitPlugin");
#ifdef TP_UNDEFINED_SYMBOL
    if (path == NULL)
        vlTestPluginSymbolNobodyDefines();
#endif
#ifdef TP_MODULE
    strcpy(gModule, TP_MODULE);
#else
    /* The file's own name without ".vlp". */
    const char *file = strrchr(path, '/');
    file = file != NULL ? file + 1 : path;
    size_t length = strlen(file);
    length = length >= 4 && length - 4 < sizeof gModule ? length - 4 : 0;
    memcpy(gModule, file, length);
    gModule[length] = '\0';
#endif
    info->capabilities = TP_CAPS;
    info->version = TP_VERSION;
    info->revision = TP_REVISION;
    info->requiredVersion = TP_REQUIRED_VERSION;
    info->requiredRevision = TP_REQUIRED_REVISION;
#ifdef TP_NULL_MODULE
    info->moduleName = NULL;
#else
    info->moduleName = gModule;
#endif
#ifdef TP_NULL_TEXTS
    info->name = "Test plug-in " TP_NAME;
#else
    info->name = "Test plug-in " TP_NAME;
    info->author = "The Vallorium developers";
    info->description = "Exercises the plug-in host";
    info->copyright = "Free to use";
    info->url = "https://example.invalid/" TP_NAME;
    info->date = "01.02.24";
    info->settings = "none";
    info->helpfile = "help.txt";
#endif
#ifdef TP_REGISTER_TYPES
    {
        char line[64];
        const int32_t object = base->system->HostRegisterObjectType(0, "TESTOBJECT", &gObjects, ObjectMessage);
        const int32_t event = base->system->HostRegisterEventType("OnTestEvent", NULL);
        snprintf(line, sizeof line, "types %d %d", (int)object, (int)event);
        Log(line);
    }
    base->system->HostAddFileType(info, FILETYPE_IMAGE, "Test picture", NULL, "tpic", 0, 0);
#endif
#ifdef TP_FILE_TYPES
    base->system->HostAddFileType(info, FILETYPE_IMAGE, "Test image", "image/x-test", "tim|tst", 7,
                                  FILETYPEFLAGS_SAVE | FILETYPEFLAGS_ALPHA);
    base->system->HostAddFileType(info, FILETYPE_SOUND, "Test sound", NULL, "tsnd", 9, 0);
#endif
    return TP_INIT_RESULT;
}

#ifndef TP_NO_CLOSE
EXPORT void ClosePlugin(void)
{
    Log("ClosePlugin");
}
#endif

#if (TP_CAPS) & PLUGINCAPS_IMAGE
EXPORT void IsImage(void) {}
EXPORT void LoadImage(void) {}
EXPORT void GetImage(void) {}
EXPORT void FreeImage(void) {}
#ifndef TP_MISSING_TRANSFORM
EXPORT void TransformImage(void) {}
#endif
#endif

#ifdef TP_SAVER
static int gFormat;
EXPORT void RegisterImageSaver(vlPluginSaverFormat *format)
{
    static const char *const names[3] = {"TESTA", "TESTB", "TESTC"};
    format->name = names[gFormat];
    format->formatId = 100 + (uint32_t)gFormat;
    format->flags = gFormat < 2 ? VL_IMAGESAVER_CONTINUE : 0;
    gFormat = (gFormat + 1) % 3;
}
EXPORT void SaveImage(void) {}
#endif

#ifdef TP_SAMPLE_SAVER
EXPORT void RegisterSampleSaver(vlPluginSaverFormat *format)
{
    format->name = "TESTRAW";
    format->formatId = 200;
    format->flags = 0;
}
/* "frames channels bits rate flags\n", then the frames; 0 when the file
 * does not open. */
EXPORT int32_t SaveSample(const char *name, vlSampleSaverJob *job)
{
    Log("SaveSample");
    FILE *f = gHost->cruntime->Fopen(name, "wb");
    if (f == NULL)
        return 0;
    char line[96];
    const vlPluginWord numbers[5] = {job->frames, job->channels, job->bits, job->rate, job->flags};
    size_t n = 0;
    for (int i = 0; i < 5; i++) {
        char digits[24];
        int k = 0;
        vlPluginWord v = numbers[i];
        do {
            digits[k++] = (char)('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (k > 0)
            line[n++] = digits[--k];
        line[n++] = i < 4 ? ' ' : '\n';
    }
    gHost->cruntime->Fwrite(line, 1, n, f);
    gHost->cruntime->Fwrite((const void *)job->data, 1, job->bytes, f);
    gHost->cruntime->Fclose(f);
    return 1;
}
#endif

#if (TP_CAPS) & PLUGINCAPS_LIBRARY
#ifndef TP_NO_COMMANDS
/* ---- The library's commands ----------------------------------------------- */
static int32_t Hello(struct vlVmState *state)
{
    vm->VmPushString(state, "hello from " TP_NAME);
    return 1;
}

static int32_t Add(struct vlVmState *state)
{
    const double a = vm->GetArgNumber(state, 1);
    const double b = vm->GetArgNumber(state, 2);
    vm->VmPushNumber(state, a + b);
    return 1;
}

/* (name, buffer size) -> result, offset, size, text */
static int32_t SplitChunk(struct vlVmState *state)
{
    const char *name = vm->GetArgString(state, 1, NULL);
    int32_t size = vm->GetArgInteger(state, 2);
    char buffer[1024];
    int64_t offset = 0, length = 0;
    if (size > (int32_t)sizeof buffer)
        size = (int32_t)sizeof buffer;
    buffer[0] = '\0';
    const int32_t result = gHost->dos->HostSplitChunkName(name, buffer, size, &offset, &length);
    vm->VmPushNumber(state, result);
    vm->VmPushNumber(state, (double)offset);
    vm->VmPushNumber(state, (double)length);
    vm->VmPushString(state, result ? buffer : "");
    return 4;
}

static int32_t AddError(struct vlVmState *state)
{
    vm->VmPushNumber(state, gHost->system->AddUserError(vm->GetArgString(state, 1, NULL)));
    return 1;
}

static int32_t Date(struct vlVmState *state)
{
    char text[32];
    gHost->system->FormatDateString(text);
    vm->VmPushString(state, text);
    return 1;
}

static int32_t ArgString(struct vlVmState *state)
{
    vm->VmPushString(state, vm->GetArgString(state, 1, NULL));
    return 1;
}

static int32_t Raise(struct vlVmState *state)
{
    gHost->vm->HostRaiseError(state, vm->GetArgInteger(state, 1));
    return 0;
}

/* zlib: (data) -> the deflated or inflated bytes; nil on an error. */
static int32_t RunZlib(struct vlVmState *state, int deflating)
{
    const vlCRuntimeTable *c = gHost->cruntime;
    const vlZlibTable *z = gHost->zlib;
    size_t length = 0;
    const char *data = vm->GetArgString(state, 1, &length);
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    int status = deflating ? z->deflateInit_(&stream, 9, ZLIB_VERSION, (int)sizeof stream)
                           : z->inflateInit_(&stream, ZLIB_VERSION, (int)sizeof stream);
    if (status != Z_OK) {
        vm->VmPushNil(state);
        return 1;
    }
    size_t capacity = length + 64, used = 0;
    unsigned char *out = c->Malloc(capacity);
    stream.next_in = (Bytef *)data;
    stream.avail_in = (uInt)length;
    do {
        if (used == capacity) {
            unsigned char *more = c->Realloc(out, capacity * 2);
            if (more == NULL)
                break;
            out = more;
            capacity *= 2;
        }
        stream.next_out = out + used;
        stream.avail_out = (uInt)(capacity - used);
        status = deflating ? z->deflate(&stream, Z_FINISH) : z->inflate(&stream, Z_NO_FLUSH);
        used = capacity - stream.avail_out;
    } while (status == Z_OK || (status == Z_BUF_ERROR && stream.avail_out == 0));
    if (deflating)
        z->deflateEnd(&stream);
    else
        z->inflateEnd(&stream);
    if (status == Z_STREAM_END)
        vm->VmPushBytes(state, (const char *)out, used);
    else
        vm->VmPushNil(state);
    c->Free(out);
    return 1;
}

static int32_t Deflate(struct vlVmState *state)
{
    return RunZlib(state, 1);
}

static int32_t Inflate(struct vlVmState *state)
{
    return RunZlib(state, 0);
}

/* libjpeg from memory, with libjpeg's error exit turned into a return. */
struct JpegError {
    struct jpeg_error_mgr manager;
    jmp_buf exit;
};

static void JpegErrorExit(j_common_ptr cinfo)
{
    longjmp(((struct JpegError *)cinfo->err)->exit, 1);
}

static void JpegInitSource(j_decompress_ptr cinfo)
{
    (void)cinfo;
}

static boolean JpegFillInput(j_decompress_ptr cinfo)
{
    static const JOCTET end[2] = {0xFF, JPEG_EOI};
    cinfo->src->next_input_byte = end;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

static void JpegSkipInput(j_decompress_ptr cinfo, long count)
{
    struct jpeg_source_mgr *src = cinfo->src;
    if (count <= 0)
        return;
    if ((size_t)count > src->bytes_in_buffer) {
        JpegFillInput(cinfo);
        return;
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= (size_t)count;
}

static void JpegTermSource(j_decompress_ptr cinfo)
{
    (void)cinfo;
}

/* Reads a whole file through the host's C runtime; NULL when it cannot. */
static unsigned char *ReadWholeFile(const char *name, size_t *size)
{
    const vlCRuntimeTable *c = gHost->cruntime;
    FILE *f = c->Fopen(name, "rb");
    if (f == NULL)
        return NULL;
    size_t capacity = 65536, used = 0, n;
    unsigned char *data = c->Malloc(capacity);
    while (data != NULL && (n = c->Fread(data + used, 1, capacity - used, f)) > 0) {
        used += n;
        if (used == capacity) {
            unsigned char *more = c->Realloc(data, capacity * 2);
            if (more == NULL) {
                c->Free(data);
                data = NULL;
                break;
            }
            data = more;
            capacity *= 2;
        }
    }
    c->Fclose(f);
    *size = used;
    return data;
}

/* The decoding proper: 0 on success with *pixels (RGB rows) set. Holds
 * nothing that the error exit's jump would leak except what it frees. */
static int DecodeJpeg(const unsigned char *data, size_t size, unsigned char **pixels, JDIMENSION *width,
                      JDIMENSION *height)
{
    const vlJpegTable *j = gHost->jpeg;
    struct jpeg_decompress_struct cinfo;
    struct JpegError error;
    struct jpeg_source_mgr source;
    unsigned char *volatile rows = NULL;
    cinfo.err = j->jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    if (setjmp(error.exit)) {
        j->jpeg_destroy_decompress(&cinfo);
        gHost->cruntime->Free(rows);
        return 1;
    }
    j->jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    source.next_input_byte = data;
    source.bytes_in_buffer = size;
    source.init_source = JpegInitSource;
    source.fill_input_buffer = JpegFillInput;
    source.skip_input_data = JpegSkipInput;
    source.resync_to_restart = j->jpeg_resync_to_restart;
    source.term_source = JpegTermSource;
    cinfo.src = &source;
    j->jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    j->jpeg_start_decompress(&cinfo);
    const size_t stride = (size_t)cinfo.output_width * 3;
    rows = gHost->cruntime->Malloc(stride * cinfo.output_height + 1);
    while (rows != NULL && cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rows + stride * cinfo.output_scanline;
        j->jpeg_read_scanlines(&cinfo, &row, 1);
    }
    j->jpeg_finish_decompress(&cinfo);
    j->jpeg_destroy_decompress(&cinfo);
    *width = cinfo.output_width;
    *height = cinfo.output_height;
    *pixels = rows;
    return rows == NULL;
}

/* (file) -> width, height, RGB bytes; nil when it cannot be decoded. */
static int32_t JpegPixels(struct vlVmState *state)
{
    size_t size = 0;
    unsigned char *data = ReadWholeFile(vm->GetArgString(state, 1, NULL), &size);
    unsigned char *pixels = NULL;
    JDIMENSION width = 0, height = 0;
    const int failed = data == NULL || DecodeJpeg(data, size, &pixels, &width, &height) != 0;
    gHost->cruntime->Free(data);
    if (failed) {
        vm->VmPushNil(state);
        return 1;
    }
    vm->VmPushNumber(state, width);
    vm->VmPushNumber(state, height);
    vm->VmPushBytes(state, (const char *)pixels, (size_t)width * height * 3);
    gHost->cruntime->Free(pixels);
    return 3;
}

/* (font file) -> the face's family name; nil when FreeType cannot open it. */
static int32_t FontFamily(struct vlVmState *state)
{
    const vlFreeTypeTable *ft = gHost->freetype;
    const char *name = vm->GetArgString(state, 1, NULL);
    FT_Library library;
    FT_Face face;
    if (ft->FT_Init_FreeType(&library) != 0) {
        vm->VmPushNil(state);
        return 1;
    }
    if (ft->FT_New_Face(library, name, 0, &face) == 0) {
        vm->VmPushString(state, face->family_name);
        ft->FT_Done_Face(face);
    } else {
        vm->VmPushNil(state);
    }
    ft->FT_Done_FreeType(library);
    return 1;
}

/* (file) -> width, height, alpha flag and the first pixel's four bytes as
 * HostLoadPicture hands them; nil when it is no picture. */
static int32_t Picture(struct vlVmState *state)
{
    const vlGraphicsTable *g = gHost->graphics;
    const char *name = vm->GetArgString(state, 1, NULL);
    int32_t width = 0, height = 0, alpha = 0, infoWidth = 0, infoHeight = 0, infoAlpha = 0;
    void *picture = g->HostLoadPicture(name, 0, &width, &height, &alpha);
    if (picture == NULL || !g->HostGetPictureInfo(name, &infoWidth, &infoHeight, &infoAlpha) ||
        infoWidth != width || infoHeight != height || infoAlpha != alpha) {
        g->HostFreePicture(picture);
        vm->VmPushNil(state);
        return 1;
    }
    const unsigned char *bytes = g->HostGetPictureData(picture);
    vm->VmPushNumber(state, width);
    vm->VmPushNumber(state, height);
    vm->VmPushNumber(state, alpha);
    for (int i = 0; i < 4; i++)
        vm->VmPushNumber(state, bytes[i]);
    g->HostFreePicture(picture);
    return 7;
}

static const vlPluginCommand kCommands[] = {
    {"Hello", Hello},           {"Add", Add},           {"SplitChunk", SplitChunk}, {"AddError", AddError},
    {"Date", Date},             {"ArgString", ArgString}, {"Raise", Raise},         {"Deflate", Deflate},
    {"Inflate", Inflate},       {"JpegPixels", JpegPixels}, {"FontFamily", FontFamily}, {"Picture", Picture},
    {NULL, NULL},
};

static const vlPluginConstant kConstants[] = {
    {"TESTLIB_ANSWER", 42},
    {"TESTLIB_HALF", 0.5},
    {NULL, 0},
};
#endif

EXPORT const char *GetBaseTable(void)
{
#ifdef TP_NO_BASE
    return NULL;
#else
    return TP_NAME;
#endif
}

EXPORT const vlPluginCommand *GetCommands(void)
{
#ifdef TP_NO_COMMANDS
    return NULL;
#else
    return kCommands;
#endif
}

EXPORT const vlPluginConstant *GetConstants(void)
{
#ifdef TP_NO_COMMANDS
    return NULL;
#else
    return kConstants;
#endif
}

EXPORT int32_t InitLibrary(struct vlVmState *state)
{
    (void)state;
    Log("InitLibrary");
    return TP_INIT_LIBRARY_RESULT;
}

EXPORT void FreeLibrary(struct vlVmState *state)
{
    (void)state;
    Log("FreeLibrary");
}
#endif
