#pragma once
// Writers for the JSON texts that the bridge sends back to pages: strings (file contents, paths,
// messages) and byte arrays (whole files, one integer per byte), both possibly tens of MB.

#include <string>
#include <string_view>

namespace lumerik::bridge {

// Appends `bytes` as a JSON array of decimal integers: "[]" for none, "[0,17,255]" otherwise,
// without spaces.
void append_json_byte_array(std::string& out, std::string_view bytes);
std::string json_byte_array(std::string_view bytes);

// Appends `text` (UTF-8) as a JSON string. Only the quotation mark and the backslash are
// escaped with a backslash; U+0008, U+0009, U+000A, U+000C and U+000D are written \b \t \n \f
// \r, the other characters below U+0020 as \u00xx with lowercase hexadecimal digits; every
// other byte (U+007F and all of non-ASCII included) is copied as it is.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

}  // namespace lumerik::bridge
