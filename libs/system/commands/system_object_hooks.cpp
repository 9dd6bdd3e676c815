// The brush and layers libraries' services of the clipboard and collector
// commands (see system_clipboard.h); the player fills them at start-up.
#include "libs/system/commands/system_clipboard.h"

vlSystemObjectHooks gSystemObjectHooks = {};
