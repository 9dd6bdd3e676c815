// Calls the anim library's commands through the machine's public interface
// (the command tests' machine with the anim library added): arguments may
// be numbers, strings, nil, handles and option tables; a handle result is
// read back as its pointer. Also reads an anim's frames as 0x00RRGGBB.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "libs/tests/command_table.h"
#include "media/anim/anim_library.h"
#include "media/anim/anim_record.h"
#include "media/formats/picture_file.h"
#include "media/tests/support/picture_tools.h"
#include "platform/linux/memory.h"
#include "runtime/vm/vm_api.h"

namespace animtest {

// A command argument.
struct Arg {
    enum Kind { kValue, kTable, kHandle } kind = kValue;
    libtest::Value value;
    std::map<std::string, libtest::Value> table;
    void *handle = nullptr;

    Arg() = default;
    Arg(double n) : value(n) {}
    Arg(int n) : value(n) {}
    Arg(const char *s) : value(s) {}
    Arg(std::string s) : value(std::move(s)) {}
    Arg(std::map<std::string, libtest::Value> t) : kind(kTable), table(std::move(t)) {}
    static Arg Handle(void *h) {
        Arg a;
        a.kind = kHandle;
        a.handle = h;
        return a;
    }
};

inline const Arg kNil;
// An options table.
using Options = std::map<std::string, libtest::Value>;

// A file made once per test program by ImageMagick's convert: the
// arguments, then the file's path in the scratch folder.
inline std::string ConvertOnce(const std::string &name, const std::vector<std::string> &args) {
    static std::map<std::string, std::string> made;
    auto found = made.find(name);
    if (found != made.end()) return found->second;
    const std::string path = picture_test::Scratch(name);
    std::vector<std::string> command = {picture_test::Convert()};
    command.insert(command.end(), args.begin(), args.end());
    command.push_back(path);
    picture_test::RunTool(command);
    return made[name] = path;
}

inline std::string Text(const std::string &path) {
    const std::vector<uint8_t> b = picture_test::ReadFile(path);
    return std::string(b.begin(), b.end());
}

inline std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct Result {
    int32_t error = 0;
    std::vector<libtest::Value> values;
    void *handle = nullptr;  // the first result, when it is a light userdata
};

inline vlVmState *Machine() {
    static vlVmState *state = [] {
        vlVmState *s = libtest::Machine();
        RegisterAnimLibrary(s);
        // What the player's start-up sets: the picture readers behind the
        // raw-image loader, and the display's pixel format.
        InstallPictureFileHooks();
        gDisplayPixelFormat = PIXFMT_ARGB32;
        return s;
    }();
    return state;
}

inline void PushArg(vlVmState *state, const Arg &a) {
    if (a.kind == Arg::kHandle) {
        VmPushLightUserdata(state, a.handle);
    } else if (a.kind == Arg::kTable) {
        VmNewTable(state);
        for (const auto &field : a.table) {
            VmPushString(state, field.first.c_str());
            libtest::PushValue(state, field.second);
            VmSetTable(state, -3);
        }
    } else {
        libtest::PushValue(state, a.value);
    }
}

inline Result Call(const char *name, const std::vector<Arg> &args) {
    Result r;
    r.error = libtest::CallCommandWith(Machine(), name, args, PushArg, [&r](vlVmState *state, int32_t first, int32_t last) {
        for (int32_t i = first; i <= last; i++) r.values.push_back(libtest::ReadValue(state, i));
        if (last >= first) r.handle = const_cast<void *>(VmToPointer(state, first));
    });
    return r;
}

inline vlAnim *Anim(int32_t id) {
    vlAnim *a = nullptr;
    const vlObjectRef ref{id, nullptr};
    FindAnim(Machine(), &ref, &a, 0);
    return a;
}

inline vlAnim *AnimByHandle(void *handle) {
    vlAnim *a = nullptr;
    const vlObjectRef ref{0, handle};
    FindAnim(Machine(), &ref, &a, 0);
    return a;
}

// Frame `frame` (0-based) at the anim's size as 0x00RRGGBB words, and its
// mask bits (1 visible, all 1 without a mask); empty when it cannot be read.
struct FramePixels {
    std::vector<uint32_t> rgb;
    std::vector<uint8_t> visible;
    int32_t width = 0, height = 0;
    bool hasMask = false, hasAlpha = false;
};

inline FramePixels ReadFrame(vlAnim *a, int32_t frame) {
    FramePixels f;
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    if (GetAnimFrameBitmaps(a, frame, 1, 0, &bitmap, &mask, &alpha) != 0) return f;
    f.width = a->width;
    f.height = a->height;
    f.hasMask = mask != nullptr;
    f.hasAlpha = alpha != nullptr;
    uint32_t *argb = BitMapToARGB(bitmap, a->width, a->height);
    for (int32_t i = 0; argb != nullptr && i < a->width * a->height; i++) f.rgb.push_back(argb[i] & 0xFFFFFF);
    for (int32_t y = 0; y < a->height; y++)
        for (int32_t x = 0; x < a->width; x++)
            f.visible.push_back(mask == nullptr ? 1 : (mask->data[y * mask->bytesPerRow + x / 8] >> (7 - x % 8)) & 1);
    FreeMemory(argb);
    FreeBitMap(bitmap);
    FreeMask(mask);
    FreeAlphaChannel(alpha);
    return f;
}

}  // namespace animtest
