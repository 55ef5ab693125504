// The focused text field of an application over AT-SPI, for dictation: what it is, its
// selection, and replacing that selection's text is left to the paste.
//
//   | question              | on AT-SPI                                                  |
//   |-----------------------|------------------------------------------------------------|
//   | focused element       | the application (by process id) → its windows, the active  |
//   |                       | one first → the first descendant with the focused state    |
//   | identity              | the element's bus name and object path                     |
//   | takes text            | the EditableText interface, the editable state, or a text  |
//   |                       | role (entry, text, password text, combo box, terminal      |
//   |                       | is not one)                                                |
//   | password field        | the password-text role                                     |
//   | selection owner       | the element, or the first of 7 ancestors with a Text        |
//   |                       | interface                                                  |
//   | selection             | the owner's first Text selection: offsets and text         |
// A password field's text and selection are never read.
//
// Threading: every call runs whole on the Reader's owner thread (one thread owns
// libatspi); any thread may call. Messaging time-out 500 ms, each call 1.5 s at most.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/platform/linux/screen_reading/atspi/reader.h"

namespace quorbit::platform::atspi {

struct FocusedField {
  std::string bus_name;  // identity: bus name and object path
  std::string path;
  std::optional<std::string> role;  // the AX role ("AXTextField", …)
  bool accepts_text = false;
  bool password = false;
  // The selection owner's identity and first selection, when it has one.
  std::string owner_bus_name, owner_path;
  std::optional<std::pair<std::int32_t, std::int32_t>> selection;
  std::optional<std::string> selected_text;

  bool same_element(const FocusedField& other) const { return bus_name == other.bus_name && path == other.path; }
};

// The focused element of the process; none without the bus or a focused element.
// `focus_grabbed`: a key grab of ours holds the keyboard, which toolkits take as the
// focus gone (GTK drops every element's focused state until the grab ends); without a
// focused element the field is then the element of the process that last gained the
// focus (see follow_focus), else the editable element that holds a selection.
std::optional<FocusedField> focused_field(Reader& reader, std::int32_t pid, bool focus_grabbed = false);
// Starts following the desktop's focus events, so the field that had the focus before a
// key grab of ours is known during it. Idempotent; every focused_field starts it too.
void follow_focus(Reader& reader);
// Asks the application for its accessible tree once, so an application that builds it
// lazily has it ready when the text is delivered.
void wake(Reader& reader, std::int32_t pid);

}  // namespace quorbit::platform::atspi
