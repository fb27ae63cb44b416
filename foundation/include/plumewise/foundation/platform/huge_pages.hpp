#pragma once

#include <cstddef>

namespace plumewise::foundation::platform {

/// Asks the kernel to back the whole huge pages inside [start, start + size) with huge pages, so
/// that filling them takes one page fault each instead of one every 4 KiB. Only a hint.
void prefer_huge_pages(const void* start, std::size_t size);

/// Makes every thread allocate from the main malloc heap, which grows in steps of many MiB rather
/// than a page at a time, its next step backed by huge pages. A heap of each thread's own would
/// take an mprotect and a page fault for every 4 KiB it grows, and its first pages cannot be
/// advised. Call before starting the threads that should share it; later calls do nothing.
void share_one_large_heap();

}  // namespace plumewise::foundation::platform
