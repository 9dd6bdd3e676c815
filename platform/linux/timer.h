// Timers of the event library's intervals and timeouts.
//
// Each interval or timeout is a POSIX timer on SIGRTMIN. The signal handler
// only forwards the expiry through the wake-up pipe; the main thread marks
// the node fired when it drains the pipe (WaitForWakeup), and the event
// library collects fired timers with NextExpiredTimer. The list is used by
// the main thread only.
#pragma once

#include <cstdint>
#include <ctime>

// How the event library names an interval or timeout: the {id, handle}
// words of its object reference (same layout).
struct vlTimerIdPair {
    int32_t id;
    void *handle;
};

enum : int32_t {
    TIMER_INTERVAL = 0, // periodic
    TIMER_TIMEOUT = 1,  // one-shot
    TIMER_NONE = 9,     // NextExpiredTimer: nothing to report
};

enum : int32_t {
    TIMER_ADD_INTERVAL = 0,
    TIMER_ADD_TIMEOUT = 1,
    TIMER_REMOVE_INTERVAL = 2,
    TIMER_REMOVE_TIMEOUT = 3,
    TIMER_CHANGE_INTERVAL = 4,
};

struct vlTimerNode {
    vlTimerNode *next;
    int32_t kind;         // TIMER_INTERVAL or TIMER_TIMEOUT
    vlTimerIdPair idPair;
    timer_t timer;
    int32_t fired;        // set on the main thread when the expiry arrived
    uint64_t slotToken;   // the signal value of its timer (timer_slots.h)
};

// Head of the timer list; new nodes are appended.
extern vlTimerNode *gTimerList;

// 0/1 add an interval/timeout of `ms` milliseconds, 2/3 remove one, 4 change
// an interval's period. Returns 0, ERR_MEM when adding fails, ERR_TIMER when
// a period change fails (the old period keeps running). Other operations do
// nothing and return 0. A removal or change that matches nothing returns 0.
// A time of 0 ms or less expires at once; an interval repeats at least
// every millisecond.
int32_t ControlTimer(int32_t operation, const vlTimerIdPair *ids, int32_t ms);

// Creates and starts a POSIX timer on the real-time clock that signals
// SIGRTMIN with the node's slot token: first expiry after `ms`, then every
// `ms` when periodic. 1 on success (identifier stored in *timerOut), 0 on
// failure (nothing left behind).
int32_t ArmPosixTimer(int32_t periodic, int32_t ms, vlTimerNode *node, timer_t *timerOut);
// Tests: the next `count` calls of ArmPosixTimer fail as if the system
// refused the timer.
void FailNextTimerArms(int32_t count);

// Examines `from` (NULL: the list head) and returns its successor, NULL at
// the end. *kindOut is TIMER_NONE unless the node had fired: a fired
// timeout is reported (kind 1, *idsOut) and freed, a fired interval is
// reported (kind 0) and stays listed. A `from` that is no longer listed
// (a callback removed it) restarts the walk at the head.
vlTimerNode *NextExpiredTimer(vlTimerNode *from, int32_t *kindOut, vlTimerIdPair *idsOut);

// The first node of that kind whose id words are equal; its successor goes
// to *nextOut. NULL (and *nextOut untouched) when none matches.
vlTimerNode *FindTimer(int32_t kind, const vlTimerIdPair *ids, vlTimerNode **nextOut);

// Deletes every timer and frees the list (platform shutdown).
void FreeAllTimers();

// Main thread, from the wake-up pipe drain: marks the node of a slot token
// fired when it is still listed.
void MarkTimerFired(uint64_t slotToken);
// The same for every pending slot (after a wake-up message was lost).
void MarkAllPendingTimersFired();
