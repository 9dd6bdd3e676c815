/*
 * Turns a path into an open video. The file is first opened once for its size, then offered to the
 * plug-ins and, when none takes it, to the CDXL reader. Whichever reader returns a handle is
 * recorded with its table of operations, so later code calls through the table and needn't know
 * which one it was. A null handle marks an empty record, which is how CloseVideoSource leaves it.
 */
#include "media/video/video_open.h"

#include "media/video/cdxl_reader.h"
#include "platform/linux/file_handle.h"
#include "runtime/core/errors.h"
#include "runtime/plugins/plugin_each.h"

namespace {

// A plug-in's entry points as the operations of a source.
vlVideoSourceOps PluginOps(const vlPluginInfo *info) {
    vlVideoSourceOps ops;
    ops.OpenVideo = PluginEntry<vlPluginOpenVideoFunction>(info->OpenVideo);
    ops.CloseVideo = PluginEntry<vlPluginCloseVideoFunction>(info->CloseVideo);
    ops.NextPacket = PluginEntry<vlPluginNextPacketFunction>(info->NextPacket);
    ops.FreePacket = PluginEntry<vlPluginFreePacketFunction>(info->FreePacket);
    ops.DecodeVideoFrame = PluginEntry<vlPluginDecodeVideoFrameFunction>(info->DecodeVideoFrame);
    ops.DecodeAudioFrame = PluginEntry<vlPluginDecodeAudioFrameFunction>(info->DecodeAudioFrame);
    ops.SeekVideo = PluginEntry<vlPluginSeekVideoFunction>(info->SeekVideo);
    ops.FlushAudio = PluginEntry<vlPluginFlushVideoFunction>(info->FlushAudio);
    ops.FlushVideo = PluginEntry<vlPluginFlushVideoFunction>(info->FlushVideo);
    ops.GetVideoFrames = PluginEntry<vlPluginGetVideoFramesFunction>(info->GetVideoFrames);
    ops.GetVideoFormat = PluginEntry<vlPluginGetVideoFormatFunction>(info->GetVideoFormat);
    return ops;
}

}  // namespace

vlErrorCode OpenVideoSource(const char *path, vlOpenedVideo *out) {
    *out = vlOpenedVideo{};
    // A file that can't be opened at all is told apart here from one that opens but that no source
    // can read.
    vlFileHandle *file = OpenFileHandle(path, FILEMODE_READ);
    if (file == nullptr) {
        SetErrorArgString(path);
        return ERR_READFILE;
    }
    out->fileSize = file->size;
    CloseFileHandle(file);
    ForEachPlugin(PLUGINCAPS_VIDEO, [&](vlPluginInfo *info) {
        if (info->OpenVideo == nullptr) return false;
        const vlVideoSourceOps ops = PluginOps(info);
        // Each attempt gets a fresh info record, so what a refusing plug-in wrote into it doesn't
        // reach the next one or the result.
        vlVideoInfo videoInfo = {};
        void *handle = ops.OpenVideo(path, &videoInfo);
        if (handle == nullptr) return false;
        out->source = {info, handle, VIDEOSOURCE_PLUGIN};
        out->ops = ops;
        out->info = videoInfo;
        return true;
    });
    if (out->source.handle != nullptr) return 0;
    vlVideoInfo videoInfo = {};
    void *handle = gCdxlSourceOps.OpenVideo(path, &videoInfo);
    if (handle == nullptr) {
        SetErrorArgString(path);
        return ERR_LOADVIDEO;
    }
    out->source = {nullptr, handle, VIDEOSOURCE_CDXL};
    out->ops = gCdxlSourceOps;
    out->info = videoInfo;
    return 0;
}

void CloseVideoSource(vlOpenedVideo *video) {
    // The test lets an empty record pass, and clearing the record keeps a second call from closing
    // the same handle twice.
    if (video->source.handle != nullptr && video->ops.CloseVideo != nullptr)
        video->ops.CloseVideo(video->source.handle);
    *video = vlOpenedVideo{};
}
