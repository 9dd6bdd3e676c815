// Builds a test applet from a directive file (see applet_directives.h).
#include "tools/applet/src/applet_directives.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vlapplet {

namespace {

// Place of a linked file's data as reported by the writer, kept by name so that a later preload
// can refer to it with link=NAME.
struct Linked {
    uint32_t offset, size;
};

// Splits a line at spaces, tabs and carriage returns, the last so that files with CRLF line ends
// work. Quotes may open in the middle of a token and are removed: title="My Window" becomes the
// one token title=My Window, and "" gives an empty token. There is no escape for a quote, and an
// unclosed one runs to the end of the line.
std::vector<std::string> Tokens(const std::string &line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            i++;
        // A # starts a comment only as the first character of the line's first token; after that
        // it is ordinary text.
        if (i >= line.size() || (line[i] == '#' && out.empty()))
            break;
        std::string token;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t' && line[i] != '\r'))) {
            if (line[i] == '"')
                quoted = !quoted;
            else
                token += line[i];
            i++;
        }
        out.push_back(token);
    }
    return out;
}

// Base 0 follows the C prefixes: 0x1F is 31 and 010 is 8. Text without leading digits gives 0.
long Number(const std::string &s) { return std::strtol(s.c_str(), nullptr, 0); }

// A name's position in the table is its type number, so "sprite" gives 7 and the order must not
// change. Any other text is read as a number. The loop's limit of 13 has to follow the table's
// length.
int TypeNumber(const std::string &s)
{
    static const char *names[] = {"bgpic", "brush", "anim",  "music",   "sample", "button", "keydown",
                                  "sprite", "file", "font", "display", "video",  "plugin"};
    for (int i = 0; i < 13; i++)
        if (s == names[i])
            return i;
    return static_cast<int>(Number(s));
}

void CopyText(char *out, size_t size, const std::string &s)
{
    // Longer text is cut to size - 1 characters; the result is always terminated.
    std::snprintf(out, size, "%s", s.c_str());
}

// Stores one key=value pair in the item and returns false for an unknown key or link name, which
// the caller reports with the line's position. Several keys exist in more than one block, and the
// item's type decides which block receives the value.
bool SetKey(PreloadItem &e, const std::string &key, const std::string &value,
            const std::map<std::string, Linked> &linked)
{
    // Converted before the key is known; for text keys such as title or link the number is simply
    // not used.
    int32_t v = static_cast<int32_t>(Number(value));
    vlPreloadImageBlock &im = e.image;
    vlPreloadDisplayBlock &d = e.display;
    // These flags choose the target inside the assignments below: width goes to the display block
    // for a display, to the button block for a button and to the image block for every other type.
    bool display = e.type == PRELOAD_DISPLAY, bgpic = e.type == PRELOAD_BGPIC, button = e.type == PRELOAD_BUTTON;
    if (key == "a") e.argumentA = v;
    else if (key == "b") e.argumentB = v;
    else if (key == "line") e.sourceLine = v;
    else if (key == "dataoffset") e.dataOffset = static_cast<uint32_t>(v);
    else if (key == "datasize") e.dataSize = static_cast<uint32_t>(v);
    else if (key == "link") {
        // Only links already flushed to the writer are found, so a link directive has to stand
        // before the preload that names it.
        auto it = linked.find(value);
        if (it == linked.end())
            return false;
        e.dataOffset = it->second.offset;
        e.dataSize = it->second.size;
    } else if (key == "width") (display ? d.width : button ? e.button.width : im.width) = v;
    else if (key == "height") (display ? d.height : button ? e.button.height : im.height) = v;
    else if (key == "x") (display ? d.x : button ? e.button.x : im.x) = v;
    else if (key == "y") (display ? d.y : button ? e.button.y : im.y) = v;
    else if (key == "frames") im.frames = v;
    else if (key == "fpr") im.framesPerRow = v;
    else if (key == "globalalpha") im.globalAlpha = v;
    else if (key == "hardware") im.hardware = v;
    else if (key == "fromdisk") im.fromDisk = v;
    else if (key == "skiploopframes") im.skipLoopFrames = v;
    else if (key == "deinterlace") im.deinterlace = v;
    else if (key == "scalewidth") (display ? d.scaleWidth : bgpic ? e.bgpic.scaleWidth : im.scaleWidth) = v;
    else if (key == "scaleheight") (display ? d.scaleHeight : bgpic ? e.bgpic.scaleHeight : im.scaleHeight) = v;
    else if (key == "smoothscale") (bgpic ? e.bgpic.smoothScale : im.smoothScale) = v;
    else if (key == "fillstyle") (display ? d.fillStyle : e.bgpic.fillStyle) = v;
    else if (key == "fillcolor") e.bgpic.fillColour = v;
    else if (key == "endcolor") (display ? d.gradient : e.bgpic.gradient).endColour = v;
    else if (key == "angle") (display ? d.gradient : e.bgpic.gradient).angle = v;
    else if (key == "texturebrush") (display ? d.textureBrush : e.bgpic.textureBrush) = v;
    else if (key == "texturex") (display ? d.textureX : e.bgpic.textureX) = v;
    else if (key == "texturey") (display ? d.textureY : e.bgpic.textureY) = v;
    else if (key == "title") CopyText(d.title, sizeof d.title, value);
    else if (key == "pubscreen") CopyText(d.pubScreen, sizeof d.pubScreen, value);
    else if (key == "flags") d.flags = static_cast<uint32_t>(Number(value));
    else if (key == "mask") d.flagMask = static_cast<uint32_t>(Number(value));
    else if (key == "bgpic") d.bgPicId = v;
    else if (key == "color") d.colour = v;
    else if (key == "orientation") d.orientation = v;
    else return false;
    return true;
}

// Collects a run of neighbouring directives of one kind, which Flush turns into a single section.
// Only the vector belonging to kind is filled.
struct Pending {
    std::string kind;
    std::vector<PreloadItem> preload;
    std::vector<LinkedItem> links;
    std::vector<std::pair<std::string, uint32_t>> labels;
    std::vector<LineMapItem> lines;
    std::vector<ConstantItem> constants;
};

// Writes the collected run as one section and empties it. Kinds without a branch here, such as
// version or raw, were written directly when read, so for them only the reset takes effect.
void Flush(AppletWriter &w, Pending &p, std::map<std::string, Linked> &linked)
{
    if (p.kind == "preload") w.Preload(p.preload);
    else if (p.kind == "link") {
        // The offsets come back in the order of the links, so index i pairs them. A name used
        // again replaces its earlier entry.
        std::vector<uint32_t> offsets = w.LinkedFiles(p.links);
        for (size_t i = 0; i < p.links.size(); i++)
            linked[p.links[i].name] = {offsets[i], static_cast<uint32_t>(p.links[i].data.size())};
    } else if (p.kind == "label") w.Labels(p.labels);
    else if (p.kind == "linemap") w.LineMap(p.lines, false);
    else if (p.kind == "linemap2") w.LineMap(p.lines, true);
    else if (p.kind == "constant") w.Constants(p.constants);
    p = Pending();
}

}  // namespace

// Returns an empty string on success, else a message, with file and line for a faulty directive.
// Sections go to the writer in directive order, then the code is added, and the finished applet is
// packed if asked and written or appended. Errors found while reading directives return before any
// output is written.
std::string WriteAppletFromDirectives(const AppletJob &job)
{
    // A code directive replaces the file from the command line, and the last such directive
    // counts.
    std::string codeFile = job.codeFile;
    AppletWriter w;
    Pending pending;
    std::map<std::string, Linked> linked;
    if (!job.directives.empty()) {
        Bytes text;
        if (!ReadFile(job.directives, &text))
            return "cannot read " + job.directives;
        std::string all(text.begin(), text.end());
        size_t start = 0;
        int lineNumber = 0;
        // The <= also admits the empty rest after a final newline. start then becomes size + 1,
        // which ends the loop.
        while (start <= all.size()) {
            size_t end = all.find('\n', start);
            if (end == std::string::npos)
                end = all.size();
            std::string line = all.substr(start, end - start);
            start = end + 1;
            // Counted before blank lines are skipped, so that messages give the real line of the
            // file.
            lineNumber++;
            std::vector<std::string> t = Tokens(line);
            if (t.empty())
                continue;
            std::string kind = t[0];
            // Entries with a sixth token need the other form of the section. The separate kind
            // splits a mixed run: two lines of five tokens followed by one of six give two
            // sections.
            if (kind == "linemap" && t.size() > 5)
                kind = "linemap2";
            // A change of kind closes the previous run before the new directive is handled. This
            // keeps sections in file order and registers links before a following preload looks
            // them up. Blank and comment lines never get here, so they do not split a run.
            if (kind != pending.kind)
                Flush(w, pending, linked);
            std::string where = job.directives + ":" + std::to_string(lineNumber) + ": ";
            if (kind == "version" && t.size() == 3) w.Version(Number(t[1]), Number(t[2]));
            else if (kind == "info" && t.size() == 3) w.Info(Number(t[1]), t[2]);
            else if (kind == "desktop") w.U8(7);
            else if (kind == "lock") w.U8(29);
            else if (kind == "mode" && t.size() == 2) w.U8(16), w.U8(Number(t[1]));
            else if (kind == "screen" && t.size() == 3) w.U8(22), w.U16(Number(t[1])), w.U16(Number(t[2]));
            else if (kind == "raw" && t.size() >= 2) {
                // The first value is the leading byte; the remaining tokens are joined before
                // being cut into pairs, so "raw 9 0A FF" and "raw 9 0AF F" both write 9, 0x0A,
                // 0xFF.
                w.U8(Number(t[1]));
                std::string hex;
                for (size_t i = 2; i < t.size(); i++)
                    hex += t[i];
                if (hex.size() % 2)
                    return where + "odd number of hexadecimal digits";
                for (size_t i = 0; i < hex.size(); i += 2)
                    w.U8(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
            } else if (kind == "preload" && t.size() >= 4) {
                // A lone - stands for an empty third argument.
                PreloadItem e(TypeNumber(t[1]), Number(t[2]), t[3] == "-" ? "" : t[3]);
                for (size_t i = 4; i < t.size(); i++) {
                    // Only the first = separates, so a value may contain more: title=a=b sets the
                    // title to a=b.
                    size_t eq = t[i].find('=');
                    if (eq == std::string::npos || !SetKey(e, t[i].substr(0, eq), t[i].substr(eq + 1), linked))
                        return where + "unknown preload key " + t[i];
                }
                pending.preload.push_back(e);
            } else if (kind == "link" && t.size() == 3) {
                LinkedItem item;
                item.name = t[1];
                // The whole file is held in memory until the run is flushed.
                if (!ReadFile(t[2], &item.data))
                    return where + "cannot read " + t[2];
                pending.links.push_back(item);
            } else if (kind == "label" && t.size() == 3) {
                pending.labels.push_back({t[1], static_cast<uint32_t>(Number(t[2]))});
            } else if ((kind == "linemap" || kind == "linemap2") && t.size() >= 5) {
                pending.lines.push_back({static_cast<int32_t>(Number(t[1])), static_cast<int32_t>(Number(t[2])),
                                         static_cast<int32_t>(Number(t[3])), t[4], t.size() > 5 ? t[5] : ""});
            } else if (kind == "constant" && t.size() == 4 && (t[2] == "number" || t[2] == "string")) {
                // The text and its numeric value are both stored, whichever type is given: 2.5 is
                // kept as "2.5" and as 2.5.
                pending.constants.push_back({t[1], t[2] == "string", t[3], std::strtod(t[3].c_str(), nullptr)});
            } else if (kind == "code" && t.size() == 2) {
                codeFile = t[1];
            } else {
                // Known directives with the wrong number of tokens end here too, because each
                // branch tests the name and the count together.
                return where + "cannot read this directive";
            }
            pending.kind = kind;
        }
        // No further directive follows to close the last run, so it is flushed here.
        Flush(w, pending, linked);
    }
    Bytes code = job.code;
    // Code supplied in the job itself takes precedence, and then no file is read.
    if (!job.hasCode && !codeFile.empty() && !ReadFile(codeFile, &code))
        return "cannot read " + codeFile;
    // The player cannot run an applet without code, so none is written.
    if (code.empty())
        return codeFile.empty() && !job.hasCode ? "no code section: give --code FILE or a \"code FILE\" directive"
                                                : "the code section is empty";
    // The code is added after all directive sections, wherever a code directive stood.
    w.Code(code);
    Bytes applet = w.Finish();
    if (job.pack) {
        // An empty result is PackApplet's sign of failure.
        applet = PackApplet(applet);
        if (applet.empty())
            return "cannot pack the applet";
    }
    // With a program given, the output is a copy of it with the applet appended, and the returned
    // text is passed on as this function's own result.
    if (!job.program.empty())
        return AppendToProgram(job.program, applet, job.output);
    return WriteFile(job.output, applet) ? "" : "cannot write " + job.output;
}

}  // namespace vlapplet
