#include "runtime/core/applet_temp_files.h"

#include <cstring>

#include "platform/linux/memory.h"
#include "platform/linux/path_lock.h"

namespace {

struct vlTempFileNode {
    vlTempFileNode *next;
    char *name;
};

vlTempFileNode *sTempFiles = nullptr;

}  // namespace

vlErrorCode AddTemporaryFile(const char *name)
{
    size_t length = std::strlen(name);
    if (length >= 0x7FFFFFFF)
        return ERR_MEM;
    auto *node = static_cast<vlTempFileNode *>(AllocMemory(sizeof(vlTempFileNode), 1));
    char *copy = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 1), 0));
    if (node == nullptr || copy == nullptr) {
        FreeMemory(node);
        FreeMemory(copy);
        return ERR_MEM;
    }
    std::memcpy(copy, name, length + 1);
    node->name = copy;
    vlTempFileNode **tail = &sTempFiles;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
    return 0;
}

void DeleteTemporaryFiles()
{
    vlTempFileNode *node = sTempFiles;
    sTempFiles = nullptr;
    while (node != nullptr) {
        vlTempFileNode *next = node->next;
        DeletePath(node->name);
        FreeMemory(node->name);
        FreeMemory(node);
        node = next;
    }
}

int TemporaryFileCount()
{
    int count = 0;
    for (vlTempFileNode *node = sTempFiles; node != nullptr; node = node->next)
        count++;
    return count;
}
