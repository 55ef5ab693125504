#!/usr/bin/python3
# A stand-in for whisper-server in tests. It takes whisper-server's command line (only
# --host, --port and --request-path are used) and, as the build of scripts/setup does,
# the request path from WHISPER_ARG_REQUEST_PATH, whose name its --help text gives
# (FAKE_WHISPER_ARGS_ONLY=1: neither, as another build of whisper-server). It answers
# GET {path}/health with 200 and every POST {path}/inference with a verbose JSON reply,
# one scripted answer per request (any other path gets 404, as the real server's do):
#   FAKE_WHISPER_SCRIPT  a file of JSON lines, used in order (the last one repeats):
#                        {"text": " hello from quorbit", "delay": 0.2, "status": 200,
#                         "body": "raw reply instead of the JSON"}; every key optional
#   FAKE_WHISPER_TEXT    the text of every reply when there is no script
#   FAKE_WHISPER_LOG     a file that gets one JSON line per request: the prompt field
#                        (null without one), the WAV's size in bytes, and its sample
#                        rate and length in seconds from its header (0 when unreadable)
import http.server, json, os, re, struct, sys, threading, time

args = sys.argv[1:]
args_only = os.environ.get("FAKE_WHISPER_ARGS_ONLY") == "1"
if "--help" in args:
    sys.stderr.write("usage: fake whisper-server [options]\n  --request-path PATH\n")
    if not args_only:
        sys.stderr.write("  environment WHISPER_ARG_REQUEST_PATH  request path for all requests\n")
    sys.exit(0)
host = args[args.index("--host") + 1] if "--host" in args else "127.0.0.1"
port = int(args[args.index("--port") + 1])
prefix = args[args.index("--request-path") + 1] if "--request-path" in args else ""
if not args_only and os.environ.get("WHISPER_ARG_REQUEST_PATH"):
    prefix = os.environ["WHISPER_ARG_REQUEST_PATH"]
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


def wav_format(wav):
    """The sample rate and the seconds of a RIFF WAV's data; (0, 0) when unreadable."""
    if wav is None or len(wav) < 12 or wav[:4] != b"RIFF" or wav[8:12] != b"WAVE":
        return 0, 0
    rate, block, at = 0, 0, 12
    while at + 8 <= len(wav):
        name, size = wav[at:at + 4], struct.unpack("<I", wav[at + 4:at + 8])[0]
        if name == b"fmt " and size >= 16:
            rate, block = struct.unpack("<I", wav[at + 12:at + 16])[0], struct.unpack("<H", wav[at + 20:at + 22])[0]
        if name == b"data":
            size = min(size, len(wav) - at - 8)
            return rate, (size / (rate * block) if rate and block else 0)
        at += 8 + size + (size & 1)
    return rate, 0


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
        self.answer(200 if self.path == prefix + "/health" else 404, '{"status":"ok"}')

    def do_POST(self):
        global served
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path != prefix + "/inference":
            return self.answer(404, "File Not Found")
        with lock:
            step = script[min(served, len(script) - 1)] if script else {}
            served += 1
        if os.environ.get("FAKE_WHISPER_LOG"):
            prompt = field(body, "prompt")
            wav = field(body, "file")
            rate, seconds = wav_format(wav)
            with open(os.environ["FAKE_WHISPER_LOG"], "a") as log:
                log.write(json.dumps({"prompt": prompt.decode() if prompt is not None else None,
                                      "wav_bytes": len(wav) if wav is not None else 0,
                                      "wav_rate": rate, "wav_seconds": seconds}) + "\n")
        time.sleep(float(step.get("delay", 0)))
        if "body" in step:
            return self.answer(int(step.get("status", 200)), step["body"])
        text = step.get("text", os.environ.get("FAKE_WHISPER_TEXT", " hello from quorbit"))
        words = [{"word": " " + w, "start": 0.2 * i, "end": 0.2 * i + 0.18} for i, w in enumerate(text.split())]
        reply = {"segments": [{"text": text, "start": 0.0, "end": 0.2 * len(words), "no_speech_prob": 0.01,
                               "words": words}]}
        self.answer(int(step.get("status", 200)), json.dumps(reply))


class Server(http.server.ThreadingHTTPServer):
    # A client that leaves before its answer (a health probe given up on a busy machine) is
    # no fault of the server's, and the real server writes nothing of it to its log.
    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            return
        super().handle_error(request, client_address)


Server((host, port), Handler).serve_forever()
