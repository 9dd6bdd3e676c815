// The applet loader's hand-over to the virtual machine's registry (see
// applet_vm_store.cpp for what is stored where).
#pragma once

struct vlVmState;

// Sets the registry string "script" to ":none:": the running code is an
// applet, so messages take file names from its line map.
void MarkScriptAsApplet(vlVmState *state);
