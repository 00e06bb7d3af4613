#pragma once
// For a web view that learns of each new top-level document from the document itself. A script
// that runs before any other in every new document gives the top-level one a mark of its own
// (a random identifier that no later script can change) and announces it over the
// posted-message channel with the web view's secret; scripts meant for one document are wrapped
// so that they run only where that document's mark is found. A script that reaches a newer
// document before its announcement does therefore finds another mark and does nothing.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lumerik::shell {

// A new secret for a web view, from the system's random source.
std::expected<std::string, std::string> new_document_key();

// The script that marks and announces each new top-level document. `key` is the web view's
// secret as new_document_key makes it; the script keeps no reference to it, so no page
// code can read it.
std::string document_mark_script(std::string_view key);

// The mark that `message` announces, when it is an announcement made with `key`.
std::optional<std::string> announced_document(std::string_view message, std::string_view key);

// `script`, made to run only in the top-level document of mark `mark`; without a mark, only
// in a document that carries none (what comes before the first announcement).
std::string script_for_document(const std::optional<std::string>& mark, std::string_view script);

}  // namespace lumerik::shell
