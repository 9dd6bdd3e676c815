// vlasm: assembles a listing, dumps its encoded words or runs it.
//   vlasm -d IN.vls          print every encoded word
//   vlasm --run IN.vls       run the main function in a fresh state
//   vlasm --run --time IN.vls   also print the run's own time (without the
//                               machine's start and close) on standard error
//   vlasm --run --time --runs N IN.vls   run N times in the machine (each
//                               starting from the same globals), printing
//                               each run's time
//   vlasm IN.vls -o OUT.vlb  write a compiled chunk
//   vlasm --applet IN.vls -o OUT.vla [--directives FILE] [--vlz] [--append PROGRAM]
//                            write an applet whose code section is the chunk,
//                            with the sections the directive file describes
//                            (tools/applet/src/applet_directives.h), packed or
//                            appended to a copy of a program
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/applet/src/applet_directives.h"
#include "tools/vlasm/src/vlasm_chunk.h"
#include "tools/vlasm/src/vlasm_listing.h"
#include "tools/vlasm/src/vlasm_run.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vlasm -d IN.vls\n"
               "       vlasm --run [--time] [--runs N] IN.vls\n"
               "       vlasm IN.vls -o OUT.vlb\n"
               "       vlasm --applet IN.vls -o OUT.vla [--directives FILE] [--vlz] [--append PROGRAM]\n");
  return 2;
}

bool ReadFile(const char* path, std::string* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// The chunk of the listing; a main function without ".source" gets "@IN".
bool MakeChunk(const vlAsmFunction& main, const char* in, std::string* chunk) {
  const std::string source = std::string("@") + in;
  vlErrorCode code = VlasmWriteChunk(main, source.c_str(), chunk);
  if (code != 0) {
    std::fprintf(stderr, "vlasm: %s: error %d\n", in, static_cast<int>(code));
    return false;
  }
  return true;
}

int WriteChunkFile(const vlAsmFunction& main, const char* in, const char* out) {
  std::string chunk;
  if (!MakeChunk(main, in, &chunk)) return 1;
  FILE* f = std::fopen(out, "wb");
  if (!f) {
    std::fprintf(stderr, "vlasm: cannot write %s\n", out);
    return 1;
  }
  bool ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "vlasm: cannot write %s\n", out);
    std::remove(out);
    return 1;
  }
  return 0;
}

// An applet around the listing's chunk.
int WriteAppletFile(const vlAsmFunction& main, const char* in, vlapplet::AppletJob* job) {
  std::string chunk;
  if (!MakeChunk(main, in, &chunk)) return 1;
  job->hasCode = true;
  job->code.assign(chunk.begin(), chunk.end());
  std::string error = vlapplet::WriteAppletFromDirectives(*job);
  if (!error.empty()) {
    std::fprintf(stderr, "vlasm: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  enum { NONE, DUMP, RUN, WRITE, APPLET } mode = NONE;
  vlapplet::AppletJob job;
  const char* in = nullptr;
  const char* out = nullptr;
  bool timed = false;
  int runs = 1;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-d") == 0 && mode == NONE) {
      mode = DUMP;
    } else if (std::strcmp(argv[i], "--run") == 0 && mode == NONE) {
      mode = RUN;
    } else if (std::strcmp(argv[i], "--applet") == 0 && mode == NONE) {
      mode = APPLET;
    } else if (std::strcmp(argv[i], "--directives") == 0 && i + 1 < argc && job.directives.empty()) {
      job.directives = argv[++i];
    } else if (std::strcmp(argv[i], "--append") == 0 && i + 1 < argc && job.program.empty()) {
      job.program = argv[++i];
    } else if (std::strcmp(argv[i], "--vlz") == 0) {
      job.pack = true;
    } else if (std::strcmp(argv[i], "--time") == 0) {
      timed = true;
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
      if (runs < 1 || runs > 1000) return Usage();
    } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc && !out) {
      out = argv[++i];
    } else if (argv[i][0] != '-' && !in) {
      in = argv[i];
    } else {
      return Usage();
    }
  }
  if (!in) return Usage();
  const bool appletOptions = !job.directives.empty() || !job.program.empty() || job.pack;
  if (mode == APPLET) {
    if (!out) return Usage();
    job.output = out;
  } else if (out) {
    if (mode != NONE) return Usage();
    mode = WRITE;
  }
  if (mode == NONE || ((timed || runs != 1) && mode != RUN) || (appletOptions && mode != APPLET)) return Usage();

  std::string text;
  if (!ReadFile(in, &text)) {
    std::fprintf(stderr, "vlasm: cannot read %s\n", in);
    return 1;
  }
  std::string error;
  std::unique_ptr<vlAsmFunction> main = VlasmParse(text, &error);
  if (!main) {
    std::fprintf(stderr, "%s: %s\n", in, error.c_str());
    return 1;
  }
  if (mode == DUMP) {
    std::string dump;
    VlasmDisassemble(*main, &dump);
    std::fputs(dump.c_str(), stdout);
    return 0;
  }
  if (mode == WRITE) return WriteChunkFile(*main, in, out);
  if (mode == APPLET) return WriteAppletFile(*main, in, &job);
  return VlasmRunMain(*main, in, timed, runs);
}
