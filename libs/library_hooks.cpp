/*
 * Defines the shared hook table, zero-initialized so that each hook starts out null.
 */
#include "libs/library_hooks.h"

vlLibraryHooks gLibraryHooks = {};
