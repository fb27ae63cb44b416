#include "plumewise/foundation/platform/huge_pages.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace plumewise::foundation::platform {

namespace {

constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
// Sixteen MiB a step: a command's work fits in one, and room never touched costs no memory.
constexpr int kHeapStep = 16 * 1024 * 1024;
// Below the size the C library maps on its own, so that these blocks come from the main heap.
constexpr std::size_t kHeapBlock = 64 * 1024;

// Takes the main heap's next step now, before the helpers start, and advises it: the step
// is one brk, and only pages already touched keep their small pages.
void advise_main_heap_step() {
    const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    std::array<void*, 4> blocks{};
    for (void*& block : blocks) {
        block = std::malloc(kHeapBlock);
        if (reinterpret_cast<std::uintptr_t>(::sbrk(0)) != before) break;
    }
    for (void* block : blocks) std::free(block);
    const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (after > before) prefer_huge_pages(reinterpret_cast<const void*>(before), after - before);
}

}  // namespace

void prefer_huge_pages(const void* start, std::size_t size) {
    const auto first = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t begin = (first + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (first + size) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void share_one_large_heap() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Each thread keeps a cache of small blocks of its own, so that sharing seldom waits.
        ::mallopt(M_ARENA_MAX, 1);
        ::mallopt(M_TOP_PAD, kHeapStep);
        advise_main_heap_step();
    });
}

}  // namespace plumewise::foundation::platform
