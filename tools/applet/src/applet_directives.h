// The directive form of a test applet, shared by vlapplet and vlasm --applet.
//
// Directives, one a line (a line that starts with "#" is a comment; "..."
// quotes a token or part of one):
//   version MAJOR MINOR          section 10
//   info N TEXT                  sections 11 to 15 (N = 1 to 5)
//   desktop | lock               sections 7 and 29
//   mode N | screen W H          sections 16 and 22
//   raw TAG HEXBYTES             any section, its fields in hexadecimal
//   preload TYPE ID NAME [key=value ...]   one entry of section 2
//   link NAME FILE               one inline file of section 26
//   label NAME VALUE             one label of section 9
//   linemap FIRST LAST OFFSET FILE [CHUNK] section 8 (27 with CHUNK)
//   constant NAME number VALUE | constant NAME string TEXT   section 31
//   code FILE                    the code section
// Consecutive lines of one kind form one section. TYPE is a number or one
// of bgpic brush anim music sample button keydown sprite file font display
// video plugin; NAME "-" means none. Preload keys: a b line dataoffset
// datasize link (a linked file's offset and size), width height x y frames
// fpr globalalpha hardware fromdisk skiploopframes deinterlace scalewidth
// scaleheight smoothscale fillstyle fillcolor endcolor angle texturebrush
// texturex texturey title flags mask bgpic color orientation pubscreen.
#pragma once

#include <string>

#include "tools/applet/src/applet_writer.h"

namespace vlapplet {

struct AppletJob {
    std::string directives;  // directive file, or empty for none
    std::string codeFile;    // code section from this file (a "code" directive overrides it)
    bool hasCode = false;    // use `code` below instead of any file
    Bytes code;
    bool pack = false;       // write the packed "VLZ" form
    std::string program;     // non-empty: append to a copy of this program
    std::string output;
};

// Writes the applet the job describes; "" on success, else what went wrong
// (nothing is written then, also when the job has no code or empty code).
std::string WriteAppletFromDirectives(const AppletJob &job);

}  // namespace vlapplet
