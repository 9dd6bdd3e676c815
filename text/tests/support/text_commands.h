// Calls the text library's commands through the machine: one machine per
// test program with the text library registered, a display record of the
// test's own as the current display (640 x 480), and values read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/display_record.h"

struct vlVmState;

namespace texttest {

struct Arg {
    enum Kind { Nil, Number, String, Table, Handle } kind = Nil;
    double number = 0;
    std::string text;
    std::vector<std::pair<std::string, double>> fields;  // a table of number fields
    void *handle = nullptr;
    Arg() = default;
    Arg(double n) : kind(Number), number(n) {}
    Arg(int n) : kind(Number), number(n) {}
    Arg(unsigned n) : kind(Number), number(n) {}
    Arg(const char *s) : kind(String), text(s) {}
    Arg(std::string s) : kind(String), text(std::move(s)) {}
    static Arg Fields(std::vector<std::pair<std::string, double>> f) {
        Arg a;
        a.kind = Table;
        a.fields = std::move(f);
        return a;
    }
    static Arg Of(void *h) {
        Arg a;
        a.kind = Handle;
        a.handle = h;
        return a;
    }
};

struct Result {
    int32_t error = 0;
    std::vector<double> numbers;  // number results (light userdata as its address)
    void *handle = nullptr;       // the first light userdata result
    int32_t tableIndex = 0;       // stack index of a table result left for the caller, else 0
};

vlVmState *TextMachine();
vlDisplay *TestDisplay();
// Runs the command; a table result stays on the stack (tableIndex) until
// the next call.
Result Run(const char *command, const std::vector<Arg> &args);
// Field readers of the table result of the last Run.
double TableNumber(const Result &r, const char *field);
std::string TableString(int32_t table, const char *field);

}  // namespace texttest
