/*
 * Holds the hook table, zero-initialised so that unfilled hooks are skipped.
 */
#include "runtime/core/startup_hooks.h"

vlStartupHooks gStartupHooks = {};
