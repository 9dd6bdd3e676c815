// The 17 commands of the script table "vudezado", in the order the host
// registers them.
#pragma once

#include "runtime/plugins/plugin_interface.h"

extern const vlPluginCommand kKavroCommands[18];
