#include "json/json_text.h"

#include <boost/json/parse.hpp>
#include <boost/json/parser.hpp>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "json/json_scan.h"
#include "json/json_string.h"
#include "shell/large_buffer.h"

namespace lumerik::bridge {
namespace {

// The reader's message for a text that breaks the grammar.
std::string syntax_error() {
  return boost::json::make_error_code(boost::json::error::syntax).message();
}

// Bodies larger than this can hold a string, array or object beyond the reader's size limits;
// for them the reader itself decides, and the validator only indexes.
constexpr std::size_t largest_self_judged_text = 0x7ffffffe;

bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The bytes of an already validated string body (between the quotes), escapes resolved. Every
// escape is at least as long as the bytes it stands for, so the result fits in the input's size.
std::string unescape(const char* p, const char* end, const char* doc_end) {
  std::string result;
  shell::reserve_large(result, static_cast<std::size_t>(end - p));
  result.resize_and_overwrite(static_cast<std::size_t>(end - p), [&](char* begin, std::size_t n) {
    char* out = begin;
    json_string::unescape(p, end, doc_end, out, begin + n);
    return static_cast<std::size_t>(out - begin);
  });
  return result;
}

// Does the JSON reader accept the number at `start`, read with everything up to `doc_end`
// after it? Asked only for exponents near the reader's 32-bit exponent limit, where its verdict
// depends on how it counted the digits (and that on how much text follows the number).
bool reader_accepts_number(const char* start, const char* doc_end) {
  boost::json::parser parser(boost::json::storage_ptr(), JsonText::parse_options());
  boost::json::error_code ec;
  parser.write_some(start, static_cast<std::size_t>(doc_end - start), ec);
  return !ec;
}

// One validating pass over [p, end): a single JSON value with white space around it. When
// `members` is given and the value is an object, its top-level members are recorded.
class Validator {
 public:
  Validator(const char* base, const char* begin, const char* end, const char* doc_end,
            std::vector<JsonText::Member>* members)
      : base_(base), p_(begin), end_(end), doc_end_(doc_end), members_(members) {}

  bool run();

 private:
  void skip_ws() {
    while (p_ < end_ && is_ws(*p_)) ++p_;
  }
  bool literal(const char* word, std::size_t size) {
    if (static_cast<std::size_t>(end_ - p_) < size || std::memcmp(p_, word, size) != 0)
      return false;
    p_ += size;
    return true;
  }
  bool number();
  bool string(bool& escaped);

  const char* base_;
  const char* p_;
  const char* end_;
  const char* doc_end_;
  std::vector<JsonText::Member>* members_;
};

bool Validator::number() {
  const char* start = p_;
  if (*p_ == '-' && ++p_ == end_) return false;
  if (*p_ == '0') {
    ++p_;
  } else if (*p_ >= '1' && *p_ <= '9') {
    ++p_;
    while (p_ < end_ && is_digit(*p_)) ++p_;
  } else {
    return false;
  }
  if (p_ < end_ && *p_ == '.') {
    if (++p_ == end_ || !is_digit(*p_)) return false;
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ | 32) == 'e') {
    const char* mantissa_end = p_;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return false;
    std::uint64_t exponent = 0;
    while (p_ < end_ && is_digit(*p_)) {
      exponent = exponent * 10 + static_cast<unsigned>(*p_ - '0');
      if (exponent > INT_MAX) return false;  // the reader keeps exponents in an int
      ++p_;
    }
    // The reader also refuses an exponent that, with the digits it shifted into it, leaves
    // the int range; that needs an exponent within the digit count of the limit.
    auto digits = static_cast<std::uint64_t>(mantissa_end - start);
    if (exponent + digits + 2 >= INT_MAX) return reader_accepts_number(start, doc_end_);
  }
  return true;
}

// p_ is after the opening quote; leaves p_ after the closing one.
bool Validator::string(bool& escaped) {
  const char* close = json_string::scan(p_, end_, escaped);
  if (close == nullptr) return false;
  p_ = close + 1;
  return true;
}

bool Validator::run() {
  enum : unsigned char { array, object };
  unsigned char stack[JsonText::max_depth];
  unsigned depth = 0;
  bool escaped = false;
  // The commas between the elements of the array that is the current member's value.
  std::size_t commas = 0;

  skip_ws();
value:
  if (p_ == end_) return false;
  switch (*p_) {
    case '{':
      if (depth == JsonText::max_depth) return false;
      stack[depth++] = object;
      ++p_;
      skip_ws();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        --depth;
        goto after_value;
      }
      goto key;
    case '[':
      if (depth == JsonText::max_depth) return false;
      stack[depth++] = array;
      if (depth == 2) commas = 0;
      ++p_;
      skip_ws();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        --depth;
        goto after_value;
      }
      goto element;
    case '"':
      ++p_;
      if (!string(escaped)) return false;
      goto after_value;
    case 't':
      if (!literal("true", 4)) return false;
      goto after_value;
    case 'f':
      if (!literal("false", 5)) return false;
      goto after_value;
    case 'n':
      if (!literal("null", 4)) return false;
      goto after_value;
    default:
      if (!number()) return false;
      goto after_value;
  }

element:
  // Arrays of small integers (byte data) are the bulk of large bodies: vouch for whole runs
  // of them at once, then go on element by element from where the run stopped.
  if (is_digit(*p_)) {
    std::size_t run = 0;  // each element of the run is followed by a comma
    p_ = json_scan::skip_integer_elements(p_, end_, run);
    if (depth == 2) commas += run;
    skip_ws();  // the run may stop after a comma that white space follows
  }
  goto value;

key : {
  if (*p_ != '"') return false;
  const char* key_begin = ++p_;
  if (!string(escaped)) return false;
  const char* key_end = p_ - 1;
  skip_ws();
  if (p_ == end_ || *p_ != ':') return false;
  ++p_;
  skip_ws();
  if (members_ && depth == 1) {
    auto at = static_cast<std::size_t>(p_ - base_);
    members_->push_back(
        {escaped ? unescape(key_begin, key_end, doc_end_) : std::string(key_begin, key_end), at,
         at});
  }
  goto value;
}

after_value:
  if (members_ && depth == 1 && stack[0] == object) {
    members_->back().end = static_cast<std::size_t>(p_ - base_);
    members_->back().commas = commas;
  }
  skip_ws();
  if (depth == 0) return p_ == end_;
  if (p_ == end_) return false;
  if (stack[depth - 1] == array) {
    if (*p_ == ',') {
      if (depth == 2) ++commas;
      ++p_;
      skip_ws();
      if (p_ == end_) return false;
      goto element;
    }
    if (*p_ == ']') {
      ++p_;
      --depth;
      goto after_value;
    }
    return false;
  }
  if (*p_ == ',') {
    ++p_;
    skip_ws();
    if (p_ == end_) return false;
    goto key;
  }
  if (*p_ == '}') {
    ++p_;
    --depth;
    goto after_value;
  }
  return false;
}

std::size_t trimmed_begin(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && is_ws(text[i])) ++i;
  return i;
}

std::size_t trimmed_end(const std::string& text) {
  std::size_t i = text.size();
  while (i > 0 && is_ws(text[i - 1])) --i;
  return i;
}

}  // namespace

boost::json::parse_options JsonText::parse_options() {
  boost::json::parse_options options;
  options.max_depth = max_depth;
  options.allow_comments = false;
  options.allow_trailing_commas = false;
  options.allow_invalid_utf8 = false;
  return options;
}

std::expected<JsonText, std::string> JsonText::parse(std::string text) {
  auto buffer = std::make_shared<const std::string>(std::move(text));
  const char* base = buffer->data();
  const char* end = base + buffer->size();
  auto members = std::make_shared<std::vector<Member>>();
  bool valid = Validator(base, base, end, end, members.get()).run();
  if (!valid || buffer->size() > largest_self_judged_text) {
    boost::json::error_code ec;
    boost::json::parse(*buffer, ec, boost::json::storage_ptr(), parse_options());
    if (ec) return std::unexpected(ec.message());
    // The reader accepts what the validator refused: the text is still refused, since the
    // member index and the block decoders rely on what the validator vouched for.
    if (!valid) return std::unexpected(syntax_error());
  }
  JsonText result(std::move(buffer), 0, 0);
  result.begin_ = trimmed_begin(*result.buffer_);
  result.end_ = trimmed_end(*result.buffer_);
  if (result.is_object()) result.members_ = std::move(members);
  return result;
}

JsonText::JsonText() {
  // One shared text for every empty object: default-made requests cost no allocation.
  static const auto text = std::make_shared<const std::string>("{}");
  static const auto members = std::make_shared<const std::vector<Member>>();
  buffer_ = text;
  end_ = 2;
  members_ = members;
}

JsonText JsonText::empty_object() {
  return JsonText();
}

std::optional<JsonText> JsonText::member(std::string_view key) const {
  if (!members_) return std::nullopt;
  for (auto it = members_->rbegin(); it != members_->rend(); ++it) {
    if (it->key.size() != key.size() || std::memcmp(it->key.data(), key.data(), key.size()) != 0)
      continue;
    JsonText found(buffer_, it->begin, it->end);
    if (found.first() == '[') found.element_commas_ = it->commas;
    if (found.is_object()) {
      auto members = std::make_shared<std::vector<Member>>();
      const char* base = buffer_->data();
      // The validator accepted this object as part of the whole text; should it judge it
      // alone otherwise, the object is left without members rather than half indexed.
      if (!Validator(base, base + it->begin, base + it->end, base + buffer_->size(), members.get())
               .run())
        members->clear();
      found.members_ = std::move(members);
    }
    return found;
  }
  return std::nullopt;
}

std::optional<std::string> JsonText::string_value() const {
  std::string_view text = this->text();
  if (text.front() != '"') return std::nullopt;
  std::string_view rest = text_to_document_end();
  return unescape(text.data() + 1, text.data() + text.size() - 1, rest.data() + rest.size());
}

std::expected<boost::json::value, std::string> JsonText::value() const {
  // Read with the rest of the document behind the value, as the whole body was validated:
  // the reader's number conversion looks ahead, and this keeps its results identical.
  boost::json::parser parser(boost::json::storage_ptr(), parse_options());
  boost::json::error_code ec;
  std::string_view rest = text_to_document_end();
  parser.write_some(rest.data(), rest.size(), ec);
  if (ec) return std::unexpected(ec.message());
  return parser.release();
}

}  // namespace lumerik::bridge
