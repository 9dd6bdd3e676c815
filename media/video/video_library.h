// The "video" command library: video files as script objects of type
// VIDEO, played on the current display by the video player, with frame
// grabs into brushes and dumps into files; and the services the display
// library asks of it (the videos on a display). Commands run on the main
// thread; the list's mutex guards additions and removals against the
// refresh threads, which mark finished videos.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/error_codes.h"
#include "base/object_header.h"
#include "media/video/video_player.h"

struct vlDisplay;
struct vlVmState;

enum : int32_t { VIDEO_STOPPED = 0, VIDEO_PLAYING = 1, VIDEO_PAUSED = 2, VIDEO_FINISHED = 4 };

struct vlVideo {
    vlObjectHeader header;  // type VIDEO (50)
    vlVideoHandle handle;
    int32_t x, y;            // requested position
    int32_t shownX, shownY;  // after the display's scaling
    int32_t nativeWidth, nativeHeight;
    int32_t width, height;  // requested size
    int32_t shownWidth, shownHeight;
    int32_t smooth;
    int32_t duration;  // ms
    std::atomic<int32_t> state;  // VIDEO_...; the refresh thread sets VIDEO_FINISHED
    vlDisplay *display;          // NULL when stopped
    int32_t volume;              // 0..64
    int32_t canSeek;
    int32_t drawnByProgram;  // the player draws into the display
};

extern vlObjectHeader *gVideoList;

int32_t RegisterVideoLibrary(vlVmState *state);
// Shutdown: every active video stops; then every video is freed, and the
// list's mutex.
void StopAllVideos(vlVmState *state);
void FreeAllVideos(vlVmState *state);

// 0 with *out, ERR_FINDARRAY for a handle, ERR_FINDVIDEO with the id.
vlErrorCode FindVideo(const vlObjectRef *ref, vlVideo **out);

// 1 when the point lies in the shown rectangle of a video that plays, is
// paused or finished on the display. The display library's other services
// (which videos a display shows, stopping and resizing them) are its hooks,
// which the registration fills.
int32_t IsPointInVideo(vlDisplay *display, int32_t x, int32_t y);
// The refresh thread's way to mark the player's video finished.
void SetVideoStateByPlayer(vlVideoPlayer *player, int32_t state);
