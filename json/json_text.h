#pragma once
// A JSON text received from a page, validated once and kept as text.
//
// Command arguments can be very large (a 64 MiB file saved as an array of integers), so the
// body is never turned into one JSON node per element: it is validated in one pass that also
// records where each top-level member of an object lies, and a member is parsed into a
// boost::json::value only when a command asks for it. Byte arrays are decoded straight from
// the text (bridge/routing/decode.h).
//
// The validator accepts exactly what Boost.JSON's reader accepts with parse_options() (strict
// JSON: no comments, no trailing commas, valid UTF-8, at most max_depth nested containers), so
// that value() never fails and a body is judged the same whichever way it is read.

#include <boost/json/parse_options.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumerik::bridge {

class JsonText {
 public:
  // The deepest nesting of arrays and objects that a body may have.
  static constexpr unsigned max_depth = 128;
  // The reader options that every JSON body of the bridge is judged and parsed with.
  static boost::json::parse_options parse_options();

  // Validates `text` as one JSON value (surrounding white space allowed). On failure the error
  // is the JSON reader's message for it. A text is accepted only when the validator and the
  // reader both accept it, so a text they judged differently is a parse error, not a crash.
  static std::expected<JsonText, std::string> parse(std::string text);
  // The empty object, as a JSON body without content stands for. A default-made JsonText is
  // the empty object too (so that requests and payloads can be default-made).
  static JsonText empty_object();
  JsonText();

  // The value's own text, without surrounding white space.
  std::string_view text() const { return {buffer_->data() + begin_, end_ - begin_}; }
  char first() const { return text().front(); }
  bool is_object() const { return first() == '{'; }

  // The text from the start of this value to the end of the whole document it is part of.
  // Readers that scan ahead in blocks may read that far; the value ends after text().size().
  std::string_view text_to_document_end() const {
    return {buffer_->data() + begin_, buffer_->size() - begin_};
  }

  // The value of a top-level member of an object, compared by the key's unescaped bytes; the
  // last of repeated keys wins, as with the JSON reader. Shares this text's buffer. A member
  // that is itself an object is indexed when it is taken, so member() works on it too.
  std::optional<JsonText> member(std::string_view key) const;

  // The unescaped bytes of a string value; nullopt for any other value.
  std::optional<std::string> string_value() const;

  // For an array taken with member(): the commas between its elements (one fewer than the
  // elements, none for an empty array), counted while the object was validated, so that a
  // reader need not scan the array for them. nullopt for other values.
  std::optional<std::size_t> element_commas() const { return element_commas_; }

  // The value as a JSON node tree. Builds it on each call. Should the reader ever refuse what
  // the validator accepted, the error is the reader's message, as parse() would have given.
  std::expected<boost::json::value, std::string> value() const;

  // A top-level member of an object: its unescaped key and where its value lies in the buffer.
  struct Member {
    std::string key;
    std::size_t begin, end;
    std::size_t commas = 0;  // between the elements of a value that is an array
  };

 private:
  JsonText(std::shared_ptr<const std::string> buffer, std::size_t begin, std::size_t end)
      : buffer_(std::move(buffer)), begin_(begin), end_(end) {}

  std::shared_ptr<const std::string> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  // Top-level members of an object, in text order; filled by parse() for the whole body and
  // by member() for a member that is itself an object. Empty for other values.
  std::shared_ptr<const std::vector<Member>> members_;
  std::optional<std::size_t> element_commas_;
};

}  // namespace lumerik::bridge
