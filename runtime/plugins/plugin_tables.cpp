// The twelve host tables in slot order, and the base record.
#include "runtime/plugins/plugin_tables.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/latin1.h"
#include "base/path_strings.h"
#include "base/run_globals.h"
#include "platform/linux/environment.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/file_lock.h"
#include "platform/linux/memory.h"
#include "platform/linux/path_lock.h"
#include "platform/linux/time_locale.h"
#include "platform/linux/wakeup.h"
#include "runtime/core/errors.h"
#include "runtime/plugins/plugin_host_pending.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_error.h"

// The string builder and the time value are the host's own records.
static_assert(sizeof(vlPluginBuffer) == sizeof(vlVmBuffer), "string builder size");
// The host works on the plug-in's builder through a cast pointer, so the fields must lie at the
// same offsets in both records. A difference stops the build here instead of corrupting the
// builder at run time.
static_assert(offsetof(vlPluginBuffer, position) == offsetof(vlVmBuffer, position), "string builder: position");
static_assert(offsetof(vlPluginBuffer, level) == offsetof(vlVmBuffer, level), "string builder: level");
static_assert(offsetof(vlPluginBuffer, state) == offsetof(vlVmBuffer, state), "string builder: state");
static_assert(offsetof(vlPluginBuffer, block) == offsetof(vlVmBuffer, block), "string builder: block");
// Both sides must agree on how many bytes fit into the block, or one would write past what the
// other reserved.
static_assert(VL_PLUGIN_BUFFER_BLOCK_SIZE == VM_BUFFER_BLOCK_SIZE, "string builder block");

namespace {

// Reinterprets the record in place, with no copy, so whatever the host changes in it is what the
// plug-in sees next. This holds only because of the layout checks above; a field added to one
// record has to be added to the other.
vlVmBuffer *HostBuffer(vlPluginBuffer *buffer)
{
    return reinterpret_cast<vlVmBuffer *>(buffer);
}

// The one builder call that is given the state. The five below receive only the buffer, so a
// plug-in has to make this call before them.
void PluginBufferInit(vlVmState *state, vlPluginBuffer *buffer)
{
    VmBufferInit(state, HostBuffer(buffer));
}

char *PluginBufferPrepare(vlPluginBuffer *buffer)
{
    return VmBufferPrepare(HostBuffer(buffer));
}

void PluginBufferAddBytes(vlPluginBuffer *buffer, const char *bytes, size_t length)
{
    VmBufferAddBytes(HostBuffer(buffer), bytes, length);
}

void PluginBufferAddString(vlPluginBuffer *buffer, const char *text)
{
    VmBufferAddString(HostBuffer(buffer), text);
}

void PluginBufferAddValue(vlPluginBuffer *buffer)
{
    VmBufferAddValue(HostBuffer(buffer));
}

void PluginBufferPushResult(vlPluginBuffer *buffer)
{
    VmBufferPushResult(HostBuffer(buffer));
}

// Time values are copied field by field and not cast like the builder, so the two time records
// need not share a layout.
vlTimeval ToHost(const vlPluginTimeval *t)
{
    return vlTimeval{t->seconds, t->microseconds};
}

void ToPlugin(const vlTimeval &t, vlPluginTimeval *out)
{
    out->seconds = t.seconds;
    out->microseconds = t.microseconds;
}

// The host value starts zeroed, so the plug-in's fields are never filled from uninitialised
// memory.
void PluginGetTimeval(vlPluginTimeval *tv)
{
    vlTimeval t{};
    GetTimeval(&t);
    ToPlugin(t, tv);
}

// Both operands are copied before the host calculates, and only `a` is written back. So `b` stays
// as it was, and the same record may be passed for both.
void PluginSubtractTimeval(vlPluginTimeval *a, const vlPluginTimeval *b)
{
    vlTimeval x = ToHost(a), y = ToHost(b);
    SubtractTimeval(&x, &y);
    ToPlugin(x, a);
}

// Works on copies as the subtraction does, and also returns `a`, so that a sum can be used
// directly as the argument of another call.
vlPluginTimeval *PluginAddTimeval(vlPluginTimeval *a, const vlPluginTimeval *b)
{
    vlTimeval x = ToHost(a), y = ToHost(b);
    AddTimeval(&x, &y);
    ToPlugin(x, a);
    return a;
}

// Compares copies, so neither record changes; the host's answer is passed on as it is.
int32_t PluginCompareTimeval(const vlPluginTimeval *a, const vlPluginTimeval *b)
{
    vlTimeval x = ToHost(a), y = ToHost(b);
    return CompareTimeval(&x, &y);
}

// std::lrint is overloaded, and this gives the slot one function with a fixed signature. It
// follows the current rounding mode: in the default one, ties go to the even number, so 2.5 gives
// 2 and 3.5 gives 4.
long PluginLrint(double x)
{
    return std::lrint(x);
}

}  // namespace

// The C library's functions as they are; fopen opens with 64-bit offsets
// on this platform.
vlCRuntimeTable gPluginCRuntimeTable = {
    malloc, calloc, realloc, free, strdup, fopen, fclose, fseek, ftell, fread, fwrite, fgetc, fputc, ferror,
    feof, vfprintf, vsnprintf, vprintf, qsort, vsscanf, strtod, strtol, strtoul,
    CompareNoCase, CompareNoCaseN, HostToLower, HostToUpper, HostStrToLower, HostStrToUpper,
    gettimeofday, time, PluginLrint,
};

// Entries are matched to slots by position alone, here and in the tables below, so an entry
// inserted or removed moves all that follow. Where signatures happen to agree the compiler would
// not notice, and plug-ins would call the wrong function. AddPluginFileType is the way a plug-in
// declares its file types while its InitPlugin runs.
vlSystemTable gPluginSystemTable = {
    HostGetAppletInfo, AddUserError, SetErrorArgString, SetErrorArgNumber, ErrorMessageText,
    PluginGetTimeval, PluginSubtractTimeval, PluginAddTimeval, PluginCompareTimeval,
    SleepMilliseconds, FormatDateString, HostAlloc, FreeMemory, HostAddHook,
    HostRegisterEventType, HostPostPluginEvent,
    NoSatelliteInput,  // the display library: PostSatelliteInput
    HostRegisterObjectType, HostFreeObjectData, AddPluginFileType,
    {nullptr, nullptr, nullptr, nullptr},
};

// Plain host functions stand where their signatures already suit the slot. The Host functions
// cover the calls that use the plug-in's own types, such as HostExamineLock and HostNextDirEntry,
// which fill a vlPluginFileEntry.
vlDosTable gPluginDosTable = {
    OpenFileHandle, CloseFileHandle, HostSeek, ReadFileData, WriteFileData, GetFileChar, PutFileChar,
    IsEndOfFile, DeletePath, OpenLock, FreeLock, GetLockName, HostExamineLock, RequireDirLock, EndDirScan,
    HostNextDirEntry, CreateDirectoryPath, RenameFile,
    NoCurrentDirPath,  // the dos library: GetCurrentDirPath
    MakeTempName, AppendPathPart, FindPathEnd, GetFilePart, HostSplitChunkName,
};

// Only the four picture slots do real work from the start. The brush and satellite slots answer
// failure until their library sets them, so a plug-in has to check each result.
// NoSatelliteToChange can fill two slots because these have the same signature.
vlGraphicsTable gPluginGraphicsTable = {
    HostGetPictureInfo, HostLoadPicture, HostGetPictureData, HostFreePicture,
    NoBrushLock, NoBrushToUnlock, NoBrushPixels, NoBrushPixelsToFree,
    NoSatellite, NoSatelliteToChange, NoSatelliteToChange, NoSatelliteToResize,
    NoBrushCreated,
};

// Both slots answer failure until a sample library replaces them, which is why the table is not
// const.
vlSoundTable gPluginSoundTable = {NoSampleData, NoSampleDataToFree};

vlRequesterTable gPluginRequesterTable = {HostSystemRequest, HostFileRequest, HostPathRequest};

vlFontTable gPluginFontTable = {NoFontFile, {nullptr, nullptr, nullptr, nullptr, nullptr}};

// These are the library's own functions, so a plug-in calling through them shares the host's copy
// of FreeType. Objects made here should be passed only to functions of this table, not to a second
// copy linked into the plug-in, whose internal structures may differ.
vlFreeTypeTable gPluginFreeTypeTable = {
    FT_Init_FreeType, FT_Done_FreeType, FT_New_Face, FT_New_Memory_Face, FT_Load_Glyph, FT_Render_Glyph,
    FT_Get_Glyph, FT_Done_Glyph, FT_Outline_Transform, FT_Outline_Translate, FT_Outline_Get_Bitmap,
    FT_Outline_Get_CBox, FT_Outline_Decompose, FT_Done_Face, FT_Get_Char_Index, FT_Get_First_Char,
    FT_Get_Next_Char, FT_Set_Transform, FT_Set_Charmap, FT_Set_Pixel_Sizes, FT_Set_Char_Size, FT_MulFix,
    FT_Vector_Transform, FT_Get_Kerning, FT_Get_Sfnt_Table, FT_Load_Sfnt_Table, FT_Get_X11_Font_Format,
    FT_Get_Name_Index, FT_Get_Glyph_Name, FT_Select_Charmap, FT_Get_Advance, FT_Library_Version,
    FT_Outline_Embolden, FT_Stroker_New, FT_Stroker_Set, FT_Stroker_Done, FT_Glyph_Stroke, FT_Glyph_To_Bitmap,
    {nullptr, nullptr},
};

// The six builder slots take the PluginBuffer wrappers from above, since the plug-in's builder is
// a different type from the host's.
vlVmApiTable gPluginVmApiTable = {
    VmGetTop, VmSetTop, VmPushCopy, VmRemove, VmInsert, VmReplace, VmIsNativeFunction, VmIsNumber, VmIsString,
    VmIsUserdata, VmType, VmEqual, VmRawEqual, VmLessThan, VmToNumber, VmToString, VmStringLength,
    VmToNativeFunction, VmToUserdata, VmToPointer, VmPushNil, VmPushNumber, VmPushBytes, VmPushString,
    VmPushLightUserdata, VmPushNativeClosure, VmGetTable, VmRawGet, VmRawGetIndex, VmNewTable,
    VmGetFunctionEnv, VmSetTable, VmRawSet, VmRawSetIndex, VmSetFunctionEnv, VmPCall, VmNext, VmConcat,
    VmPushUpvalues, VmGetUpvalue, VmSetUpvalue, VmNewUserdata, VmSetMetatable, VmGetMetatable,
    RaiseError, GetArgString, GetArgStringOpt, GetArgNumber, GetArgNumberOpt, GetArgInteger,
    GetArgIntegerOpt, CheckArgTable, CheckArgFunction, CheckArgType, VmRef, VmUnref, HostGetArgObjectRef,
    VmNewNamedMetatable, VmGetNamedMetatable, VmCheckUserdataType, PluginBufferInit, PluginBufferPrepare,
    PluginBufferAddBytes, PluginBufferAddString, PluginBufferAddValue, PluginBufferPushResult,
    FindStringIndex, VmCheckStack, HostGetArgFileName, HostGetArgNumberOrNil,
};

// The font engine fills in the built-in faces and their sizes.
vlBuiltinFontTable gPluginBuiltinFontTable = {};

// inflateInit and deflateInit are macros and have no address, so the slots hold the functions
// behind them. These also take the zlib version and stream size the caller was built with, and
// refuse a mismatch with Z_VERSION_ERROR.
vlZlibTable gPluginZlibTable = {
    inflateInit_, inflate, inflateEnd, deflateInit_, deflate, deflateEnd, deflateReset, deflateParams,
    inflateReset, inflateSync, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// As with zlib, the two create functions are those behind the jpeg_create_ macros and check the
// caller's library version and structure size. A mismatch is reported through the error manager,
// so a plug-in must set that up with jpeg_std_error before it creates anything.
vlJpegTable gPluginJpegTable = {
    jpeg_CreateDecompress, jpeg_finish_decompress, jpeg_destroy_decompress, jpeg_std_error, jpeg_read_header,
    jpeg_read_scanlines, jpeg_start_decompress, jpeg_resync_to_restart, jpeg_CreateCompress,
    jpeg_finish_compress, jpeg_destroy_compress, jpeg_start_compress, jpeg_set_defaults,
    jpeg_write_scanlines, jpeg_set_quality, jpeg_set_colorspace, jpeg_default_colorspace, jpeg_destroy,
    jpeg_abort, jpeg_suppress_tables, jpeg_write_raw_data, jpeg_write_tables, jpeg_read_raw_data,
    jpeg_save_markers, jpeg_calc_output_dimensions,
};

// Holds the addresses of the tables, not copies, so a slot that a library sets later is seen
// through this record too. Only the record is constant; the tables stay writable.
const vlPluginBase gPluginBase = {
    VL_PLUGIN_HOST_VERSION, VL_PLUGIN_HOST_REVISION, &gPluginCRuntimeTable, &gPluginSystemTable,
    &gPluginDosTable, &gPluginGraphicsTable, &gPluginSoundTable, &gPluginRequesterTable, &gPluginFontTable,
    &gPluginFreeTypeTable, &gPluginVmApiTable, &gPluginBuiltinFontTable, &gPluginZlibTable, &gPluginJpegTable,
};
