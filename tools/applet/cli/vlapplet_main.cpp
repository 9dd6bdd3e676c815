// vlapplet: writes an applet for tests from a directive file.
//
//   vlapplet [--vlz] [--code FILE] [--append PROGRAM] -o OUT [DIRECTIVES]
//
// --code names the file of the code section; --vlz writes the packed form; --append writes a copy of PROGRAM with the
// applet appended through its link marker. The directives are described in
// tools/applet/src/applet_directives.h.
#include <cstdio>
#include <string>

#include "tools/applet/src/applet_directives.h"

using namespace vlapplet;

namespace {

int Fail(const std::string &what)
{
    std::fprintf(stderr, "vlapplet: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    AppletJob job;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc) job.output = argv[++i];
        else if (a == "--code" && i + 1 < argc) job.codeFile = argv[++i];
        else if (a == "--append" && i + 1 < argc) job.program = argv[++i];
        else if (a == "--vlz") job.pack = true;
        else if (!a.empty() && a[0] != '-' && job.directives.empty()) job.directives = a;
        else return Fail("usage: vlapplet [--vlz] [--code FILE] [--append PROGRAM] -o OUT [DIRECTIVES]");
    }
    if (job.output.empty())
        return Fail("no output file (-o)");
    std::string error = WriteAppletFromDirectives(job);
    return error.empty() ? 0 : Fail(error);
}
