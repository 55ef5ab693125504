// A scriptable stand-in for the video-capture helper, for tests. It speaks the
// helper's command line (a subcommand and its arguments), reads its job file, reads
// control lines on standard input and prints event or result lines, all as a JSON
// script tells it:
//
//   quorbit-fake-video-helper --script SCRIPT.json SUBCOMMAND ARGS...
//
// SCRIPT.json:
//   {"log": "/path/log.jsonl",           optional: what the fake saw, one JSON line each:
//                                        {"argv":[...]}, {"job":{...}}, {"stdin":"line"}
//    "steps": {"record": [STEP...], "sources": [STEP...], ...}}
// A subcommand without steps exits 0 silently. STEP is one of:
//   {"out": "text"}            the text and a line feed on standard output
//   {"event": {...}}           the object as one compact line on standard output
//   {"raw_hex": "ff0a"}        raw bytes on standard output
//   {"err": "text"}            the text on standard error, as it is
//   {"read": "stop"}           reads one control line; its action must be the given
//                              one ("" accepts any), else an error event and exit 3
//   {"read_until_eof": true}   reads control lines until the input ends
//   {"write_outputs": true}    writes the job file's outputPath (a minimal MP4 header) and
//                              posterPath (a 2 × 2 PNG) when they are given
//   {"sleep_ms": 50}
//   {"hang": true}             sleeps until killed
//   {"exit": 2}                exits with that status
//   {"kill_self": 9}           ends itself with that signal
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

struct Fake {
  std::string log_path;
  json job;

  void log(const json& entry) const {
    if (log_path.empty()) return;
    std::ofstream out(log_path, std::ios::app);
    out << entry.dump() << "\n";
  }

  static void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  // One control line, or false at the end of the input.
  bool read_line(std::string& line) const {
    if (!std::getline(std::cin, line)) return false;
    log(json{{"stdin", line}});
    return true;
  }

  // An MP4 whose first box is a 24-byte ftyp, and a 2 × 2 PNG: enough for the library
  // to take them as a recording and its poster.
  void write_outputs() const {
    if (job.contains("outputPath") && job["outputPath"].is_string()) {
      std::ofstream(job["outputPath"].get<std::string>(), std::ios::binary) << std::string(
          "\0\0\0\x18"
          "ftypmp42\0\0\0\0mp42isom",
          24);
    }
    if (job.contains("posterPath") && job["posterPath"].is_string()) {
      static const unsigned char png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49,
                                          0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06,
                                          0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44,
                                          0x41, 0x54, 0x78, 0x9c, 0x63, 0x10, 0x50, 0x30, 0xf8, 0x0f, 0xc2, 0x0c, 0x30,
                                          0x06, 0x00, 0x2b, 0xb4, 0x05, 0x7d, 0x5d, 0xb2, 0x6f, 0x42, 0x00, 0x00, 0x00,
                                          0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
      std::ofstream(job["posterPath"].get<std::string>(), std::ios::binary)
          .write(reinterpret_cast<const char*>(png), sizeof png);
    }
  }

  int run(const json& steps) const {
    for (const auto& step : steps) {
      if (step.contains("out")) {
        print(step["out"].get<std::string>() + "\n");
      } else if (step.contains("event")) {
        print(step["event"].dump() + "\n");
      } else if (step.contains("raw_hex")) {
        const auto hex = step["raw_hex"].get<std::string>();
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
          bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        print(bytes);
      } else if (step.contains("err")) {
        const auto text = step["err"].get<std::string>();
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
      } else if (step.contains("read")) {
        const auto want = step["read"].get<std::string>();
        std::string line;
        if (!read_line(line)) {
          print(json{{"event", "error"}, {"message", "fake helper: input ended before " + want}}.dump() + "\n");
          return 3;
        }
        const auto got = json::parse(line, nullptr, false);
        if (!want.empty() && (!got.is_object() || got.value("action", "") != want)) {
          print(json{{"event", "error"}, {"message", "fake helper: expected " + want + ", got " + line}}.dump() + "\n");
          return 3;
        }
      } else if (step.contains("read_until_eof")) {
        std::string line;
        while (read_line(line)) {
        }
      } else if (step.contains("write_outputs")) {
        write_outputs();
      } else if (step.contains("sleep_ms")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep_ms"].get<int>()));
      } else if (step.contains("hang")) {
        for (;;) ::pause();
      } else if (step.contains("exit")) {
        return step["exit"].get<int>();
      } else if (step.contains("kill_self")) {
        ::signal(step["kill_self"].get<int>(), SIG_DFL);
        ::raise(step["kill_self"].get<int>());
      }
    }
    return 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3 || args[0] != "--script") {
    std::fprintf(stderr, "usage: quorbit-fake-video-helper --script SCRIPT.json SUBCOMMAND ARGS...\n");
    return 64;
  }
  std::ifstream script_file(args[1]);
  const json script = json::parse(script_file, nullptr, false);
  if (script.is_discarded()) {
    std::fprintf(stderr, "fake helper: unreadable script %s\n", args[1].c_str());
    return 65;
  }
  Fake fake;
  fake.log_path = script.value("log", "");
  const std::string subcommand = args[2];
  fake.log(json{{"argv", std::vector<std::string>(args.begin() + 2, args.end())}});
  // The job file is the last argument of the file-driven subcommands.
  if (subcommand != "sources" && args.size() > 3) {
    std::ifstream job_file(args.back());
    fake.job = json::parse(job_file, nullptr, false);
    if (fake.job.is_discarded()) fake.job = nullptr;
    fake.log(json{{"job", fake.job}});
  }
  const auto steps = script.contains("steps") ? script["steps"].value(subcommand, json::array()) : json::array();
  return fake.run(steps);
}
