#pragma once
// The annotation editor's microphone takes, as other features reach them: the diagnostics a
// take leaves for its transcription, and a window's takes cancelled or allowed again.
// Offered by the recording feature's state; absent when that state is not managed.
// Thread-safe: each operation takes the takes' own mutex briefly.
#include <optional>
#include <string>

namespace quorbit::desktop::ports {

struct EditorTakes {
  virtual ~EditorTakes() = default;
  // Keeps a take's diagnostics for the transcription of (label, request id); absent: nothing kept.
  virtual void note_diagnostics(const std::string& label, const std::string& request_id, std::string text) = 0;
  // Removes and answers the diagnostics kept for (label, request id); absent: none.
  virtual std::optional<std::string> take_diagnostics(const std::string& label, const std::string& request_id) = 0;
  // The voice routing's cancel shortcut: cancels the window's take of that request; absent: nothing.
  virtual void cancel_for_owner(const std::string& label, const std::string& request_id) = 0;
  // A window opened again: its takes may be reserved again; absent: nothing.
  virtual void reopen_owner(const std::string& label) = 0;
};

}  // namespace quorbit::desktop::ports
