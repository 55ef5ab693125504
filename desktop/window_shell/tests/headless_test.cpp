// The headless backend over real HTTP on 127.0.0.1: each window's own key and the gate
// it makes, answers, the event stream and the served files.
#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <httplib.h>

#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "desktop/window_shell/app.h"
#include "desktop/window_shell/headless/headless_backend.h"

namespace quorbit::desktop::window_shell {
namespace {

namespace json = core::json;

std::string brotli(std::string_view text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

class CompressedAssets final : public AssetSource {
 public:
  std::map<std::string, std::string, std::less<>> files;  // stored compressed
  std::optional<Asset> find(std::string_view path) const override {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return Asset{it->second, true, mime_type(path)};
  }
};

struct Server {
  // setup registers what must exist before the backend starts (schemes, handlers).
  explicit Server(const std::function<void(App&)>& setup = {}) {
    auto assets = std::make_shared<CompressedAssets>();
    assets->files["index.html"] = brotli("<!doctype html><title>Quorbit</title>");
    assets->files["assets/broken.js"] = "not brotli at all";
    auto b = std::make_unique<HeadlessBackend>(HeadlessBackend::Options{assets});
    backend = b.get();
    app = std::make_unique<App>(std::move(b));
    app->set_command_handler([this](const AppHandle&, IpcRequest& r) {
      ++reached;
      if (r.command == "echo") {
        r.reply.send(Answer::result(r.args));
        return true;
      }
      if (r.command == "whoami") {
        r.reply.send(Answer::result(r.window));
        return true;
      }
      if (r.command == "fails") {
        r.reply.send(Answer::failure("The folder is gone"));
        return true;
      }
      return false;
    });
    if (setup) setup(*app);
    EXPECT_TRUE(app->start());
    loop = std::jthread([this] { app->run(); });
  }
  ~Server() {
    app->handle().force_exit(0);
    loop.join();
  }
  // Windows are made on the main thread, after the loop has started.
  void make_window(std::string label) {
    std::promise<void> made;
    app->handle().loop().post([&] {
      EXPECT_TRUE(app->handle().create_window({.label = label, .url = "index.html?surface=" + label}));
      made.set_value();
    });
    made.get_future().wait();
  }
  void destroy_window(std::string label) {
    std::promise<void> gone;
    app->handle().loop().post([&] {
      EXPECT_TRUE(app->handle().destroy(label));
      gone.set_value();
    });
    gone.get_future().wait();
  }
  // The key in the window's page address: what its page presents.
  std::string key_of(const std::string& label) const {
    auto address = app->handle().page_address(label);
    auto at = address.find("&key=");
    return at == std::string::npos ? std::string() : address.substr(at + 5);
  }
  httplib::Result post(std::string command, std::string body, std::string key, std::string window = "library") {
    httplib::Client client("127.0.0.1", backend->port());
    httplib::Headers headers{{"X-Quorbit-Key", key}, {"X-Quorbit-Page", "page-1"}};
    if (!window.empty()) headers.emplace("X-Quorbit-Window", window);
    return client.Post(("/shell/ipc/" + command).c_str(), headers, body, "application/json");
  }

  HeadlessBackend* backend;
  std::unique_ptr<App> app;
  std::atomic<int> reached{0};
  std::jthread loop;
};

// A start-up step that fails ends the program right after the page server started; the
// server must stop even when its thread has not begun listening yet.
TEST(HeadlessBackend, StopsWhenAskedRightAfterItStarted) {
  for (int n = 0; n < 100; ++n) {
    auto assets = std::make_shared<CompressedAssets>();
    App app(std::make_unique<HeadlessBackend>(HeadlessBackend::Options{assets}));
    ASSERT_TRUE(app.start());
    app.handle().force_exit(101);
    ASSERT_EQ(app.run(), 101);
  }
}

TEST(HeadlessBackend, OnlyRequestsWithTheKeyReachTheDispatcher) {
  Server s;
  s.make_window("library");
  const auto key = s.key_of("library");

  auto refused = s.post("echo", "{}", "wrong");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(s.post("echo", "{}", key, "no-such-window")->status, 403);
  EXPECT_EQ(s.reached, 0);

  auto echoed = s.post("echo", R"({"a":[1,2]})", key);
  EXPECT_EQ(echoed->status, 200);
  EXPECT_EQ(echoed->body, R"({"a":[1,2]})");
  auto empty_body = s.post("echo", "", key);
  EXPECT_EQ(empty_body->body, "{}");
  auto failed = s.post("fails", "{}", key);
  EXPECT_EQ(failed->status, 422);
  EXPECT_EQ(failed->body, "\"The folder is gone\"");
  auto missing = s.post("nope", "{}", key);
  EXPECT_EQ(missing->body, "\"Command nope not found\"");
  auto acl = s.post("shell:clipboard.write_text", "{}", key);
  EXPECT_EQ(acl->body, "\"Command shell:clipboard.write_text not allowed by ACL\"");
  EXPECT_EQ(s.reached, 2 + 1 + 1);  // echo twice, fails, nope
}

// A page acts as the window whose address it was given, whatever label it names: one
// window's key is refused for another window, the run's own key is refused, and a
// window's key ends with its window.
TEST(HeadlessBackend, APageIsTheWindowItsAddressWasIssuedFor) {
  Server s;
  s.make_window("library");
  s.make_window("settings");
  const auto library = s.key_of("library"), settings = s.key_of("settings");
  ASSERT_EQ(library.size(), 64u);
  EXPECT_NE(library, settings);
  EXPECT_NE(library, s.app->handle().page_key());

  EXPECT_EQ(s.post("whoami", "{}", library)->body, "\"library\"");
  EXPECT_EQ(s.post("whoami", "{}", settings, "settings")->body, "\"settings\"");
  EXPECT_EQ(s.post("whoami", "{}", settings, "")->body, "\"settings\"");  // no label named: its own
  EXPECT_EQ(s.post("whoami", "{}", library, "settings")->status, 403);
  EXPECT_EQ(s.post("whoami", "{}", s.app->handle().page_key(), "settings")->status, 403);
  httplib::Client client("127.0.0.1", s.backend->port());
  EXPECT_EQ(client.Get(("/shell/events?key=" + library + "&window=settings&page=page-2").c_str())->status, 403);
  EXPECT_EQ(s.reached, 3);

  s.destroy_window("settings");
  EXPECT_EQ(s.post("whoami", "{}", settings, "settings")->status, 403);
  s.make_window("settings");  // the same window again: its address is the same
  EXPECT_EQ(s.key_of("settings"), settings);
  EXPECT_EQ(s.post("whoami", "{}", settings, "settings")->body, "\"settings\"");
}

// A page of another site may know the port, and even the key: none of its requests, nor
// one that reaches the port under another name (DNS rebinding), gets past the server.
TEST(HeadlessBackend, RequestsFromAnotherSiteReachNothing) {
  Server s([](App& app) {
    app.register_scheme("quorbit-video", [](const AppHandle&, SchemeRequest, SchemeResponder responder) {
      responder.respond({200, {{"Content-Type", "image/png"}}, "png"});
    });
  });
  s.make_window("library");
  const auto key = s.key_of("library");
  const std::string own = "127.0.0.1:" + std::to_string(s.backend->port());
  httplib::Client client("127.0.0.1", s.backend->port());
  const std::string ipc = "/shell/ipc/echo";
  const std::string events = "/shell/events?key=" + key + "&window=library&page=page-9";
  struct Case {
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {{{"Origin", "https://attacker.example"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Origin", "http://localhost:" + std::to_string(s.backend->port())}}, 403},
      {{{"Host", "attacker.example:" + std::to_string(s.backend->port())}}, 403},
      {{{"Origin", "http://" + own}}, 200},
  };
  for (const auto& c : cases) {
    auto headers = c.headers;
    headers.emplace("X-Quorbit-Key", key);
    headers.emplace("X-Quorbit-Window", "library");
    headers.emplace("X-Quorbit-Page", "page-1");
    EXPECT_EQ(client.Post(ipc.c_str(), headers, "{}", "application/json")->status, c.status);
    EXPECT_EQ(client.Get("/index.html", c.headers)->status, c.status);
    EXPECT_EQ(client.Get("/quorbit-video/token/item/thumbnail", c.headers)->status, c.status);
    if (c.status == 403) {
      EXPECT_EQ(client.Get(events.c_str(), c.headers)->status, 403);
    }
  }
  EXPECT_EQ(s.reached, 1);
}

TEST(HeadlessBackend, EventsStreamToThePageThatListens) {
  std::promise<std::string> loaded;
  Server s([&](App& app) {
    app.on_page_load([&](const AppHandle&, const std::string& label) { loaded.set_value(label); });
  });
  s.make_window("library");
  const auto key = s.key_of("library");

  httplib::Client denied("127.0.0.1", s.backend->port());
  EXPECT_EQ(denied.Get("/shell/events?key=bad&window=library&page=page-1")->status, 403);

  std::promise<std::string> got;
  std::jthread reader([&] {
    httplib::Client client("127.0.0.1", s.backend->port());
    std::string seen;
    bool done = false;
    client.Get(("/shell/events?key=" + key + "&window=library&page=page-1").c_str(),
               [&](const char* data, size_t size) {
                 seen.append(data, size);
                 if (!done && seen.find("data: {\"event\":\"library-changed\"") != std::string::npos) {
                   done = true;
                   got.set_value(seen);
                   return false;
                 }
                 return true;
               });
  });
  ASSERT_EQ(s.post(std::string(facility::listen), R"({"event":"library-changed"})", key)->status, 200);
  // Emit until the stream has it: the stream may connect after the first emission.
  auto future = got.get_future();
  auto app = s.app->handle();
  while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    app.emit("library-changed", json::Value{{"revision", 2}});
  auto stream = future.get();
  EXPECT_NE(stream.find("event: ready"), std::string::npos);
  EXPECT_NE(stream.find(R"(,"payload":{"revision":2}})"), std::string::npos);
  // The page connecting its stream is its load, reported once with its window.
  EXPECT_EQ(loaded.get_future().get(), "library");
}

TEST(HeadlessBackend, SchemeRequestsReachTheirHandlerWhateverTheMethod) {
  std::mutex mutex;
  std::vector<SchemeRequest> seen;
  Server s([&](App& app) {
    app.register_scheme("quorbit-video", [&](const AppHandle&, SchemeRequest request, SchemeResponder responder) {
      {
        std::lock_guard lock(mutex);
        seen.push_back(request);
      }
      if (request.path == "/dropped") return;  // an unanswered request still ends
      // Answered later, from another thread.
      std::thread([responder = std::move(responder)]() mutable {
        responder.respond({206, {{"Content-Type", "video/mp4"}, {"Content-Range", "bytes 0-2/9"}}, "abc"});
      }).detach();
    });
  });
  httplib::Client client("127.0.0.1", s.backend->port());
  auto ranged = client.Get("/quorbit-video/token/item/video?rev=2", {{"Range", "bytes=0-2"}});
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->status, 206);
  EXPECT_EQ(ranged->body, "abc");
  EXPECT_EQ(ranged->get_header_value("Content-Type"), "video/mp4");
  EXPECT_EQ(ranged->get_header_value("Content-Range"), "bytes 0-2/9");
  EXPECT_EQ(client.Post("/quorbit-video/token/item/video", "x", "text/plain")->status, 206);
  auto dropped = client.Get("/quorbit-video/dropped");
  EXPECT_EQ(dropped->status, 404);
  EXPECT_EQ(dropped->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(dropped->body, "");

  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/token/item/video");
  EXPECT_EQ(seen[0].header("range"), "bytes=0-2");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, "x");
}

TEST(HeadlessBackend, ServesTheFrontEndAndRefusesWhatItCannotDecode) {
  Server s;
  s.make_window("library");
  httplib::Client client("127.0.0.1", s.backend->port());
  client.set_decompress(false);

  auto plain = client.Get("/", {{"Accept-Encoding", "identity"}});
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->body, "<!doctype html><title>Quorbit</title>");
  EXPECT_EQ(plain->get_header_value("Content-Type"), "text/html; charset=utf-8");

  auto compressed = client.Get("/index.html", {{"Accept-Encoding", "gzip, br"}});
  EXPECT_EQ(compressed->get_header_value("Content-Encoding"), "br");
  EXPECT_NE(compressed->body, plain->body);

  EXPECT_EQ(client.Get("/assets/broken.js", {{"Accept-Encoding", "identity"}})->status, 404);
  EXPECT_EQ(client.Get("/no-such-file.js")->status, 404);

  auto address = s.app->handle().page_address("library");
  EXPECT_EQ(address, "http://127.0.0.1:" + std::to_string(s.backend->port()) +
                         "/index.html?surface=library#window=library&key=" + s.key_of("library"));
}

}  // namespace
}  // namespace quorbit::desktop::window_shell
