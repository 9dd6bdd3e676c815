// ValloriumKavro.vlp as the player loads it: the built module copied into a
// fresh plug-in folder, scanned and set up by the plug-in manager into a
// virtual machine, and its 17 commands called as a script calls them, with
// a ske file and its texture in the folder. Also its entry table and what
// the module leaves undefined for the player to provide.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/run_globals.h"
#include "media/formats/picture_file.h"
#include "plugins/kavro/kavro_plugin.h"
#include "plugins/kavro/tests/support/ske_files.h"
#include "runtime/core/object_registry.h"
#include "runtime/plugins/plugin_hooks.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/plugins/tests/support/plugin_folder.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"
#include "runtime/vm/vm_value.h"

namespace {

// A value as text: nil, numbers with %g, strings in quotes, tables as
// {key=value ...} in key order.
std::string Text(vlVmState *s, int32_t index)
{
    // A negative index counts from the top, which moves as the table walk pushes keys and values,
    // so it is made absolute first: with 5 values on the stack, -1 becomes 5.
    if (index < 0)
        index = VmGetTop(s) + index + 1;
    switch (VmType(s, index)) {
    case VM_TNIL: return "nil";
    case VM_TNUMBER: {
        char n[64];
        snprintf(n, sizeof n, "%g", VmToNumber(s, index));
        return n;
    }
    case VM_TSTRING: return std::string("\"") + VmToString(s, index) + "\"";
    case VM_TTABLE: {
        std::vector<std::string> fields;
        // The nil key starts the walk. Each round drops the value but leaves the key on the stack,
        // because the next VmNext continues from it.
        VmPushNil(s);
        while (VmNext(s, index) != 0) {
            // String keys are taken as they are, so they print without the quotes Text would add.
            // Other keys go through Text, which turns the number 1 into 1.
            const std::string key = VmType(s, -2) == VM_TSTRING ? VmToString(s, -2) : Text(s, -2);
            fields.push_back(key + "=" + Text(s, -1));
            VmSetTop(s, VmGetTop(s) - 1);
        }
        // Sorting makes the text independent of the order of the walk. Whole fields are compared
        // as text, so key 10 would come before key 2.
        std::sort(fields.begin(), fields.end());
        std::string t = "{";
        // A size above 1 means a field already follows the opening brace, so the first field gets
        // no space before it.
        for (const std::string &f : fields)
            t += (t.size() > 1 ? " " : "") + f;
        return t + "}";
    }
    default: return "?";
    }
}

// One argument of a script call, a number or a text. The constructors convert implicitly so that a
// braced list can mix both, as in {1, "walk", 0.5}. The int constructor is needed for a literal 0,
// which would otherwise fit double and const char * equally well and not compile.
struct Arg {
    Arg(double n) : number(n) {}
    Arg(int n) : number(n) {}
    Arg(const char *t) : isText(true), text(t) {}
    Arg(const std::string &t) : isText(true), text(t) {}
    bool isText = false;
    double number = 0;
    std::string text;
};

// Gives each test its own folder, virtual machine and freshly scanned plug-in, which is why ids
// start at 1 again in each test.
class Plugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(kavrotest::FixtureDir().empty());
        gPluginHooks.LoadPictureFile = LoadPictureFile;
        state_ = VmOpen();
        ASSERT_NE(state_, nullptr);
        ASSERT_TRUE(PluginFolder::Copy(VL_KAVRO_MODULE, folder_.Path("ValloriumKavro.vlp")));
        ASSERT_TRUE(kavrotest::WriteWhole(folder_.Path("walker.ske"), kavrotest::Fixture("walker.ske")));
        // This needs ImageMagick's convert at exactly this path. The picture must lie beside
        // walker.ske under this name, because that is where the load looks for its texture.
        ASSERT_TRUE(kavrotest::Run("/usr/bin/convert -size 64x48 xc:'#336699' -type TrueColor '" +
                                   folder_.Path("skin.png") + "'"));
        testing::internal::CaptureStdout();
        ScanPlugins(folder_.ProgramPath().c_str(), nullptr);
        const std::string log = testing::internal::GetCapturedStdout();
        // The whole log is compared, so a second module in the folder or a warning while loading
        // would also fail here.
        ASSERT_EQ(log, "Loading plugin ValloriumKavro.vlp...done\n");
        ASSERT_EQ(SetupLoadedPlugins(state_), 0);
        walker_ = folder_.Path("walker.ske");
    }
    void TearDown() override
    {
        // Releasing the plug-in libraries takes the state, so it has to come before VmClose.
        FreePluginLibraries(state_);
        VmClose(state_);
        FreePlugins();
        FreeObjectRegistry();
    }
    // vudezado.<command>(args): the error code; the results as texts in
    // *out, the lines the plug-in printed in *printed.
    int32_t Call(const char *command, const std::vector<Arg> &args, std::vector<std::string> *out = nullptr,
                 std::string *printed = nullptr)
    {
        // The stack height before the call. Whatever the call leaves lies above it: with a base of
        // 0, two results are at 1 and 2.
        const int32_t base = VmGetTop(state_);
        VmPushString(state_, "vudezado");
        VmGetTable(state_, VM_GLOBALS_INDEX);
        // Script names are kept in lower case.
        std::string name = command;
        // The unsigned char parameter matters because tolower is undefined for negative char
        // values.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(tolower(c)); });
        VmPushString(state_, name.c_str());
        VmGetTable(state_, -2);
        // Drops the vudezado table from under the function, so that the function and its arguments
        // are all that lies above base when the call is made.
        VmRemove(state_, -2);
        for (const Arg &a : args) {
            if (a.isText)
                VmPushString(state_, a.text.c_str());
            else
                VmPushNumber(state_, a.number);
        }
        testing::internal::CaptureStdout();
        // The count of -1 keeps however many results the command returns, which GetPinAt needs for
        // its two.
        const int32_t e = VmPCall(state_, int32_t(args.size()), -1, 0);
        const std::string lines = testing::internal::GetCapturedStdout();
        if (printed != nullptr)
            *printed = lines;
        // After an error the value above base is an error and not a result, so out is left as it
        // was.
        for (int32_t i = base + 1; out != nullptr && e == 0 && i <= VmGetTop(state_); i++)
            out->push_back(Text(state_, i));
        // Drops results or the error value, so that the many calls of one test do not pile up on
        // the stack.
        VmSetTop(state_, base);
        return e;
    }
    // The one result of a command that must succeed.
    std::string One(const char *command, const std::vector<Arg> &args)
    {
        std::vector<std::string> out;
        EXPECT_EQ(Call(command, args, &out), 0) << command;
        // With a count other than one, the returned text, such as "results: 2", matches no
        // expected value and shows the count in the failure message.
        return out.size() == 1 ? out[0] : "results: " + std::to_string(out.size());
    }

    vlVmState *state_ = nullptr;
    PluginFolder folder_;
    std::string walker_;
};

// Checks the module from both sides: what the manager read from it, and what its exported symbols
// give when they are looked up directly.
TEST_F(Plugin, TheModuleDescribesItselfAndListsItsEntryPoints)
{
    ASSERT_NE(gPluginList, nullptr);
    const vlPluginInfo *info = GetPluginInfo(gPluginList->handle);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->fields.name, "Kavro Tavlin");
    EXPECT_STREQ(info->fields.moduleName, "ValloriumKavro");
    EXPECT_STREQ(info->fields.description, "Enables Vallorium to use Kavro ske animations");
    EXPECT_STREQ(info->fields.date, "04.06.13");
    EXPECT_EQ(info->fields.capabilities, vlPluginWord(PLUGINCAPS_LIBRARY));
    EXPECT_EQ(info->fields.version, 1u);
    EXPECT_EQ(info->fields.requiredVersion, 5u);
    EXPECT_EQ(info->fields.requiredRevision, 0u);
    EXPECT_EQ(info->fields.settings, nullptr);

    // RTLD_NOLOAD gives a handle only if the module is already in memory, so this reaches the copy
    // the manager loaded. It also adds a reference, which the dlclose below gives back without
    // unloading the manager's copy.
    void *module = dlopen(folder_.Path("ValloriumKavro.vlp").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    const vlPluginHeader *header = static_cast<const vlPluginHeader *>(dlsym(module, "gKavroPluginHeader"));
    ASSERT_NE(header, nullptr);
    // Exactly 8 bytes are compared, so the magic does not have to end in a zero byte.
    EXPECT_EQ(std::string(header->magic, 8), "VALORIUM");
    EXPECT_EQ(header->version, 1u);
    const char *names[] = {"InitPlugin",   "ClosePlugin", "GetBaseTable", "GetCommands",
                           "GetConstants", "InitLibrary", "FreeLibrary"};
    // The entry table, the lookup function and the dynamic symbol must all agree on each entry
    // point.
    for (size_t i = 0; i < 7; i++) {
        EXPECT_STREQ(header->entries[i].name, names[i]);
        EXPECT_EQ(header->lookup(names[i]), header->entries[i].function) << names[i];
        EXPECT_EQ(reinterpret_cast<void *>(header->entries[i].function), dlsym(module, names[i])) << names[i];
    }
    // An entry without a name ends the table after the seven. The lookup is case-sensitive, so the
    // lower-case spelling below finds nothing.
    EXPECT_EQ(header->entries[7].name, nullptr);
    EXPECT_EQ(header->lookup("initplugin"), nullptr);
    EXPECT_EQ(header->lookup("Nothing"), nullptr);
    const auto commands = reinterpret_cast<const vlPluginCommand *(*)()>(dlsym(module, "GetCommands"))();
    int count = 0;
    while (commands[count].name != nullptr)
        count++;
    EXPECT_EQ(count, 17);
    const auto constants = reinterpret_cast<const vlPluginConstant *(*)()>(dlsym(module, "GetConstants"))();
    // The list of constants is empty: its first entry is already the end mark.
    EXPECT_EQ(constants[0].name, nullptr);
    // A NULL host still gets the information words.
    vlPluginFields fields = {};
    const auto init = reinterpret_cast<int32_t (*)(vlPluginFields *, const vlPluginBase *, const char *)>(
        dlsym(module, "InitPlugin"));
    EXPECT_EQ(init(&fields, nullptr, nullptr), 1);
    // The fields were zeroed before the call, so the name can only have come from InitPlugin.
    EXPECT_STREQ(fields.name, "Kavro Tavlin");
    dlclose(module);

    // Everything else comes from the player's tables: no allocator, file
    // or printf function of the C library is bound by name.
    FILE *nm = popen(("nm -D --undefined-only '" + folder_.Path("ValloriumKavro.vlp") + "'").c_str(), "r");
    ASSERT_NE(nm, nullptr);
    char line[256];
    std::string undefined;
    // A line longer than the buffer arrives in pieces, which are joined again here.
    while (fgets(line, sizeof line, nm) != nullptr)
        undefined += line;
    pclose(nm);
    // The leading space and the @ before the symbol version enclose the whole name, so " puts@"
    // does not match fputs. _Znwm and _ZdlPv are the mangled operator new and operator delete.
    for (const char *name : {" malloc", " free", " realloc", " calloc", " _Znwm", " _ZdlPv", " fopen", " fread",
                             " printf", " vprintf", " fprintf", " puts", " snprintf"})
        EXPECT_EQ(undefined.find(std::string(name) + "@"), std::string::npos) << name << "\n" << undefined;
}

// Plays one animation, id 1, from loading to drawing. The steps build on each other: the current
// animation, key and transform set by one call are what the later ones see.
TEST_F(Plugin, AScriptLoadsPlaysAndAsksAboutAnAnimation)
{
    std::vector<std::string> out;
    std::string printed;
    ASSERT_EQ(Call("LoadTavlin", {walker_}, &out, &printed), 0);
    EXPECT_EQ(out, std::vector<std::string>{"1"});
    EXPECT_EQ(printed, "Loading " + walker_ +
                           "\r\nProcessing V2_TEXTURES\r\nProcessing V2_ANIMS\r\nProcessing V2_SKINS\r\n"
                           "Processing V2_NAMES\r\nProcessing V2_EVENTS\r\nProcessing V2_AABBS\r\n"
                           "Processing V2_END\r\nLoading texture " +
                           folder_.Path("skin.png") +
                           " ... SUCCESS\r\nCleaning up\r\nAssigning to kavro ID 1\r\nDone\r\n");
    EXPECT_EQ(One("GetNumAnims", {1}), "2");
    EXPECT_EQ(One("GetAnimName", {1, 2}), "\"Wave\"");
    // Animations are numbered from 1, so 0 and 3 lie just outside the two that exist.
    EXPECT_EQ(One("GetAnimName", {1, 0}), "nil");
    EXPECT_EQ(One("GetAnimName", {1, 3}), "nil");
    EXPECT_EQ(One("GetNumKeys", {1}), "4");
    EXPECT_EQ(One("SetAnim", {1, "run"}), "0");
    // The name is matched without regard to case, as WAVE finds Wave. The number of keys then
    // follows the current animation, going from 4 to 2.
    EXPECT_EQ(One("SetAnim", {1, "WAVE"}), "1");
    EXPECT_EQ(One("GetNumKeys", {1}), "2");
    EXPECT_EQ(One("ChangeAnim", {1, "walk", 0.5}), "1");
    // ChangeAnim answers 1 even for run, which SetAnim refused above, so its result does not tell
    // whether the animation exists.
    EXPECT_EQ(One("ChangeAnim", {1, "run", 0.5}), "1");
    EXPECT_EQ(One("SetAnim", {1, "walk"}), "1");
    EXPECT_EQ(One("SetHotSpot", {1, "leg"}), "0");
    EXPECT_EQ(One("SetHotSpot", {1, "root"}), "1");
    EXPECT_EQ(One("SetPos", {1, 100, 50}), "1");
    EXPECT_EQ(One("SetTransform", {1, 90, 1, 1}), "1");
    EXPECT_EQ(One("SetKey", {1, 1}), "1");
    // Keyframes 1 and 2 entered: events of the newest first.
    EXPECT_EQ(One("UpdateAnim", {1, 0.25}), "1");
    // A live id without new events gives an empty table, while an id that is not live gives nil,
    // as checked further down.
    EXPECT_EQ(One("GetEvents", {1}), "{}");
    EXPECT_EQ(One("UpdateAnim", {1, 0.75}), "1");
    // The second event has no name and so no name field. Variables keep their own numbers instead
    // of being packed, so 3.25 stays under 3.
    EXPECT_EQ(One("GetEvents", {1}),
              "{1={name=\"land\" vars={1=42}} 2={vars={3=3.25}} "
              "3={name=\"step\" vars={1=1.5 2=7}}}");
    // Call appends to out, so earlier texts must be cleared before the results are counted.
    out.clear();
    ASSERT_EQ(Call("GetPinAt", {1, "body"}, &out), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], "0");
    out.clear();
    ASSERT_EQ(Call("GetPinAt", {1, "leg"}, &out), 0);
    // A pin that is not found still gives two results, both nil, so a script can always assign two
    // variables.
    EXPECT_EQ(out, (std::vector<std::string>{"nil", "nil"}));
    // No brush library in this program: no brush can be locked, and
    // drawing draws nothing.
    EXPECT_EQ(One("BeginBrush", {1}), "0");
    // The 1 says that the id is live, not that something was drawn.
    EXPECT_EQ(One("RenderAnim", {1}), "1");
    EXPECT_EQ(One("EndBrush", {}), "0");
    // Ids that are not live.
    for (const char *command : {"GetNumAnims", "GetNumKeys", "RenderAnim", "FreeTavlin"})
        EXPECT_EQ(One(command, {9}), "0") << command;
    EXPECT_EQ(One("UpdateAnim", {9, 0.5}), "0");
    EXPECT_EQ(One("GetEvents", {9}), "nil");
    EXPECT_EQ(One("SetKey", {0, 1}), "0");
    EXPECT_EQ(One("GetAnimName", {2, 1}), "nil");
    // Wrong arguments raise the player's argument error.
    EXPECT_NE(Call("LoadTavlin", {}), 0);
    EXPECT_NE(Call("SetPos", {1, "x", 2}), 0);
}

// Follows the numbers through frees and loads. Freed ids work as a stack, and new numbers are made
// only when it is empty.
TEST_F(Plugin, IdsAreReusedLastFreedFirst)
{
    EXPECT_EQ(One("LoadTavlin", {walker_}), "1");
    EXPECT_EQ(One("LoadTavlin", {walker_}), "2");
    EXPECT_EQ(One("FreeTavlin", {1}), "1");
    // The second free must not keep the number again. If 1 were kept twice, the last of the three
    // loads further down would get 1 instead of 3.
    EXPECT_EQ(One("FreeTavlin", {1}), "0");
    EXPECT_EQ(One("GetNumAnims", {1}), "0");
    // The record stays shared by id 2, which still plays.
    EXPECT_EQ(One("UpdateAnim", {2, 0.5}), "1");
    EXPECT_EQ(One("GetNumAnims", {2}), "2");
    EXPECT_EQ(One("LoadTavlin", {walker_}), "1");
    EXPECT_EQ(One("FreeTavlin", {1}), "1");
    EXPECT_EQ(One("FreeTavlin", {2}), "1");
    // The ids were freed in the order 1, 2, so the loads take 2, then 1. No freed number is left
    // after that, and the third load gets the new number 3.
    EXPECT_EQ(One("LoadTavlin", {walker_}), "2");
    EXPECT_EQ(One("LoadTavlin", {walker_}), "1");
    EXPECT_EQ(One("LoadTavlin", {walker_}), "3");
    // A file that does not load gives 0 and its line.
    std::vector<std::string> out;
    std::string printed;
    // A file that cannot be loaded raises no script error, unlike a wrong argument: the call
    // itself succeeds and the failure shows in its result.
    ASSERT_EQ(Call("LoadTavlin", {folder_.Path("none.ske")}, &out, &printed), 0);
    EXPECT_EQ(out, std::vector<std::string>{"0"});
    EXPECT_EQ(printed, "Loading " + folder_.Path("none.ske") + "\r\nFailed loading " + folder_.Path("none.ske") +
                           "\r\nDone\r\n");
    // A name with a zero byte inside names no file.
    EXPECT_EQ(One("LoadTavlin", {std::string(walker_ + '\0' + "x", walker_.size() + 2)}), "0");
}

}  // namespace
