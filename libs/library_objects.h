// What the command libraries do alike with their object lists: make a new
// object record under a numeric identifier or an automatic handle, hand
// the handle to the script, and free a whole list at shutdown. Main thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>

struct vlObjectHeader;
struct vlVmState;

// A new zero-filled record of `size` bytes (a vlObjectHeader first) of the
// object type, named by `id`, or with `automatic` by its own address as
// handle, appended to the list. NULL when out of memory (nothing linked).
void *NewLibraryObject(vlObjectHeader **list, size_t size, int32_t type, int32_t id, int32_t automatic);

// Frees the object of that type and numeric id, when there is one: it is
// unlinked and handed to `release` (a command that makes an object under
// an id in use replaces it).
void FreeObjectById(vlVmState *state, vlObjectHeader **list, int32_t type, int32_t id,
                    void (*release)(vlVmState *, vlObjectHeader *));

// The result of a command that made an object: with `automatic` the
// handle is pushed and the result is 1, else 0.
int32_t ReturnNewObject(vlVmState *state, void *object, int32_t automatic);

// The free command of an object kind: the object of that type that the
// argument at `index` names is unlinked and handed to `release`. 0, or
// ERR_FINDARRAY for a handle and `notFound` (the id as the error's number)
// for an id that names none.
int32_t FreeObjectArgument(vlVmState *state, int32_t index, int32_t type, int32_t notFound, vlObjectHeader **list,
                           void (*release)(vlVmState *, vlObjectHeader *));

// Unlinks every object of the list and hands it to `release`.
void FreeLibraryObjects(vlVmState *state, vlObjectHeader **list, void (*release)(vlVmState *, vlObjectHeader *));
