// The player's command libraries and the hooks through which the layers
// below the libraries reach them. This is the one list a new library joins.
#pragma once

// Fills gStartupHooks (runtime/core/startup_hooks.h) with the registration
// list, the tag hooks and each library's share of the start-up and the
// shutdown, and gEventHooks (platform/linux/event_hooks.h) with the event
// library's entry points. Call it before the start-up (ProcessEntry) or
// before RegisterCommandLibraries.
void InstallPlayerLibraries();
