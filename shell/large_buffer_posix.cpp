#include <sys/mman.h>

#include <cstdint>

#include "shell/large_buffer.h"

namespace lumerik::shell {

void prefer_huge_pages(void* begin, std::size_t size) {
#ifdef MADV_HUGEPAGE
  // Only whole huge pages: the pages around them may belong to other allocations, and a
  // partial huge page could not be backed by one anyway.
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t start = (first + huge_page_size - 1) & ~(huge_page_size - 1);
  const std::uintptr_t end = (first + size) & ~(huge_page_size - 1);
  if (start >= end) return;
  // Fails only where the kernel has no transparent huge pages; the buffer works the same.
  ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)begin;
  (void)size;
#endif
}

}  // namespace lumerik::shell
