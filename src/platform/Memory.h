#pragma once
// Large pages for the heap. Loading a drawing allocates a few hundred thousand small
// objects over a hundred megabytes or more; faulting those in 4 KB pages costs more than
// parsing them on these machines. Where the kernel offers transparent huge pages on
// request ("madvise"), the heap is grown in large steps and each step is advised, so it
// faults in 2 MB pages.

#include <cstddef>

namespace draftwell {

/// At program start, before anything large is allocated: the heap grows in steps of
/// 256 MB of address space (touched pages only count as memory), is not trimmed back in
/// small pieces, and what it holds is advised for huge pages. Allocations up to 32 MB
/// stay on that heap. Does nothing where the kernel has no transparent huge pages.
void UseLargePages();

/// Advises what the heap has grown by since the last call (a system call only when it
/// has grown): for the progress reports of long loads.
void AdviseLargePages();

/// Advises a block of one's own (a whole file's bytes): the 2 MB pages inside it.
void AdviseLargePages(void* start, size_t bytes);

}  // namespace draftwell
