// The list of background drawing jobs (transition effects, moving objects
// and anim playback run in asynchronous mode) and the messages the layer
// engine and the display code exchange with their owners. The async draw
// commands step, finish and cancel the jobs; this file keeps the list.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/object_header.h"

struct vlDisplay;

// Object type of a job.
constexpr int32_t VL_OBJTYPE_ASYNCDRAW = 37;

// Kinds of jobs.
enum : int32_t {
    ADF_FX = 0,          // transition effect
    ADF_MOVEOBJECT = 1,  // moving object
    ADF_ANIM = 2         // anim playback
};

// Message codes sent to a job's message callback as (code, pointer, user
// data, extra). An owner ignores codes it does not know and answers 0.
enum : int32_t {
    ADM_LAYERREPLACED = 0,  // pointer: a layer whose content is replaced (goes away)
    ADM_LAYERCHANGED = 1,   // pointer: a layer that changed
    ADM_FRAMECOUNT = 2,     // answer: the number of frames
    ADM_CURRENTFRAME = 3,   // extra: the display; answer: the current frame
    ADM_SEEK = 4,           // pointer: address of the wanted frame, extra: the frame
    ADM_REFRESH = 5,        // extra: the second result word of ADM_SEEK
    ADM_GETLAYER = 6,       // pointer: address of a layer pointer to store into; extra: the display
    ADM_QUERYOBJECT = 7,    // pointer: address of the answer to store into; extra: the object
    ADM_STEPBRACKET = 8     // pointer: 1 before a step, 0 after it; extra: the display
};

// Draws the next frame; sets *done to 1 after the last one. Non-zero: an
// error code for the script.
typedef int32_t (*vlAsyncStepFn)(void *userData, int32_t *done);
// Brings the job to its end state at once.
typedef void (*vlAsyncFinishFn)(void *userData, int32_t flag);
// Releases the owner's data; flag 1 when the job finished, 0 when cancelled.
typedef void (*vlAsyncFreeFn)(void *userData, int32_t flag);
// The owner's answer to a message.
typedef intptr_t (*vlAsyncMessageFn)(int32_t code, void *pointer, void *userData, intptr_t extra);

// One job, a script object of its own: type VL_OBJTYPE_ASYNCDRAW, id 0
// (jobs have automatic handles: the record's own address), its named data,
// and the link to the next job of gAsyncDrawList.
struct vlAsyncDraw {
    vlObjectHeader header;
    vlDisplay *display;      // the current display when the job was created
    int32_t kind;            // ADF_FX, ADF_MOVEOBJECT or ADF_ANIM
    int32_t done;            // set by the step callback after the last frame
    vlAsyncStepFn step;
    void *argument;          // kept for the owner
    vlAsyncFinishFn finish;  // or NULL
    vlAsyncFreeFn free;
    vlAsyncMessageFn message;  // or NULL
    void *userData;          // the owner's record
};

// The jobs in creation order (head; NULL when empty).
extern vlAsyncDraw *gAsyncDrawList;
// The job after `job` in the list.
inline vlAsyncDraw *NextAsyncDraw(const vlAsyncDraw *job) { return reinterpret_cast<vlAsyncDraw *>(job->header.next); }

// Allocates a zeroed job on the current display, appends it to the list
// and hands it out through `out` (may be NULL). 0 or ERR_MEM.
int32_t CreateAsyncDraw(int32_t kind, vlAsyncStepFn step, void *argument,
                        vlAsyncFinishFn finish, vlAsyncFreeFn free, vlAsyncMessageFn message,
                        void *userData, vlAsyncDraw **out);
// Takes the job out of the list (it is not freed; 0 when it was not listed).
int32_t UnlinkAsyncDraw(vlAsyncDraw *job);
// 1 if any job belongs to the display.
int32_t IsDisplayUsedByAsyncDraw(const vlDisplay *display);
// 1 if any job's message callback answers ADM_GETLAYER with this layer.
int32_t IsLayerUsedByAsyncDraw(void *ignored, const void *layer);
// Sends ADM_QUERYOBJECT with the object to every job of kind ADF_FX and
// returns the first non-NULL answer, else NULL.
void *QueryAsyncDraws(void *object);
// Calls every job's message callback with (code, pointer, user data, 0).
// Returns 0.
int32_t NotifyAsyncDraws(int32_t code, void *pointer);
