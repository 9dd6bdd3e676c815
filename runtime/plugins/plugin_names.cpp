/*
 * Decides by name alone whether a file is a plug-in, is to be skipped or meets a requirement.
 * Every test comes down to one case-folding comparison of two counted texts, with the extension
 * split off first where a name may leave it out. The functions keep no state and allocate nothing,
 * so they can be called in any order.
 */
#include "runtime/plugins/plugin_names.h"

#include <cstring>

#include "base/latin1.h"

namespace {

const char kExtension[] = ".vlp";
// sizeof counts the closing NUL as well, hence the minus one: 5 - 1 = 4.
constexpr size_t kExtensionLength = sizeof kExtension - 1;

// The first `na` characters of a against the first `nb` of b.
bool EqualNoCase(const char *a, size_t na, const char *b, size_t nb)
{
    // Unequal lengths end here, so the loop below stays inside both texts.
    if (na != nb)
        return false;
    // The casts to unsigned char keep bytes from 0x80 up from becoming negative indexes.
    for (size_t i = 0; i < na; i++)
        if (gLatin1UpperMap[static_cast<unsigned char>(a[i])] != gLatin1UpperMap[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

bool EndsWithExtension(const char *name, size_t length)
{
    // The length test must come first: for a shorter name the pointer would start before the text.
    return length >= kExtensionLength &&
           EqualNoCase(name + length - kExtensionLength, kExtensionLength, kExtension, kExtensionLength);
}

}  // namespace

int32_t HasPluginExtension(const char *name)
{
    return name != nullptr && EndsWithExtension(name, std::strlen(name));
}

size_t PluginStemLength(const char *name)
{
    size_t length = std::strlen(name);
    return EndsWithExtension(name, length) ? length - kExtensionLength : length;
}

int32_t SkipListNames(const char *skipList, const char *fileName)
{
    if (skipList == nullptr || fileName == nullptr)
        return 0;
    const size_t fileLength = std::strlen(fileName);
    // Steps over each NUL to the next name; without the empty last entry the loop would run past
    // the list.
    for (const char *entry = skipList; *entry != '\0'; entry += std::strlen(entry) + 1) {
        if (entry[0] == '*')
            return 1;
        const size_t length = std::strlen(entry);
        if (EndsWithExtension(entry, length)) {
            // An entry "foo" reaches the other branch and matches "FOO.vlp", as 7 == 3 + 4.
            if (EqualNoCase(entry, length, fileName, fileLength))
                return 1;
        } else if (fileLength == length + kExtensionLength && EqualNoCase(entry, length, fileName, length) &&
                   EqualNoCase(fileName + length, kExtensionLength, kExtension, kExtensionLength)) {
            return 1;
        }
    }
    return 0;
}

int32_t RequirementNamesFile(const char *required, const char *fileName)
{
    if (required == nullptr || fileName == nullptr)
        return 0;
    const size_t fileLength = std::strlen(fileName);
    // Keeps the unsigned subtraction below from wrapping around.
    if (fileLength < kExtensionLength)
        return 0;
    return EqualNoCase(required, PluginStemLength(required), fileName, fileLength - kExtensionLength);
}

int32_t RequirementNamesModule(const char *required, const char *moduleName)
{
    if (required == nullptr || moduleName == nullptr)
        return 0;
    return EqualNoCase(required, PluginStemLength(required), moduleName, std::strlen(moduleName));
}
