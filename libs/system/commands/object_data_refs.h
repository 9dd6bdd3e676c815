// The registry references behind object data: the machine's VmRef and
// VmUnref on the registry, installed for the runtime core's object data
// lists when the system library registers.
#pragma once

// Installs the reference operations (SetObjectDataRefs).
void InstallObjectDataRefs();
