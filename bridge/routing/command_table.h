#pragma once
// One way to register a command, for the application's own commands (bare names such as
// save_file_text) and for every plugin's: the name, the argument keys in the order they are
// checked, and a handler whose parameter types say how each argument is decoded and whose
// result type says how the answer is written.
//
//   command("read_file_bytes", {"path"},
//           [](std::string path) -> std::expected<JsonBytes, std::string> { ... })
//
// The arguments are decoded in key order before the handler runs; the first that fails is
// replied at once ("invalid args `{key}` for command `{command}`: {reason}") and the handler
// does not run. A handler's answer is written by the JSON writer (json/json_write.h); a
// std::expected result whose error is set rejects the call with that text. A parameter type
// that no decoder knows, or a key list of the wrong length, does not compile.

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge/routing/decode.h"
#include "bridge/routing/reply.h"
#include "bridge/routing/routed_call.h"
#include "json/json_write.h"
#include "shell/try.h"

namespace lumerik::bridge {

// The failure of a command that needs the calling web view when the call has none.
inline constexpr std::string_view no_web_view_error = "failed to acquire webview reference";

// Runs a task on the asynchronous task runner's workers.
using TaskExecutor = std::function<void(std::move_only_function<void()>)>;

// ---- arguments ----

// A parameter type of a plugin's own, decoded from the value of one argument: specialise with
//   static std::expected<T, std::string> decode(const JsonText& value);
// which fails with the reason alone; the table wraps it in the argument error text.
// std::vector<std::string> (a JSON array of strings) is decoded here for every command.
template <class T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::vector<std::string>> {
  static std::expected<std::vector<std::string>, std::string> decode(const JsonText& value);
};

template <class T>
inline constexpr bool is_builtin_arg =
    std::is_same_v<T, std::string> || std::is_same_v<T, TextSource> ||
    std::is_same_v<T, JsonBytes> || std::is_same_v<T, std::uint32_t> ||
    std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t> ||
    std::is_same_v<T, double> || std::is_same_v<T, bool> || std::is_same_v<T, boost::json::value>;

// The value of argument `key` as a parameter of type T: a built-in kind, a type with an
// ArgDecoder, or std::optional of either (absent or null gives no value). Fails with the whole
// error text for the page.
template <class T>
std::expected<T, std::string> read_arg(const Invoke& invoke, std::string_view key) {
  using Inner = typename std::conditional_t<is_optional<T>, T, std::optional<T>>::value_type;
  if constexpr (std::is_same_v<Inner, JsonBytes>) {
    using Kind = std::conditional_t<is_optional<T>, std::optional<ByteArray>, ByteArray>;
    auto bytes = LUMERIK_TRY(decode_arg<Kind>(invoke, key));
    if constexpr (is_optional<T>) {
      if (!bytes) return T{};
      return T{JsonBytes{std::move(*bytes)}};
    } else {
      return JsonBytes{std::move(bytes)};
    }
  } else if constexpr (is_builtin_arg<Inner>) {
    return decode_arg<T>(invoke, key);
  } else {
    const std::string& command = invoke.request.cmd;
    auto found = lookup_arg(invoke.request.body, command, key);
    if (!found) return std::unexpected(arg_error(command, key, found.error()));
    if constexpr (is_optional<T>) {
      if (!*found || (*found)->first() == 'n') return T{};
    } else {
      if (!*found) return std::unexpected(arg_error(command, key, missing_key(command, key)));
    }
    auto decoded = ArgDecoder<Inner>::decode(**found);
    if (!decoded) return std::unexpected(arg_error(command, key, decoded.error()));
    return T{std::move(*decoded)};
  }
}

// The arguments of one call, read in key order.
class ArgReader {
 public:
  ArgReader(const Invoke& invoke, std::span<const std::string_view> keys)
      : invoke_(invoke), keys_(keys) {}
  const Invoke& invoke() const { return invoke_; }
  const std::string& command() const { return invoke_.request.cmd; }
  // The key of the next argument.
  std::string_view key() const { return keys_[next_]; }
  // Reads the next argument as T (see read_arg).
  template <class T>
  std::expected<T, std::string> next() {
    return read_arg<T>(invoke_, keys_[next_++]);
  }

 private:
  const Invoke& invoke_;
  std::span<const std::string_view> keys_;
  std::size_t next_ = 0;
};

// A parameter type that reads itself, from `keys` arguments in a row, with the context that its
// command is run with (a record made of several arguments, an argument checked against the
// plugin's state before the next is read):
//   static constexpr std::size_t keys = 2;
//   static std::expected<T, std::string> read(ArgReader& args, Context&... context);
// fails with the whole text for the page.
template <class T>
concept SelfReadingArg = requires {
  std::size_t{T::keys};
};

// ---- results ----

// How a handler's result becomes the answer: an InvokeResponse as it is, a std::expected's
// error as a rejection with its text, void (or std::expected<void, ...>) as null, anything
// else written as JSON.
template <class R>
InvokeResponse to_response(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<T, InvokeResponse>) {
    return std::forward<R>(result);
  } else if constexpr (requires {
                         typename T::error_type;
                         typename T::value_type;
                       }) {
    if (!result) return Err{boost::json::string(result.error())};
    if constexpr (std::is_void_v<typename T::value_type>) {
      return OkJson{"null"};
    } else {
      return to_response(std::move(*result));
    }
  } else {
    return OkJson{to_json(result)};
  }
}

namespace detail {

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> {
  using params = std::tuple<A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> {
  using params = std::tuple<C&, A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using params = std::tuple<A...>;
};

template <class T>
constexpr std::size_t arg_keys() {
  if constexpr (SelfReadingArg<T>)
    return T::keys;
  else
    return 1;
}

// Reads one parameter into `slot`; false (with `error` set) when it fails.
template <class T, class... Context>
bool read_param(ArgReader& reader, std::optional<T>& slot, std::string& error,
                Context&... context) {
  std::expected<T, std::string> value = [&] {
    if constexpr (SelfReadingArg<T>)
      return T::read(reader, context...);
    else
      return reader.template next<T>();
  }();
  if (!value) {
    error = std::move(value.error());
    return false;
  }
  slot.emplace(std::move(*value));
  return true;
}

}  // namespace detail

// The typed core of a command: decodes the arguments of `keys` as `fn`'s parameters and calls
// it as fn(context..., [invoke,] arguments...), giving its answer. The parameter after the
// contexts may be `const Invoke&` (the call itself: its web view, its access); the others are
// the arguments, one per key (a SelfReadingArg takes its own count).
template <class... Context, std::size_t N, class F>
std::function<InvokeResponse(Invoke&, Context&...)> bind_command(
    std::array<std::string_view, N> keys, F fn) {
  using Params = typename detail::Signature<F>::params;
  constexpr std::size_t skip = sizeof...(Context);
  constexpr bool wants_invoke = [] {
    if constexpr (skip < std::tuple_size_v<Params>)
      return std::is_same_v<std::remove_cvref_t<std::tuple_element_t<skip, Params>>, Invoke>;
    else
      return false;
  }();
  constexpr std::size_t first = skip + (wants_invoke ? 1 : 0);
  constexpr std::size_t count = std::tuple_size_v<Params> - first;
  return [keys, fn = std::move(fn)](Invoke& invoke, Context&... context) -> InvokeResponse {
    return [&]<std::size_t... I>(std::index_sequence<I...>)->InvokeResponse {
      using Args = std::tuple<std::remove_cvref_t<std::tuple_element_t<first + I, Params>>...>;
      static_assert((std::size_t{0} + ... + detail::arg_keys<std::tuple_element_t<I, Args>>()) == N,
                    "the keys do not match the handler's parameters");
      ArgReader reader(invoke, keys);
      std::tuple<std::optional<std::tuple_element_t<I, Args>>...> values;
      std::string error;
      if (!(detail::read_param(reader, std::get<I>(values), error, context...) && ...))
        return Err{boost::json::string(error)};
      auto call = [&]() -> decltype(auto) {
        if constexpr (wants_invoke)
          return std::invoke(fn, context..., std::as_const(invoke),
                             std::move(*std::get<I>(values))...);
        else
          return std::invoke(fn, context..., std::move(*std::get<I>(values))...);
      };
      if constexpr (std::is_void_v<decltype(call())>) {
        call();
        return OkJson{"null"};
      } else {
        return to_response(call());
      }
    }
    (std::make_index_sequence<count>());
  };
}

// ---- the table ----

// Takes a call whose name it serves: moves the reply out of it and answers through it, now or
// later.
using CommandHandler = std::function<void(Invoke&)>;

struct CommandEntry {
  std::string name;
  CommandHandler handler;
};

namespace detail {
template <class Run>
CommandEntry answered_at_once(std::string name, Run run) {
  return {std::move(name), [run = std::move(run)](Invoke& invoke) {
            ReplyHandle reply = std::move(invoke.reply);
            std::move(reply).respond(run(invoke));
          }};
}
}  // namespace detail

// A command answered at once, on the thread that routes the call.
template <std::size_t N, class F>
CommandEntry command(std::string name, const std::string_view (&keys)[N], F fn) {
  return detail::answered_at_once(std::move(name),
                                  bind_command(std::to_array(keys), std::move(fn)));
}
// The same for a command without arguments.
template <class F>
CommandEntry command(std::string name, F fn) {
  return detail::answered_at_once(std::move(name),
                                  bind_command(std::array<std::string_view, 0>{}, std::move(fn)));
}

class CommandTable {
 public:
  CommandTable() = default;
  explicit CommandTable(std::vector<CommandEntry> entries) : entries_(std::move(entries)) {}
  void add(CommandEntry entry) { entries_.push_back(std::move(entry)); }

  // The entry named exactly `name` (length, then bytes; no case folding or trimming).
  const CommandEntry* find(std::string_view name) const;
  // The names served, in table order.
  std::vector<std::string> names() const;

  // True when `invoke.request.cmd` names an entry, whose handler then takes the call. False
  // when no entry has that name; the call's reply handle is then untouched.
  bool handle(Invoke& invoke) const;

  // The same commands, each run as a task on `executor`: the call moves into the task, where
  // its arguments are decoded and its handler runs.
  CommandTable on(TaskExecutor executor) &&;

 private:
  std::vector<CommandEntry> entries_;
};

}  // namespace lumerik::bridge
