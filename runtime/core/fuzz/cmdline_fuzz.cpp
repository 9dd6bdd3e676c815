// Fuzzes the command-line tokeniser and the ".ini" parser, then applies the
// collected options. The first byte picks the reader: 0 the configuration
// text, 1 a joined command line, 2 process arguments (one a line).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/cmdline.h"
#include "runtime/core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // The remainder gives each first byte a valid reader, so 5 picks the process arguments just as
    // 2 does.
    int mode = data[0] % 3;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    vlOptionValues *values = new vlOptionValues;
    ClearOptionValues(values);
    vlRunSettings *settings = new vlRunSettings{};
    vlDisplaySettings display;
    SetDisplaySettingDefaults(&display);
    SetRunSettingDefaults(settings);
    ResetStartupOptions();
    char script[1024] = "";
    int32_t hasScript = 0;
    vlErrorCode e = 0;
    if (mode == 0) {
        e = ParseConfigurationText(text.data(), text.size(), values, settings);
    } else if (mode == 1) {
        e = TokenizeCommandLine(text.c_str(), values, settings, script, &hasScript);
    } else {
        std::vector<std::string> args = {"ValloriumPlayer"};
        size_t start = 0;
        for (size_t i = 0; i <= text.size(); i++) {
            // The end of the text closes a line too, so the last argument needs no newline: "a\n"
            // gives "a" and an empty argument, and an empty text gives one empty argument.
            if (i == text.size() || text[i] == '\n') {
                args.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
        std::vector<char *> argv;
        // Pointers are taken only once `args` is complete, because a push_back that reallocates
        // would leave earlier ones dangling.
        for (std::string &a : args) argv.push_back(&a[0]);
        char line[VL_COMMAND_LINE_SIZE];
        e = JoinArguments(int(argv.size()), argv.data(), line, sizeof line);
        if (!e) e = TokenizeCommandLine(line, values, settings, script, &hasScript);
    }
    // Options are applied only after a successful parse, but the frees below run either way, so a
    // refused input leaves nothing for the next run.
    if (!e) ApplyOptions(values, settings, &display, nullptr);
    FreeOptionValues(values);
    FreeUserArguments(settings);
    FreeStartupOptions();
    delete values;
    delete settings;
    return 0;
}
