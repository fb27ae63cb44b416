#pragma once

#include <cstddef>

namespace plumewise::foundation::platform {

/// Asks the kernel to back the whole huge pages inside [start, start + size) with huge pages, so
/// that filling them takes one page fault each instead of one every 4 KiB. Only a hint.
void prefer_huge_pages(const void* start, std::size_t size);

/// Makes every malloc heap grow in steps of many MiB rather than a page at a time (an mprotect or
/// a brk, and a page fault, each), and backs the main heap's next step with huge pages at once.
/// Call before starting the threads that should gain from it; later calls do nothing.
void grow_heaps_in_large_steps();

}  // namespace plumewise::foundation::platform
