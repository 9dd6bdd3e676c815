#include "base/path_strings.h"

#include <cstring>

int32_t IsVirtualName(const char *name)
{
    return std::strncmp(name, ":::chunk", 8) == 0 ? 1 : 0;
}

const char *GetFilePart(const char *path)
{
    static thread_local char part[256];
    if (IsVirtualName(path)) {
        const char *star = std::strchr(path, '*');
        if (star == nullptr) {
            part[0] = '\0';
            return part;
        }
        const char *slash = std::strchr(star + 1, '/');
        size_t length = slash != nullptr ? static_cast<size_t>(slash - star - 1) : std::strlen(star + 1);
        if (length > sizeof part - 1)
            length = sizeof part - 1;
        std::memcpy(part, star + 1, length);
        part[length] = '\0';
        return part;
    }
    if (std::strlen(path) < 2)
        return path;
    const char *slash = std::strrchr(path, '/');
    const char *backslash = std::strrchr(path, '\\');
    if (backslash != nullptr && (slash == nullptr || backslash > slash))
        slash = backslash;
    if (slash != nullptr)
        return slash + 1;
    const char *colon = std::strchr(path, ':');
    if (colon != nullptr)
        return colon + 1;
    return path;
}

char *FindPathEnd(char *path)
{
    char *start = path;
    while (*start == '/')
        start++;
    char *slash = nullptr;
    char *colon = nullptr;
    for (char *p = start; *p != '\0'; p++) {
        if (*p == '/' || *p == '\\')
            slash = p;
        else if (*p == ':')
            colon = p;
    }
    if (slash != nullptr && (colon == nullptr || slash > colon))
        return slash;
    if (colon != nullptr)
        return colon + 1;
    return start;
}

int32_t AppendPathPart(char *path, const char *part, int32_t size)
{
    size_t length = std::strlen(path);
    size_t partLength = std::strlen(part);
    bool slash = length > 0 && path[length - 1] != '/' && path[length - 1] != '\\';
    if (size <= 0 || length + (slash ? 1 : 0) + partLength + 1 > static_cast<size_t>(size))
        return 0;
    if (slash)
        path[length++] = '/';
    std::memcpy(path + length, part, partLength + 1);
    return 1;
}
