// Memory on this system: backing a block with pages at once, and keeping what a run frees.
#include "platform/memory.h"

#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>

void keep_freed_memory() {
    // A free space at the top of the heap is given back only beyond this size: never, in a run.
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

#else

void keep_freed_memory() {}

#endif

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

// Linux 5.14 and later; older systems refuse the advice and the pages come on first use.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void back_with_memory(void* block, std::size_t bytes) {
    if (block == nullptr) return;
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (page_size <= 0) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(page_size);
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    // Every page that holds a byte of the block, the first and last ones too: they are mapped,
    // as the block is, and the allocator writes its own records beside the block on them.
    const std::uintptr_t first = begin & ~(page - 1);
    const std::uintptr_t end = (begin + bytes + page - 1) & ~(page - 1);
    if (bytes > 0) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

#else

void back_with_memory(void*, std::size_t) {}

#endif
