// ValloriumPlayer: runs a Vallorium applet, named on the command line or
// appended to a copy of this program. The exit status is always 0.
#include "player/player_libraries.h"
#include "runtime/core/process_entry.h"

int main(int argc, char **argv) {
    InstallPlayerLibraries();
    return ProcessEntry(argc, argv);
}
