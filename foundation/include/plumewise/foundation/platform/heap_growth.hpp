#pragma once

// A fresh page of the heap costs a page fault at its first touch, which in a virtual machine is
// about ten times the cost of the page's zeroing; most of a command's faults are its heaps' first
// touches. Grown in large steps that the kernel may back with huge pages, a heap takes one fault
// for every 2 MiB instead of one for every 4 KiB.

namespace plumewise::foundation::platform {

/// Sets the C library's heaps to grow in large steps and advises the main heap for huge pages.
/// Call once, first thing in `main`, before any thread starts.
void grow_heaps_in_large_steps();

/// Advises the heap that the calling thread allocates from for huge pages, when that heap is new.
/// For threads that allocate much: each such heap then holds at least one huge page, and its
/// first one can take milliseconds to come (a virtual machine's memory the host has not yet
/// backed), which a thread on a command's critical path should not wait for.
void advise_thread_heap();

}  // namespace plumewise::foundation::platform
