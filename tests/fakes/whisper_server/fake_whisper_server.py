#!/usr/bin/python3
# A stand-in for whisper-server in tests. It takes whisper-server's command line (only
# --host and --port are used), answers GET /health with 200 and every POST /inference
# with a verbose JSON reply, one scripted answer per request:
#   FAKE_WHISPER_SCRIPT  a file of JSON lines, used in order (the last one repeats):
#                        {"text": " hello from quorbit", "delay": 0.2, "status": 200,
#                         "body": "raw reply instead of the JSON"}; every key optional
#   FAKE_WHISPER_TEXT    the text of every reply when there is no script
#   FAKE_WHISPER_LOG     a file that gets one JSON line per request: the prompt field
#                        (null without one) and the WAV's size in bytes
import http.server, json, os, re, sys, threading, time

args = sys.argv[1:]
host = args[args.index("--host") + 1] if "--host" in args else "127.0.0.1"
port = int(args[args.index("--port") + 1])
script = []
if os.environ.get("FAKE_WHISPER_SCRIPT"):
    with open(os.environ["FAKE_WHISPER_SCRIPT"]) as f:
        script = [json.loads(line) for line in f if line.strip()]
served = 0
lock = threading.Lock()
sys.stderr.write("whisper_init_from_file: fake whisper-server\n")
sys.stderr.flush()


def field(body, name):
    match = re.search(rb'name="' + name.encode() + rb'"(?:; filename="[^"]*")?\r\n(?:[^\r\n]*\r\n)*?\r\n(.*?)\r\n--',
                      body, re.S)
    return match.group(1) if match else None


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, data):
        data = data.encode() if isinstance(data, str) else data
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.answer(200 if self.path == "/health" else 404, '{"status":"ok"}')

    def do_POST(self):
        global served
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with lock:
            step = script[min(served, len(script) - 1)] if script else {}
            served += 1
        if os.environ.get("FAKE_WHISPER_LOG"):
            prompt = field(body, "prompt")
            wav = field(body, "file")
            with open(os.environ["FAKE_WHISPER_LOG"], "a") as log:
                log.write(json.dumps({"prompt": prompt.decode() if prompt is not None else None,
                                      "wav_bytes": len(wav) if wav is not None else 0}) + "\n")
        time.sleep(float(step.get("delay", 0)))
        if "body" in step:
            return self.answer(int(step.get("status", 200)), step["body"])
        text = step.get("text", os.environ.get("FAKE_WHISPER_TEXT", " hello from quorbit"))
        words = [{"word": " " + w, "start": 0.2 * i, "end": 0.2 * i + 0.18} for i, w in enumerate(text.split())]
        reply = {"segments": [{"text": text, "start": 0.0, "end": 0.2 * len(words), "no_speech_prob": 0.01,
                               "words": words}]}
        self.answer(int(step.get("status", 200)), json.dumps(reply))


http.server.ThreadingHTTPServer((host, port), Handler).serve_forever()
