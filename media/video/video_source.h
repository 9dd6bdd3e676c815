// Where a video's packets and frames come from: a plug-in with the video
// capability or the built-in CDXL reader, both reached through the same
// eleven operations and the records of the plug-in interface
// (vlVideoInfo, vlVideoPacket, vlVideoFrame, vlAudioFrame).
#pragma once

#include <cstdint>

#include "runtime/plugins/plugin_interface.h"

// The operations of one kind of source, in the order of the plug-in's
// entry points.
struct vlVideoSourceOps {
    vlPluginOpenVideoFunction OpenVideo;
    vlPluginCloseVideoFunction CloseVideo;
    vlPluginNextPacketFunction NextPacket;
    vlPluginFreePacketFunction FreePacket;
    vlPluginDecodeVideoFrameFunction DecodeVideoFrame;
    vlPluginDecodeAudioFrameFunction DecodeAudioFrame;
    vlPluginSeekVideoFunction SeekVideo;
    vlPluginFlushVideoFunction FlushAudio;
    vlPluginFlushVideoFunction FlushVideo;
    vlPluginGetVideoFramesFunction GetVideoFrames;
    vlPluginGetVideoFormatFunction GetVideoFormat;
};

// Source kinds.
constexpr int32_t VIDEOSOURCE_PLUGIN = 0;
constexpr int32_t VIDEOSOURCE_CDXL = 1;

// The source an open video keeps.
struct vlVideoSource {
    vlPluginInfo *plugin;  // NULL for the built-in reader
    void *handle;          // the source's own handle
    int32_t kind;          // VIDEOSOURCE_PLUGIN or VIDEOSOURCE_CDXL
};

// NextPacket results besides 0.
constexpr int32_t VIDEOPACKET_END = -1;
constexpr int32_t VIDEOPACKET_NOMEMORY = -2;
