// The run's two states: the main state and the state while the main code runs.
#include "runtime/core/startup.h"

vlVmState *gMainState = nullptr;
vlVmState *gRunningState = nullptr;
