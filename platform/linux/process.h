// Starting other programs, and opening documents and web addresses.
// No text is ever handed to a shell: the argument text is split into words
// here and the program is started with fork and execvp. Main thread only.
#pragma once

#include <cstdint>

// At most this many argv entries, the program and the closing NULL included.
constexpr int32_t VL_MAX_PROGRAM_ARGS = 128;
// Longest name of a redirection file.
constexpr int32_t VL_MAX_REDIRECT_NAME = 255;

// An argument vector and the file that receives standard output and
// standard error ("" for none).
struct vlProgramArgs {
    char *argv[VL_MAX_PROGRAM_ARGS];  // allocated copies, NULL-terminated
    int32_t count;                    // entries before the NULL
    char redirect[VL_MAX_REDIRECT_NAME + 1];
};

// Splits `args` (may be NULL) into words behind `program` (argv[0]): runs of
// spaces separate words; a word that begins with a double quote runs to the
// next double quote and loses both; a word that begins with ">" names the
// redirection file (the rest of the word, or the next word for ">" alone).
// 0; ERR_WRONGUSAGE for an unclosed quote, too many words, a ">" without a
// file or a file name above 255 characters; ERR_MEM. On error nothing needs
// freeing; on success free with FreeProgramArgs.
int32_t SplitProgramArgs(const char *program, const char *args, vlProgramArgs *out);
void FreeProgramArgs(vlProgramArgs *args);

// Starts a program: with `async` 0 waits for it to end (its exit status is
// not reported), with 1 returns once it has started (it then runs detached:
// the player never has to reap it). A name whose file part
// holds a "." goes to xdg-open as its only argument unless it ends in ".exe"
// (then the argument text is dropped). 0; ERR_WRONGUSAGE or ERR_MEM from the
// splitting; ERR_READFILE (error argument: the program) when the program
// cannot be started; ERR_WRITEFILE (error argument: the file) when the
// redirection file cannot be opened; ERR_PIPE or ERR_ADDTASK when the
// system cannot start a process.
int32_t RunProgram(const char *program, const char *args, int32_t async);

// Hands the address or file name to xdg-open as one argument and waits for
// xdg-open to return: 0, or the error of RunProgram.
int32_t LaunchUrl(const char *address);
