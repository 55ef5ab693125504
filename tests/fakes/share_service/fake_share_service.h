// A loopback HTTPS stand-in for the link-sharing service, for tests. It serves
// https://share.test on 127.0.0.1 (clients map the name with a connect-to entry) with a
// certificate signed by a certificate authority made afresh by make_test_pki, records
// every request exactly as it arrived, and answers with whatever the test scripts.
//
// Header-only so that a test program can use it without a library of its own. The
// server runs on its own thread; the recorded requests and the scripted answer are
// guarded by one mutex.
#pragma once

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorbit::tests::fakes {

// Certificates made at test time with the openssl program:
//   ca.pem                 the test certificate authority
//   server.pem/server.key  share.test, signed by that authority
//   rogue.pem/rogue.key    share.test, self-signed (trusted by nobody)
struct TestPki {
  std::filesystem::path dir;
  std::filesystem::path ca() const { return dir / "ca.pem"; }
  std::filesystem::path cert() const { return dir / "server.pem"; }
  std::filesystem::path key() const { return dir / "server.key"; }
  std::filesystem::path rogue_cert() const { return dir / "rogue.pem"; }
  std::filesystem::path rogue_key() const { return dir / "rogue.key"; }
};

inline TestPki make_test_pki(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::string script = "set -e; cd '" + dir.string() + R"(';
curve='-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes'
openssl req -x509 $curve -keyout ca.key -out ca.pem -days 2 -subj '/CN=Quorbit Test CA' \
  -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign'
openssl req $curve -keyout server.key -out server.csr -subj '/CN=share.test'
printf 'subjectAltName=DNS:share.test\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile server.ext
openssl req -x509 $curve -keyout rogue.key -out rogue.pem -days 2 -subj '/CN=share.test' \
  -addext 'subjectAltName=DNS:share.test'
)";
  std::string command = "bash -c \"$QUORBIT_PKI_SCRIPT\" >/dev/null 2>&1";
  ::setenv("QUORBIT_PKI_SCRIPT", script.c_str(), 1);
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificates");
  return TestPki{dir};
}

struct RecordedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

struct ScriptedAnswer {
  int status = 201;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string content_type = "application/json";
  bool chunked = false;  // send the body without a Content-Length
};

class FakeShareService {
 public:
  FakeShareService(const std::filesystem::path& cert, const std::filesystem::path& key)
      : server_(cert.c_str(), key.c_str()) {
    if (!server_.is_valid()) throw std::runtime_error("the fake share service could not load its certificate");
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    server_.Delete(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The socket already listens, so early connections wait in its backlog; still, let
    // the accept loop start before the first request.
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~FakeShareService() {
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string connect_to() const { return "share.test:443:127.0.0.1:" + std::to_string(port_); }

  void script(ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    RecordedRequest r{req.method, req.path, {}, req.body};
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // cpp-httplib adds these two itself; they never came over the wire.
      if (lower == "remote_addr" || lower == "remote_port" || lower == "local_addr" || lower == "local_port") continue;
      r.headers.emplace(lower, value);
    }
    requests_.push_back(std::move(r));
    res.status = answer_.status;
    for (const auto& [name, value] : answer_.headers) res.set_header(name, value);
    if (!answer_.chunked) {
      res.set_content(answer_.body, answer_.content_type);
      return;
    }
    res.set_chunked_content_provider(
        answer_.content_type, [body = answer_.body](std::size_t offset, httplib::DataSink& sink) {
          if (offset < body.size())
            sink.write(body.data() + offset, std::min<std::size_t>(4096, body.size() - offset));
          else
            sink.done();
          return true;
        });
  }

  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;  // guards requests_ and answer_
  std::vector<RecordedRequest> requests_;
  ScriptedAnswer answer_;
};

}  // namespace quorbit::tests::fakes
