// The request and answer of one page-to-back-end call, as every backend carries it.
//
// A page invokes a named command with a JSON object of arguments and waits for exactly
// one answer: a JSON result, raw bytes, or a failure value (always a JSON string holding
// the user's sentence). Reply enforces "exactly one": a second send is ignored, and a
// reply dropped without an answer (a command body that threw or lost its reply) answers
// with an internal-fault sentence so the page's call never hangs.
//
// Threading: a Reply may be moved to and sent from any thread; it is not shared.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace quorbit::desktop::window_shell {

struct Answer {
  enum class Kind { json, bytes, failure };
  Kind kind = Kind::json;
  std::string body;  // JSON text of the result, the raw bytes, or the failure's JSON text

  static Answer result(const core::json::Value& value);
  static Answer json_text(std::string text) { return {Kind::json, std::move(text)}; }
  static Answer bytes(std::string data) { return {Kind::bytes, std::move(data)}; }
  // The failure value is the sentence as a JSON string, unchanged.
  static Answer failure(std::string_view sentence);
  // The sentence of a failure answer (the decoded JSON string); empty for others.
  std::string failure_text() const;
};

class Reply {
 public:
  using Sink = std::move_only_function<void(Answer)>;
  Reply() = default;
  Reply(std::string command, Sink sink);
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept;
  ~Reply();

  // Sends the answer; only the first call of a reply is delivered.
  void send(Answer answer);
  bool sent() const { return !state_; }

 private:
  struct State {
    std::string command;
    Sink sink;
  };
  void abandon();
  std::unique_ptr<State> state_;
};

struct IpcRequest {
  std::string command;     // the name the page invoked
  core::json::Value args;  // always an object; {} when the page sent nothing
  std::string window;      // label of the calling page's window
  std::string page;        // identifies the page instance (its event stream)
  std::string key;         // the page key it presented
  Reply reply;
};

}  // namespace quorbit::desktop::window_shell
