/*
 * Saves a sample through a plug-in: it picks a saver by format number, describes the frames in a
 * job record and calls the plug-in with the file name. The job points at the sample's own frames,
 * so nothing is copied.
 */
#include "media/soundlib/sample_savers.h"

#include "media/sound/sample_data.h"
#include "platform/linux/sound_channel.h"
#include "runtime/plugins/plugin_each.h"

vlErrorCode SaveSampleWithPlugin(const char *file, const vlSampleData *data, int32_t format) {
    // A plug-in without a SaveSample entry offers no format table here.
    vlPluginInfo *saver = FindPluginFormat(PLUGINCAPS_SAVESAMPLE, format, [](const vlPluginInfo *info) {
        return info->SaveSample != nullptr ? info->sampleFormats : nullptr;
    });
    if (saver == nullptr) return ERR_UNKNOWNSMPOUT;
    // Zeroed first, because the flags below are only ever added with OR.
    vlSampleSaverJob job{};
    job.data = reinterpret_cast<vlPluginWord>(data->frames);
    job.bytes = static_cast<vlPluginWord>(data->frameCount * data->bytesPerFrame);
    job.frames = static_cast<vlPluginWord>(data->frameCount);
    job.channels = static_cast<vlPluginWord>(data->format.channels);
    job.bits = static_cast<vlPluginWord>(data->format.bits);
    job.rate = static_cast<vlPluginWord>(data->rate);
    if (IsSampleDataBigEndian(data)) job.flags |= VL_SAMPLESAVER_BIGENDIAN;
    if (data->pcmCode >= PCM_MONO_S8) job.flags |= VL_SAMPLESAVER_SIGNED;
    job.formatId = static_cast<vlPluginWord>(format);
    const int32_t written = PluginEntry<vlPluginSaveSampleFunction>(saver->SaveSample)(file, &job);
    // The plug-in reports success as nonzero, the reverse of the error codes used here.
    return written != 0 ? 0 : ERR_SAVESAMPLE;
}
