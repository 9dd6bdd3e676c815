// What the command libraries ask of libraries that stand before them in the
// build but are not built yet. The player's library list fills these when
// those libraries exist; a member left NULL does what is true without them.
// Main thread only.
#pragma once

struct vlVmState;

struct vlLibraryHooks {
    // Display library: clears the key and mouse-button states of the
    // current display (gCurrentDisplay) and the hover and pressed states of
    // its buttons. Without displays there is no input state to clear.
    void (*ResetDisplayInput)(vlVmState *state);
};
extern vlLibraryHooks gLibraryHooks;
