// The editor page's canvas in Debian's Chromium: a 3840 × 2160 picture with 60
// annotations of every kind, one of them dragged for 300 frames at Fit and at 100 %
// (redraw time per frame, from the page's "editor-redraw" measures), a press over 2,000
// annotations (the hit test, with and without loading a changed list), and a flattened
// 4K image: the page-thread part of starting it ("editor-flatten") and the longest gap
// between frames while it is drawn and encoded. Serves frontend/dist
// itself. Run: node bench/editor_canvas.mjs (after the front end's build).
import { createServer } from "node:http";
import { readFileSync, existsSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { png } from "../tests/e2e/helpers.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const dist = path.join(root, "frontend/dist");
const { chromium } = createRequire(path.join(root, "frontend/package.json"))("playwright-core");
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm", ".woff2": "font/woff2", ".woff": "font/woff" };

const server = createServer((req, res) => {
  const file = path.join(dist, decodeURIComponent(new URL(req.url, "http://x").pathname));
  if (!file.startsWith(dist) || !existsSync(file)) return res.writeHead(404).end();
  res.writeHead(200, { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));

// A 3840 × 2160 picture with some structure (stripes).
const picture = (w, h) => png(w, h, (x, y) => [(x >> 3) & 255, (y >> 3) & 255, ((x + y) >> 4) & 255]);

const browser = await chromium.launch({ executablePath: process.env.QUORBIT_CHROMIUM ?? "/usr/bin/chromium", args: ["--no-sandbox"] });
const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
await page.goto(`http://127.0.0.1:${server.address().port}/index.html?surface=editor`);
await page.waitForSelector("text=Open Image…");
await page.setInputFiles("main.qe-editor > section input[type=file]", { name: "4k.png", mimeType: "image/png", buffer: picture(3840, 2160) });
await page.waitForSelector("[data-testid=editor-count]");

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((p / 100) * values.length))];

const results = await page.evaluate(async () => {
  const store = window.__quorbitEditor;
  const kinds = ["arrow", "box", "ellipse", "triangle", "line", "freehand", "text", "highlight", "redact", "pixelate", "number"];
  const make = (i, n) => {
    const kind = kinds[i % kinds.length];
    const x = (i * 613) % 3500;
    const y = (i * 397) % 1900;
    const a = { id: `a${n}-${i}`, kind, color: "red", stroke_width: 8, x, y, width: 220, height: 140, x1: x, y1: y, x2: x + 260, y2: y + 120 };
    if (kind === "freehand") a.points = Array.from({ length: 40 }, (_, k) => ({ x: x + k * 6, y: y + Math.sin(k / 4) * 40 }));
    if (kind === "text") a.text = "Look at this";
    if (kind === "number") a.text = String(i);
    if (i % 7 === 0 && kind !== "redact") a.opacity = 0.6;
    return a;
  };
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const doc = store.state.document;
  store.commit({ ...doc, annotations: Array.from({ length: 60 }, (_, i) => make(i, 60)) });
  await frame();

  const out = {};
  for (const zoom of ["fit", 1]) {
    store.update((s) => ({ ...s, zoom }));
    await frame();
    const target = store.state.document.annotations[1]; // a box
    const scale = zoom === "fit" ? 0.3 : 1;
    store.update((s) => ({ ...s, selectedId: null }));
    store.pointerDown({ x: target.x + 100, y: target.y }, scale, 1);
    const frames = [];
    for (let f = 0; f < 300; f++) {
      performance.clearMeasures("editor-redraw");
      store.pointerMove({ x: target.x + 100 + f * 2, y: target.y + f });
      await frame();
      frames.push(performance.getEntriesByName("editor-redraw").reduce((t, e) => t + e.duration, 0));
    }
    store.pointerUp();
    out[`redraw ${zoom === "fit" ? "Fit" : "100 %"}`] = frames;
  }

  const many = Array.from({ length: 2000 }, (_, i) => make(i, 2000));
  store.commit({ ...store.state.document, annotations: many });
  await frame();
  const press = [];
  const pressLoaded = [];
  for (let i = 0; i < 50; i++) {
    // A changed list is loaded into the geometry module on the next press.
    store.commit({ ...store.state.document, annotations: [...store.state.document.annotations] });
    let t = performance.now();
    store.pointerDown({ x: (i * 71) % 3800, y: (i * 43) % 2100 }, 0.3, 1);
    press.push(performance.now() - t);
    store.pointerUp();
    t = performance.now();
    store.pointerDown({ x: (i * 71) % 3800, y: (i * 43) % 2100 }, 0.3, 1);
    pressLoaded.push(performance.now() - t);
    store.pointerUp();
  }
  out["press, list changed"] = press;
  out["press, list loaded"] = pressLoaded;

  store.commit({ ...store.state.document, annotations: Array.from({ length: 60 }, (_, i) => make(i, 61)) });
  await frame();
  const flatten = [];
  const gaps = [];
  for (let i = 0; i < 5; i++) {
    performance.clearMeasures("editor-flatten");
    store.commit({ ...store.state.document, annotations: [...store.state.document.annotations] });
    // The longest time between two frames while the picture is flattened and encoded: a
    // page thread blocked for at most one frame keeps it under two frame periods.
    let last = performance.now();
    let worst = 0;
    let running = true;
    const tick = (t) => {
      worst = Math.max(worst, t - last);
      last = t;
      if (running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    await store.lifecycle.estimate({ format: "png", quality: 85 }); // renders (cached until the document changes)
    await frame();
    running = false;
    flatten.push(performance.getEntriesByName("editor-flatten").reduce((t, e) => t + e.duration, 0));
    gaps.push(worst);
  }
  out["4K flatten (start, page)"] = flatten;
  out["4K flatten: longest frame gap"] = gaps;
  return out;
});

for (const [name, values] of Object.entries(results))
  console.log(`${name.padEnd(28)} p50 ${percentile(values, 50).toFixed(2)} ms  p95 ${percentile(values, 95).toFixed(2)} ms  max ${Math.max(...values).toFixed(2)} ms  (n=${values.length})`);
await browser.close();
server.close();
