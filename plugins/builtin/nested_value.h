#pragma once
// Decoding values inside a command argument (fields of an options object, entries of an item
// list) with the same decoders and reason texts as top-level arguments.

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/routing/decode.h"
#include "json/json_text.h"
#include "shell/try.h"

namespace lumerik::plugins {

template <class Kind>
std::expected<bridge::ArgType<Kind>, std::string> decode_nested(const boost::json::value& value) {
  auto text = LUMERIK_TRY(bridge::JsonText::parse(boost::json::serialize(value)));
  return bridge::decode_value<Kind>(text);
}

// "missing field `{field}`"
inline std::string missing_field(std::string_view field) {
  return "missing field `" + std::string(field) + "`";
}

template <class Kind>
std::expected<bridge::ArgType<Kind>, std::string> required_field(const boost::json::object& object,
                                                                 std::string_view field) {
  const auto* value = object.if_contains(field);
  if (!value) return std::unexpected(missing_field(field));
  return decode_nested<Kind>(*value);
}

// Absent or null gives nullopt.
template <class Kind>
std::expected<std::optional<bridge::ArgType<Kind>>, std::string> optional_field(
    const boost::json::object& object, std::string_view field) {
  const auto* value = object.if_contains(field);
  if (!value || value->is_null()) return std::optional<bridge::ArgType<Kind>>{};
  auto decoded = LUMERIK_TRY(decode_nested<Kind>(*value));
  return std::optional<bridge::ArgType<Kind>>{std::move(decoded)};
}

}  // namespace lumerik::plugins
