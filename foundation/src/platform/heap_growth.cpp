#include "plumewise/foundation/platform/heap_growth.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define PLUMEWISE_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLUMEWISE_OWN_ALLOCATOR 1
#endif
#endif

namespace plumewise::foundation::platform {

#ifdef PLUMEWISE_OWN_ALLOCATOR

// The sanitizer's allocator keeps heaps of its own.
void grow_heaps_in_large_steps() {}
void advise_thread_heap() {}

#else

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// How much of a heap is made ready for huge pages at once.
constexpr std::size_t kHeapStep = std::size_t{16} << 20;
// Blocks up to this size come from the heaps, and a heap keeps up to twice as much free at its
// top: the most the C library's own thresholds adapt to, set at once, since they stop adapting
// when any is set (a block mapped on its own is faulted in afresh each time).
constexpr std::size_t kLargestHeapBlock = std::size_t{32} << 20;
constexpr std::size_t kKeptFreeTop = 2 * kLargestHeapBlock;
// The C library's default: more would make every later growth of the main heap that large, and
// such steps made a run that keeps hundreds of MB twice as slow.
constexpr std::size_t kGrowthPad = std::size_t{128} << 10;
// The C library's thread heaps are mappings of this size, aligned to it, with the heap's own
// bookkeeping at their start.
constexpr std::uintptr_t kThreadHeapSize = std::uintptr_t{64} << 20;
// A new thread heap hands out its first blocks within this much of its start.
constexpr std::uintptr_t kFreshHeapUse = std::uintptr_t{64} << 10;
// Room for a block's header and the next one's.
constexpr std::uintptr_t kHeaders = 64;

std::uintptr_t round_up(std::uintptr_t value, std::uintptr_t step) { return (value + step - 1) & ~(step - 1); }

// A block allocated for its effect on the heap, which the compiler must not leave out.
void* allocate(std::size_t size) {
    void* volatile block = std::malloc(size);
    return block;
}

// The address of the block a fresh heap hands out next.
std::uintptr_t next_block() {
    void* block = allocate(1);
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    std::free(block);
    return at;
}

// Advises the huge pages of [begin, end) and returns where the first of them starts.
std::uintptr_t advise_huge_pages(std::uintptr_t begin, std::uintptr_t end) {
    begin = round_up(begin, kHugePage);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    return begin;
}

// The kernel backs a 2 MiB range with a huge page only if nothing in it was touched before the
// advice, so the heap's blocks, which would start at `top` (its free top), are made to start at
// `huge_begin`: one block that is never freed covers the range between, in which only its header
// and the next block's are written.
void skip_to(std::uintptr_t top, std::uintptr_t huge_begin) {
    if (huge_begin <= top + kHeaders || huge_begin - top > kHugePage) return;
    allocate(huge_begin - top - kHeaders);
}

}  // namespace

void grow_heaps_in_large_steps() {
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestHeapBlock));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeTop));
    // A block larger than the heap's free top makes it grow now by a whole step, nearly all of
    // which stays untouched until it is advised.
    ::mallopt(M_TOP_PAD, static_cast<int>(kHeapStep));
    const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    std::free(allocate(::mallinfo2().keepcost + 4096));
    const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    ::mallopt(M_TOP_PAD, static_cast<int>(kGrowthPad));
    if (after > before) skip_to(after - ::mallinfo2().keepcost, advise_huge_pages(before, after));
}

void advise_thread_heap() {
    const std::uintptr_t next = next_block();
    const std::uintptr_t heap = next & ~(kThreadHeapSize - 1);
    if (next - heap > kFreshHeapUse) return;  // a heap another thread made and used
    const std::uintptr_t huge_begin = advise_huge_pages(heap, heap + kThreadHeapSize) + kHugePage;
    skip_to(next, huge_begin);
    // The heap is made accessible a step at once, as a huge page needs its whole range to be.
    // The step ends inside a huge page's range, so that the header written at its end lands
    // where a huge page cannot be taken.
    std::free(allocate(heap + kHeapStep - kHugePage / 2 - huge_begin));
}

#endif

}  // namespace plumewise::foundation::platform
