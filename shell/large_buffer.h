#pragma once
// Room for the host's large buffers: whole files read or saved, replies, request bodies.
//
// Such a buffer is written front to back right after it is made, so much of its cost is the
// system handing out fresh memory, a page fault for every 4 KiB page on first touch. Where the
// system offers transparent huge pages (Linux, unless they are switched off), the room of a
// large buffer is asked for in huge pages instead: one fault per 2 MiB. Windows grants large
// pages only to accounts holding a privilege, so there buffers keep ordinary pages.

#include <cstddef>
#include <string>

namespace lumerik::shell {

// The size of a huge page, and the smallest buffer worth asking them for.
inline constexpr std::size_t huge_page_size = std::size_t{2} << 20;

// As buffer.reserve(capacity). When that makes room of at least huge_page_size bytes, the room
// beyond the buffer's content is asked for in huge pages before anything is written to it.
void reserve_large(std::string& buffer, std::size_t capacity);

// Asks the system to back the huge pages that lie wholly inside [begin, begin + size) with huge
// pages when they are first touched. Nothing outside the range is affected, nor are the
// contents; does nothing where the system has no such pages.
void prefer_huge_pages(void* begin, std::size_t size);

}  // namespace lumerik::shell
