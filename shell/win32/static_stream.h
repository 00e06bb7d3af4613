#pragma once
// A read-only IStream over bytes that live as long as the program (the user interface carried
// in the executable): the web view reads an answer's body from it without the body being copied
// into a stream of its own first, as SHCreateMemStream would.

#include <string_view>

#include "shell/win32/com.h"

namespace lumerik::shell::win32 {

// A new stream positioned at the start of `bytes`, which must outlive it; empty when out of
// resources. The stream is agile: read it from any thread or apartment. Writes and size changes
// are refused.
ComPtr<IStream> static_stream(std::string_view bytes);

}  // namespace lumerik::shell::win32
