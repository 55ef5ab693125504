// The command dispatcher: the fixed table of the application's commands, and how one
// request becomes a call of a command body.
//
// A command is declared once, in the table, with its execution, the windows whose pages
// may call it and its parameters in declaration order:
//
//   table.sync("stop_recording", editors, video::stop_recording, Arg<std::string>{"requestId"},
//              State<VideoState>{"state"});
//   table.async("library_query", library_page, library_service::query, App{}, Arg<QueryArgs>{"query"});
//
// Parameters: Arg<T>{key} takes the member `key` of the argument object (required,
// or optional when T is std::optional<…>: missing and null are both absent); App{} the
// application handle; Window{} the calling window's label; State<T>{name} the managed
// state of type T. Bodies return nothing, a value, or std::expected<value, error> where
// the error is a sentence (std::string), an Error<Kind> or anything with display();
// Bytes are answered raw.
//
// Callers are window labels ("library"), label prefixes ("editor-*": every label that
// begins "editor-") or "*" (any window); groups combine with |. A request from any other
// window is answered the callers' refusal sentence (Callers::refusing), or "Command
// {name} not allowed by ACL" when they have none, before any parameter is built.
// Callers{} admits no window: no page may reach a command nobody allowed it.
//
// Failure sentences, exactly:
//   "Command {name} not found" (the shell answers it when dispatch() returns false);
//   the callers' refusal, or "Command {name} not allowed by ACL", for a window they do not name;
//   "invalid args `{key}` for command `{name}`: command {name} missing required key {key}";
//   "invalid args `{key}` for command `{name}`: {decoder's message}";
//   "JSON error: {encoder's message}";
//   the body's own sentence, unchanged.
//
// Threading: dispatch() runs on the main thread. Synchronous bodies run there before it
// returns; asynchronous ones run on core::task_pool(), owning the request outright. The
// dispatcher keeps no state between requests, cancels nothing and serialises nothing.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdio>
#include <exception>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json/json.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::dispatch {

namespace json = core::json;
enum class Execution { sync, async };

// A result answered as raw bytes instead of JSON.
struct Bytes {
  std::string data;
};

// ---- parameter kinds ----------------------------------------------------------------
template <class T>
struct Arg {
  std::string_view key;
};
struct App {};
struct Window {};
template <class T>
struct State {
  std::string_view name;
};

// What one parameter of a command is, as the table declares it. Dispatching never reads
// it: it is there so that the table can be checked against its documentation.
struct Parameter {
  enum class Source { arg, app, window, state };
  Source source;
  std::string key;        // arg: the request key; state: the field name; empty otherwise
  std::string kind;       // arg: "string", "boolean", "number", "u8" … "u64", "i32", "any",
                          // "list of {kind}", "enumeration" or "record"
  bool optional = false;  // arg: missing and null both mean absent
  // arg: the decoder's message for a value the command refuses; nothing when accepted.
  std::function<std::optional<std::string>(const json::Value&)> refusal;
};

// The windows that may call a command, and what every other window is answered.
class Callers {
 public:
  Callers() = default;  // none
  Callers(std::initializer_list<std::string_view> patterns) : patterns_(patterns.begin(), patterns.end()) {}
  // The same windows; every other one is answered the sentence.
  Callers refusing(std::string_view sentence) const {
    Callers out = *this;
    out.refusal_ = std::string(sentence);
    return out;
  }
  friend Callers operator|(Callers a, const Callers& b) {
    a.patterns_.insert(a.patterns_.end(), b.patterns_.begin(), b.patterns_.end());
    return a;
  }
  bool admits(std::string_view label) const;
  const std::vector<std::string>& patterns() const { return patterns_; }
  // The sentence for a window the command `name` does not admit.
  std::string refusal(std::string_view name) const;

 private:
  std::vector<std::string> patterns_;
  std::string refusal_;  // empty: the ACL sentence
};

// What a command's parameters are built from.
struct Call {
  const window_shell::AppHandle& app;
  std::string_view name;
  const json::Value& args;
  const std::string& window;
};

// "request_id" -> "requestId": the key a parameter takes from the request.
std::string camel_case(std::string_view snake);

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

std::string invalid_args(std::string_view key, std::string_view name, std::string_view reason);

template <class T>
std::expected<T, std::string> build(const Call& call, const Arg<T>& param) {
  const auto& args = call.args;
  auto it = args.find(param.key);
  if constexpr (is_optional<T>::value) {
    if (it == args.end() || it->is_null()) return T{};
  } else {
    if (it == args.end())
      return std::unexpected(
          invalid_args(param.key, call.name, fmt::format("command {} missing required key {}", call.name, param.key)));
  }
  T value{};
  using json::decode;
  if (auto r = decode(*it, value); !r) return std::unexpected(invalid_args(param.key, call.name, r.error().message));
  return value;
}

inline std::expected<window_shell::AppHandle, std::string> build(const Call& call, const App&) { return call.app; }
inline std::expected<std::string, std::string> build(const Call& call, const Window&) { return call.window; }

template <class T>
std::expected<std::shared_ptr<T>, std::string> build(const Call& call, const State<T>& param) {
  auto state = call.app.try_state<T>();
  if (!state)
    return std::unexpected(fmt::format("state not managed for field `{}` on command `{}`", param.name, call.name));
  return state;
}

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
std::string kind_of() {
  if constexpr (std::is_same_v<T, std::string>)
    return "string";
  else if constexpr (std::is_same_v<T, bool>)
    return "boolean";
  else if constexpr (std::is_floating_point_v<T>)
    return "number";
  else if constexpr (std::is_integral_v<T>)
    return fmt::format("{}{}", std::is_signed_v<T> ? 'i' : 'u', sizeof(T) * 8);
  else if constexpr (std::is_same_v<T, json::Value>)
    return "any";
  else if constexpr (is_vector<T>::value)
    return "list of " + kind_of<typename T::value_type>();
  else if constexpr (std::is_enum_v<T>)
    return "enumeration";
  else
    return "record";
}

template <class T>
Parameter describe(const Arg<T>& param) {
  using Inner = std::conditional_t<is_optional<T>::value, T, std::optional<T>>;
  return Parameter{Parameter::Source::arg, std::string(param.key), kind_of<typename Inner::value_type>(),
                   is_optional<T>::value, [](const json::Value& value) -> std::optional<std::string> {
                     if (is_optional<T>::value && value.is_null()) return std::nullopt;
                     T out{};
                     using json::decode;
                     if (auto r = decode(value, out); !r) return r.error().message;
                     return std::nullopt;
                   }};
}
inline Parameter describe(const App&) { return Parameter{Parameter::Source::app, {}, {}, false, {}}; }
inline Parameter describe(const Window&) { return Parameter{Parameter::Source::window, {}, {}, false, {}}; }
template <class T>
Parameter describe(const State<T>& param) {
  return Parameter{Parameter::Source::state, std::string(param.name), {}, false, {}};
}

// A built parameter as the body receives it: states by reference.
template <class V>
V& pass(V& value) {
  return value;
}
template <class T>
T& pass(std::shared_ptr<T>& state) {
  return *state;
}

template <class E>
std::string error_text(const E& error) {
  if constexpr (std::is_convertible_v<E, std::string>)
    return std::string(error);
  else if constexpr (requires { error.display(); })
    return error.display();
  else
    return std::string(error.message);
}

template <class R>
window_shell::Answer encode(R&& result) {
  using V = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<V, Bytes>) {
    return window_shell::Answer::bytes(std::move(result.data));
  } else {
    try {
      json::Value value = std::forward<R>(result);
      return window_shell::Answer::result(value);
    } catch (const std::exception& e) {
      return window_shell::Answer::failure(fmt::format("JSON error: {}", e.what()));
    }
  }
}

template <class Body, class Tuple>
window_shell::Answer invoke(Body& body, Tuple& built) {
  auto call = [&] { return std::apply([&](auto&... v) { return body(pass(v)...); }, built); };
  using R = decltype(call());
  if constexpr (std::is_void_v<R>) {
    call();
    return window_shell::Answer::result(nullptr);
  } else if constexpr (is_expected<R>::value) {
    auto r = call();
    if (!r) return window_shell::Answer::failure(error_text(r.error()));
    if constexpr (std::is_void_v<typename R::value_type>)
      return window_shell::Answer::result(nullptr);
    else
      return encode(std::move(*r));
  } else if constexpr (is_optional<R>::value) {
    auto r = call();
    if (!r) return window_shell::Answer::result(nullptr);
    return encode(std::move(*r));
  } else {
    return encode(call());
  }
}

// Builds the parameters in order; the first that fails answers for the call and the
// later ones are not looked at.
template <class Body, class Built>
window_shell::Answer run_from(Body& body, const Call&, Built& built) {
  return invoke(body, built);
}
template <class Body, class Built, class P, class... Rest>
window_shell::Answer run_from(Body& body, const Call& call, Built& built, const P& param, const Rest&... rest) {
  auto value = build(call, param);
  if (!value) return window_shell::Answer::failure(value.error());
  auto next = std::tuple_cat(std::move(built), std::tuple{std::move(*value)});
  return run_from(body, call, next, rest...);
}
template <class Body, class... P>
window_shell::Answer run(Body& body, const Call& call, const P&... params) {
  std::tuple<> none;
  return run_from(body, call, none, params...);
}

}  // namespace detail

class CommandTable {
 public:
  using Runner = std::function<window_shell::Answer(const Call&)>;
  struct Command {
    std::string name;
    Execution execution;
    Runner run;
    std::vector<Parameter> parameters;  // in declaration order
    Callers callers;                    // the windows that may call it
  };

  template <class Body, class... P>
  CommandTable& sync(std::string_view name, Callers callers, Body body, P... params) {
    return add(name, Execution::sync, std::move(callers), std::move(body), std::move(params)...);
  }
  template <class Body, class... P>
  CommandTable& async(std::string_view name, Callers callers, Body body, P... params) {
    return add(name, Execution::async, std::move(callers), std::move(body), std::move(params)...);
  }
  template <class Body, class... P>
  CommandTable& add(std::string_view name, Execution execution, Callers callers, Body body, P... params) {
    commands_.push_back(Command{
        std::string(name),
        execution,
        [body = std::move(body), params...](const Call& call) mutable { return detail::run(body, call, params...); },
        {detail::describe(params)...},
        std::move(callers)});
    return *this;
  }

  // Sorts the table for lookup; a name given twice is a programming error.
  void freeze();
  const Command* find(std::string_view name) const;
  std::size_t size() const { return commands_.size(); }
  std::vector<std::string_view> names() const;

 private:
  std::vector<Command> commands_;
  bool frozen_ = false;
};

class Dispatcher {
 public:
  explicit Dispatcher(CommandTable table);
  // True when the name is a command of the table (the request has been taken and will
  // be answered); false leaves the request untouched for "Command {name} not found".
  bool dispatch(const window_shell::AppHandle& app, window_shell::IpcRequest& request) const;
  const CommandTable& table() const { return *table_; }

 private:
  std::shared_ptr<const CommandTable> table_;
};

}  // namespace quorbit::desktop::dispatch
