/*
 * Decides from a file's first block whether its headers describe a mappable shared object. The
 * descriptor form reads that block and passes it to the memory form, which checks the identity
 * fields, then the place of the program header table, then each segment. Any failed check gives 0.
 */
#include "runtime/plugins/plugin_elf.h"

#include <elf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// `offset + size` lies inside `total`, without overflow.
bool Inside(uint64_t offset, uint64_t size, uint64_t total)
{
    // Subtracting avoids a sum that could wrap. With total 8, offset 10 fails the first test, so
    // total - offset is never negative.
    return offset <= total && size <= total - offset;
}

}  // namespace

int32_t IsLoadableElfImage(const uint8_t *head, size_t headSize, uint64_t fileSize)
{
    if (head == nullptr)
        return 0;
    if (headSize > VL_ELF_HEAD_SIZE)
        headSize = VL_ELF_HEAD_SIZE;
    if (headSize > fileSize || headSize < sizeof(Elf64_Ehdr))
        return 0;
    Elf64_Ehdr header;
    // Copied out because head need not be aligned for the struct.
    std::memcpy(&header, head, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_type != ET_DYN || header.e_machine != EM_X86_64 ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0)
        return 0;
    // Bounded by the bytes at hand, not the file size, since the loop reads the table from head.
    if (!Inside(header.e_phoff, uint64_t(header.e_phnum) * sizeof(Elf64_Phdr), headSize))
        return 0;
    bool loadable = false;
    for (uint32_t i = 0; i < header.e_phnum; i++) {
        Elf64_Phdr segment;
        std::memcpy(&segment, head + header.e_phoff + uint64_t(i) * sizeof segment, sizeof segment);
        if (segment.p_type == PT_NULL)
            continue;
        if (!Inside(segment.p_offset, segment.p_filesz, fileSize))
            return 0;
        // At least one PT_LOAD segment is required; otherwise there is nothing to map.
        loadable = loadable || segment.p_type == PT_LOAD;
    }
    return loadable ? 1 : 0;
}

int32_t IsLoadableElfDescriptor(int fd, uint64_t fileSize)
{
    uint8_t head[VL_ELF_HEAD_SIZE];
    ssize_t got;
    // A read interrupted by a signal is tried again; a short read is fine, as got becomes the head
    // size.
    do
        got = pread(fd, head, sizeof head, 0);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return 0;
    return IsLoadableElfImage(head, static_cast<size_t>(got), fileSize);
}
