/*
 * Grows a string's capacity and, for freshly allocated room of at least huge_page_size, asks for
 * huge pages over its unwritten tail.
 */
#include "shell/large_buffer.h"

namespace lumerik::shell {

void reserve_large(std::string& buffer, std::size_t capacity) {
  const std::size_t before = buffer.capacity();
  buffer.reserve(capacity);
  if (buffer.capacity() == before || buffer.capacity() < huge_page_size) return;
  prefer_huge_pages(buffer.data() + buffer.size(), buffer.capacity() - buffer.size());
}

}  // namespace lumerik::shell
