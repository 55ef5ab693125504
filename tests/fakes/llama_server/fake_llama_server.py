#!/usr/bin/python3
# A stand-in for llama-server in tests. It takes llama-server's command line (only
# --port is used) and behaves as FAKE_LLAMA_MODE says:
#   ok             GET /health answers 200; POST /v1/chat/completions answers a fixed
#                  plan reply (FAKE_LLAMA_DELAY seconds late, FAKE_LLAMA_STATUS status,
#                  FAKE_LLAMA_BODY instead of the reply when set; FAKE_LLAMA_REPLIES, a
#                  file holding a JSON list of message contents, plays them in turn as the
#                  reply's content, the last one again once the list is used up)
#   FAKE_LLAMA_LOG, in every mode: a file to which each chat request body is appended as
#   one line
#   LLAMA_API_KEY, as the real server reads it: a POST without "Authorization: Bearer
#   {key}" gets 401 and is not logged
#   never_healthy  GET /health answers 503 for ever
#   exit           writes two error-stream lines and exits with 1 at once
#   steal          does not listen itself; a process outside its process group answers
#                  /health on the port instead (another program took the port)
# Every mode first writes a start-up line to standard error.
import http.server, json, os, sys, threading, time

mode = os.environ.get("FAKE_LLAMA_MODE", "ok")
port = int(sys.argv[sys.argv.index("--port") + 1])
sys.stderr.write("main: fake llama-server starting\n")
sys.stderr.flush()

REPLY = {
    "choices": [{"finish_reason": "stop", "index": 0,
                 "message": {"role": "assistant", "content": "```json\n{\"actions\": []}\n```"}}],
    "usage": {"completion_tokens": 7, "prompt_tokens": 20, "total_tokens": 27,
              "prompt_tokens_details": {"cached_tokens": 4}},
    "timings": {"cache_n": 4, "prompt_n": 16, "prompt_ms": 8.0, "predicted_n": 7, "predicted_ms": 70.0},
}


class Handler(http.server.BaseHTTPRequestHandler):
    played = 0
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def answer(self, status, body):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path != "/health":
            return self.answer(404, "{}")
        if mode == "never_healthy":
            return self.answer(503, '{"error":{"message":"Loading model"}}')
        self.answer(200, '{"status":"ok"}')

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        request = self.rfile.read(length)
        key = os.environ.get("LLAMA_API_KEY")
        if key and self.headers.get("Authorization") != "Bearer " + key:
            return self.answer(401, '{"error":{"message":"Invalid API Key","type":"authentication_error","code":401}}')
        log = os.environ.get("FAKE_LLAMA_LOG")
        if log:
            with open(log, "ab") as out:
                out.write(request.replace(b"\n", b" ") + b"\n")
        time.sleep(float(os.environ.get("FAKE_LLAMA_DELAY", "0")))
        body = os.environ.get("FAKE_LLAMA_BODY")
        if body is None:
            reply = json.loads(json.dumps(REPLY))
            replies = os.environ.get("FAKE_LLAMA_REPLIES")
            if replies:
                with open(replies) as f:
                    contents = json.load(f)
                with Handler.lock:
                    turn = min(Handler.played, len(contents) - 1)
                    Handler.played += 1
                reply["choices"][0]["message"]["content"] = contents[turn]
            reply["echo_max_tokens"] = json.loads(request).get("max_tokens")
            body = json.dumps(reply)
        self.answer(int(os.environ.get("FAKE_LLAMA_STATUS", "200")), body)


class Server(http.server.ThreadingHTTPServer):
    # A client that leaves before its answer (a health probe given up on a busy machine) is
    # no fault of the server's, and the real server writes nothing of it to its log, which
    # the program quotes when a start fails.
    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            return
        super().handle_error(request, client_address)


class SingleServer(http.server.HTTPServer):
    handle_error = Server.handle_error


if mode == "exit":
    sys.stderr.write("error: failed to load model\nmain: exiting due to model loading error\n")
    sys.exit(1)
if mode == "steal":
    parent = os.getpid()
    if os.fork() == 0:
        os.setsid()
        server = SingleServer(("127.0.0.1", port), Handler)
        server.timeout = 0.1
        while os.getppid() == parent:  # ends once the fake itself is gone
            server.handle_request()
        os._exit(0)
    time.sleep(30)
    sys.exit(0)
Server(("127.0.0.1", port), Handler).serve_forever()
