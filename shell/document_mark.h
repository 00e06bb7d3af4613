#pragma once
// For a web view that learns of each new top-level document from the document itself. A script
// that runs before any other in every new document gives the top-level one a mark of its own
// (a random identifier that no later script can change) and announces it over the
// posted-message channel with the web view's secret, again whenever the document comes back
// from the back/forward cache; scripts meant for one document are wrapped so that they run only
// where that document's mark is found. A script that reaches a newer document before its
// announcement does therefore finds another mark and does nothing. The page's calls carry the
// mark too, so that each is bound to the document that made it, whichever of the call and the
// announcement reaches the host first.

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace lumerik::shell {

// A new secret for a web view, from the system's random source.
std::expected<std::string, std::string> new_document_key();

// The script that marks and announces each new top-level document. `key` is the web view's
// secret as new_document_key makes it; the script keeps no reference to it, so no page
// code can read it.
std::string document_mark_script(std::string_view key);

struct Announcement {
  std::string mark;
  bool restored = false;  // back from the back/forward cache, rather than new
  friend bool operator==(const Announcement&, const Announcement&) = default;
};

// What `message` announces, when it is an announcement made with `key`.
std::optional<Announcement> announced_document(std::string_view message, std::string_view key);

// Whether `mark` has the form of a document's mark.
bool is_document_mark(std::string_view mark);

// The marks of one web view's top-level documents: which one is current, and which have been
// seen. A backend that numbers documents by their marks asks it what a call or an announcement
// means. Not thread-safe.
class DocumentMarks {
 public:
  enum class Call {
    current,  // the call's document is the current one
    begins,   // a document not seen before, which is now current: its call came first
    gone,     // the call's document has been replaced
  };
  Call call(const std::string& mark);
  // True when the announcement begins a new current document: one not seen before, or one
  // that is back from the back/forward cache. A first announcement of a document that a call
  // has already begun, and that has been replaced since, begins nothing.
  bool announce(const Announcement& announcement);
  // A document without a mark (one that made no announcement) is now current.
  void unmarked();
  const std::optional<std::string>& current() const { return current_; }

 private:
  std::optional<std::string> current_;
  std::set<std::string> seen_;
};

// `script`, made to run only in the top-level document of mark `mark`; without a mark, only
// in a document that carries none (what comes before the first announcement).
std::string script_for_document(const std::optional<std::string>& mark, std::string_view script);

}  // namespace lumerik::shell
