// How the product obtains memory, and what happens when there is none.
//
// Memory is obtained in one way: from the heap, by the standard allocator (the containers,
// std::make_unique) and by the blocks below, which come from the same heap through the C
// library. A request that the heap cannot meet throws std::bad_alloc, wherever it is made: the
// standard allocator's and a block's alike. Nothing between a request and the program's entry
// catches it (except where an optional extra, the stronger encoder's work for --best and
// --repack, gives it up and keeps what it had): the run unwinds, and every owner on the way does its part as it goes,
// as on any other way out: the clean-up list deletes the run's temporary files, the working copy
// its file, which was never committed, and every File closes. The entry (cli/main.cpp) then says
// "Out of memory." on standard output and ends the run with status 1; the image is as it was.
// So no procedure checks for a failed allocation, and none can forget to.
//
// One block is asked for otherwise: the block coder's item buffer, which works with less, asks
// with `try_allocate_unfilled` and takes a smaller one, until even the least it can use cannot
// be had; it then throws std::bad_alloc like any other request.
//
// A block is zero-filled unless its user asks for one that is not. Pages the system hands out
// are zero already and are not written, so a large block costs only what its user touches of it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// What a run that ran out of memory says, on standard output, before it ends with status 1.
inline constexpr const char kOutOfMemory[] = "Out of memory.";

// Has the system back every page of a block of `bytes` at `block` with
// memory now, in one call, instead of one page fault at a time as its user first writes each
// page: on a virtual machine a fault can cost as much as ten thousand instructions. For the
// large blocks of a run, which their users write nearly whole. The contents do not change
// (a page not yet had reads 0, as before). Where the system cannot do it, the pages come on
// first use as before.
void back_with_memory(void* block, std::size_t bytes);

// Has the allocator keep the memory a run frees for the run's later blocks, to go back to the
// system with the process when it ends, instead of giving it back in pieces as blocks are freed
// (on this system a call and a flush of the address translations each, which the end of the
// process does once for everything). Called once, at the start of the process.
void keep_freed_memory();

// Blocks from this size up are backed at once by allocate_zeroed, try_allocate_unfilled and
// UnfilledAllocator.
inline constexpr std::size_t kBackedBlockSize = 16384;

// Gives a block back to the system.
struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
};

// A block of entries of T, owned; empty when it could not be had.
template <typename T>
using Block = std::unique_ptr<T[], FreeBlock>;

// `count` zero-filled entries of T whose pages come with memory only as their user first touches
// them, for a block whose user may touch little of it and has it backed (back_with_memory) once
// it knows that it will use most of it. Throws std::bad_alloc when the memory cannot be had.
template <typename T>
Block<T> allocate_zeroed_on_use(std::size_t count) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                  "a block holds plain values");
    Block<T> block(static_cast<T*>(std::calloc(count, sizeof(T))));
    if (!block && count != 0) throw std::bad_alloc();
    return block;
}

// `count` zero-filled entries of T. Throws std::bad_alloc when the memory cannot be had.
template <typename T>
Block<T> allocate_zeroed(std::size_t count) {
    Block<T> block = allocate_zeroed_on_use<T>(count);
    if (count * sizeof(T) >= kBackedBlockSize) back_with_memory(block.get(), count * sizeof(T));
    return block;
}

// `count` entries of T left as they come, for a user that writes each entry before reading it
// and can do with a smaller block: an empty block when the memory cannot be had.
template <typename T>
Block<T> try_allocate_unfilled(std::size_t count) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                  "a block holds plain values");
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return Block<T>();
    Block<T> block(static_cast<T*>(std::malloc(count * sizeof(T))));
    if (count * sizeof(T) >= kBackedBlockSize) back_with_memory(block.get(), count * sizeof(T));
    return block;
}

// An allocator for a vector of plain values whose user writes every entry before reading it:
// growing the vector leaves the new entries as they come instead of filling them. Entries given
// a value (assign, insert, a copy) get it as usual.
template <typename T>
struct UnfilledAllocator : std::allocator<T> {
    static_assert(std::is_trivially_default_constructible_v<T>, "only plain values may be left unfilled");
    template <typename U>
    struct rebind {
        using other = UnfilledAllocator<U>;
    };
    UnfilledAllocator() = default;
    template <typename U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) {
        T* block = std::allocator<T>::allocate(count);
        if (count * sizeof(T) >= kBackedBlockSize) back_with_memory(block, count * sizeof(T));
        return block;
    }
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
