#pragma once
// The bodies of JSON strings (the bytes between the quotes), as the body validator checks them
// and as the commands read them back: large texts from the page (a whole file's content) pass
// through here, so both are done in blocks of bytes rather than byte by byte.

#include <cstddef>

namespace lumerik::bridge::json_string {

// `p` is just after a string's opening quote; the document continues up to `end` (the scan
// may look at bytes after the string, up to `end`, without judging them). Returns the position
// of the closing quote when the body is valid: well-formed UTF-8, no control characters, every
// escape one of \" \\ \/ \b \f \n \r \t \uXXXX, a high surrogate escape always followed by a
// low one and a low one never alone. nullptr otherwise. `escaped` tells whether the body holds
// any escape.
const char* scan(const char* p, const char* end, bool& escaped);

// The ways scan() can look at many bytes at once: none (16-byte skips of plain bytes, then
// byte by byte), SSSE3 or AVX2 instructions; scan() takes the best that the processor has.
// Each gives the same results.
enum class Blocks { none, ssse3, avx2 };
Blocks best_blocks();
// scan() with a given way, which the processor must have (for tests).
const char* scan(const char* p, const char* end, bool& escaped, Blocks blocks);

// Turns the body of a valid string (as scan() accepted it) into its bytes, escapes resolved,
// a piece at a time: resolves from `p` onwards into [out, out_end) and returns where it
// stopped in the body (`end` when done), with `out` advanced past what it wrote. It stops
// early only when the next byte or escape does not fit in the room left (never with 4 bytes
// or more), and may write scratch bytes anywhere in [out, out_end). Every escape is at least
// as long as the bytes it stands for: room for end - p bytes always suffices. `doc_end` is the
// end of the document that holds the string: reads may go that far.
const char* unescape(const char* p, const char* end, const char* doc_end, char*& out,
                     char* out_end);

}  // namespace lumerik::bridge::json_string
