// Another program's clipboard for X11 tests: an owner of CLIPBOARD on a connection of its
// own that offers the targets it is given and answers at once, never (a silent owner) or
// by INCR; and xclip, the ordinary owner.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorbit::test_support {

using ClipboardTargets = std::vector<std::pair<std::string, std::string>>;

// Owns CLIPBOARD on a connection of its own and answers requests on a thread.
class ClipboardOwner {
 public:
  enum class Mode { answer, silent, incremental };
  ClipboardOwner(const std::string& display, ClipboardTargets targets, Mode mode = Mode::answer)
      : targets_(std::move(targets)), mode_(mode) {
    d_ = XOpenDisplay(display.c_str());
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d_, atom("CLIPBOARD"), window_, CurrentTime);
    XSync(d_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~ClipboardOwner() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(d_);
  }
  // The conversions asked of it so far (TARGETS among them), answered or not.
  unsigned requests() const { return requests_.load(); }

 private:
  Atom atom(const std::string& name) { return XInternAtom(d_, name.c_str(), False); }

  void reply(const XSelectionRequestEvent& request, Atom property) {
    XEvent notify{};
    notify.xselection = {SelectionNotify, 0,        True,        d_, request.requestor, request.selection,
                         request.target,  property, request.time};
    XSendEvent(d_, request.requestor, False, 0, &notify);
  }

  void answer(const XSelectionRequestEvent& request) {
    if (mode_ == Mode::silent) return;
    if (request.target == atom("TARGETS")) {
      std::vector<long> atoms{long(atom("TARGETS"))};
      for (const auto& [name, data] : targets_) atoms.push_back(long(atom(name)));
      XChangeProperty(d_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(atoms.data()), int(atoms.size()));
      return reply(request, request.property);
    }
    for (const auto& [name, data] : targets_) {
      if (atom(name) != request.target) continue;
      if (mode_ == Mode::incremental) return send_incrementally(request, data);
      XChangeProperty(d_, request.requestor, request.property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
      return reply(request, request.property);
    }
    reply(request, 0);
  }

  // INCR: announce the size, then one chunk after each deletion, then an empty chunk.
  void send_incrementally(const XSelectionRequestEvent& request, const std::string& data) {
    XSelectInput(d_, request.requestor, PropertyChangeMask);
    long size = long(data.size());
    XChangeProperty(d_, request.requestor, request.property, atom("INCR"), 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    reply(request, request.property);
    constexpr std::size_t chunk = 64 * 1024;
    for (std::size_t at = 0;; at += chunk) {
      if (!wait_for_deletion(request)) return;
      auto part = at < data.size() ? data.substr(at, chunk) : std::string();  // empty: the end
      XChangeProperty(d_, request.requestor, request.property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(part.data()), int(part.size()));
      XFlush(d_);
      if (part.empty()) break;
    }
  }

  bool wait_for_deletion(const XSelectionRequestEvent& request) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         std::chrono::steady_clock::now() < end && !stop_;) {
      while (XPending(d_) > 0) {
        XEvent event;
        XNextEvent(d_, &event);
        if (event.type == PropertyNotify && event.xproperty.window == request.requestor &&
            event.xproperty.atom == request.property && event.xproperty.state == PropertyDelete)
          return true;
      }
      pollfd fd{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&fd, 1, 20);
    }
    return false;
  }

  void serve() {
    while (!stop_) {
      while (XPending(d_) > 0) {
        XEvent event;
        XNextEvent(d_, &event);
        if (event.type == SelectionRequest) {
          ++requests_;
          answer(event.xselectionrequest);
        }
        XFlush(d_);
      }
      pollfd fd{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&fd, 1, 20);
    }
  }

  ClipboardTargets targets_;
  Mode mode_;
  Display* d_ = nullptr;
  Window window_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned> requests_{0};
  std::thread thread_;
};

// Copies `text` with xclip as the `target` type; false when xclip failed.
inline bool xclip(const std::string& display, const std::string& text, const std::string& target = "UTF8_STRING") {
  auto command = "xclip -selection clipboard -t '" + target + "' -display " + display;
  FILE* pipe = popen(command.c_str(), "w");
  if (!pipe) return false;
  fwrite(text.data(), 1, text.size(), pipe);
  return pclose(pipe) == 0;
}

}  // namespace quorbit::test_support
