// The process entry's work before the portable main: the "-xserver" option
// and the program's own path.
#pragma once

// Copies the value of the last "-xserver" option (the name compared without
// regard to case, followed by a value) into `name` (`size` bytes, cut to
// size - 1 characters); `name` is cleared first, so it stays empty without
// one. The arguments stay in place for the option table.
void ScanXServerOption(int argc, char **argv, char *name, int size);

// The process entry: the X display name, the argument vector for the GTK
// start-up, the program's path (its executable's, from /proc/self/exe),
// then PortableMain. Returns 0.
int ProcessEntry(int argc, char **argv);
