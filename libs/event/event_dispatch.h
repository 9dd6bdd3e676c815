// The event dispatcher behind WaitEvent and CheckEvent. Each call looks at
// the event sources in a fixed order (music fill request, timers, media
// events, pointer motion, network objects, user messages, legacy labels,
// the input queue, legacy button-over, button hover), runs at most one
// handler and remembers where it stopped, so that the next call goes on
// from there. Main thread only.
#pragma once

#include <cstdint>

#include "libs/event/event_queue.h"

struct vlVmState;
struct vlDisplay;
struct vlTimerNode;
struct vlBGPicButton;
struct vlObjectHeader;
struct vlEventMessage;

// Where the next call continues.
enum vlResumePoint : int32_t {
    RESUME_START = 0,         // a new cycle, cursors cleared
    RESUME_TIMERS = 1,        // after Interval or Timeout: the timers from the cursor
    RESUME_MEDIA = 2,
    RESUME_MOUSEMOVE = 3,     // the display after the cursor
    RESUME_SAME_EVENT = 5,    // after a display's mouse or wheel handler: the buttons, same event
    RESUME_QUEUE = 6,         // the next queue entry
    RESUME_HOVER = 7,         // the button after the cursor
    RESUME_UDP = 9,
    RESUME_CONNECT = 10,
    RESUME_RECEIVE = 11,
    RESUME_DISCONNECT = 12,
    RESUME_AFTER_FILL = 13,   // after FillMusicBuffer: the timers
    RESUME_USERMESSAGE = 14,
};

struct vlDispatchState {
    int32_t resume;               // vlResumePoint
    vlTimerNode *timerCursor;     // after the last timer reported; NULL = list head
    vlEventInfo current;          // the queue event being handled; owns its data
    vlBGPicButton *buttonCursor;  // hover stage
    vlBGPicButton *hovered;
    vlBGPicButton *pressed;
    vlDisplay *displayCursor;     // pointer-motion and hover stages
    // (The network stages' cursors are the network library's.)
};

// Allocated by the event library's registration, freed at its shutdown.
extern vlDispatchState *gDispatchState;

// Runs the next step of the cycle: 0 (a handler ran, or the cycle ended
// with nothing: message->kind tells), -1 (a legacy label was chosen), or a
// handler's error code. skipOverLabels leaves out the legacy button-over
// stage.
int32_t DispatchNextEvent(vlVmState *state, int32_t skipOverLabels, vlEventMessage *message);

// The body of WaitEvent (block 1) and CheckEvent (block 0): 1 (the event
// table is pushed), 0 (quit requested while waiting), -1 (label), or an
// error code (ERR_WRONGUSAGE inside a callback).
int32_t RunEventWait(vlVmState *state, int32_t block);

// Starts a new cycle on the next call (BreakEventHandler): a current event
// kept for the buttons has its data freed.
void BreakEventCycle();

// Moves the timer cursor to `successor` when it points at `node` (a timer
// about to be deleted).
void MoveTimerCursorPast(vlTimerNode *node, vlTimerNode *successor);

// A display is being closed: the current event no longer names it and the
// display cursor moves to its successor.
void ForgetDispatchDisplay(vlDisplay *display);

// Lets pending window-system input be handled once: stores 0 through
// status and runs the X pump; 1 when the program is to quit. As the line
// hook (a hook record given) it pumps at most once a millisecond; every
// other caller pumps each time.
int32_t ServiceEvents(vlVmState *state, void *hook, int32_t *status);
// Blocks in the platform's wait for the next wake-up and stores its result
// through status when given; returns 0.
int32_t WaitForEvent(vlVmState *state, int32_t argument, int32_t *status);

int32_t CmdWaitEvent(vlVmState *state);
int32_t CmdCheckEvent(vlVmState *state);
