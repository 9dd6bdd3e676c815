// The run's temporary files (unpacked applets): every name in the list is
// deleted at shutdown. Main thread only.
#pragma once

#include "base/error_codes.h"

// Appends a copy of the name: 0 or ERR_MEM.
vlErrorCode AddTemporaryFile(const char *name);
// Deletes every listed file and frees the list.
void DeleteTemporaryFiles();
// The number of listed files (for tests).
int TemporaryFileCount();
