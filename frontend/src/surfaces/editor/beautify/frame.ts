// Beautify: the picture on a background card. Settings with their defaults and checks,
// the layout, the drawing of the frame, the palette taken from the picture, and framing
// and unframing a document (annotations move with the picture).
import type { Annotation, EditorDocument, Shot } from "../model";

export type Background =
  | { kind: "preset"; id: string }
  | { kind: "solid"; color: string }
  | { kind: "image" }
  | { kind: "none" };
export const ASPECTS = ["auto", "1:1", "4:3", "3:2", "16:9", "4:5", "9:16"] as const;
export type Aspect = (typeof ASPECTS)[number];
export const FRAMES = ["none", "light", "dark"] as const;
export type WindowFrame = (typeof FRAMES)[number];

export interface BeautifySettings {
  background: Background;
  padding: number; // 0..40, percent of the longer side
  cornerRadius: number; // 0..40 units
  shadow: number; // 0..100 percent
  frame: WindowFrame;
  aspect: Aspect;
}

export const DEFAULT_SETTINGS: BeautifySettings = {
  background: { kind: "preset", id: "aurora" },
  padding: 12,
  cornerRadius: 12,
  shadow: 50,
  frame: "none",
  aspect: "auto",
};

type Preset = { id: string; name: string } & (
  | { kind: "gradient"; angle: number; colors: string[] }
  | { kind: "mesh"; base: string; blobs: [number, number, number, string][] }
);

export const PRESETS: Preset[] = [
  { id: "aurora", name: "Aurora", kind: "gradient", angle: 135, colors: ["#5b6cff", "#a855f7", "#ff6ac1"] },
  { id: "sunset", name: "Sunset", kind: "gradient", angle: 135, colors: ["#ff9a5a", "#ff5e7d", "#7b3fe4"] },
  { id: "ocean", name: "Ocean", kind: "gradient", angle: 135, colors: ["#38bdf8", "#2563eb", "#1e1b4b"] },
  { id: "mint", name: "Mint", kind: "gradient", angle: 135, colors: ["#a7f3d0", "#34d399", "#0f766e"] },
  { id: "peach", name: "Peach", kind: "gradient", angle: 135, colors: ["#fde68a", "#fdba74", "#fb7185"] },
  { id: "candy", name: "Candy", kind: "gradient", angle: 135, colors: ["#f0abfc", "#c084fc", "#60a5fa"] },
  {
    id: "bloom",
    name: "Bloom",
    kind: "mesh",
    base: "#f6e7ff",
    blobs: [
      [0.15, 0.2, 0.55, "#ffb3d9"],
      [0.85, 0.25, 0.5, "#b3c7ff"],
      [0.5, 0.95, 0.6, "#ffe0b3"],
    ],
  },
  {
    id: "nebula",
    name: "Nebula",
    kind: "mesh",
    base: "#0b1020",
    blobs: [
      [0.15, 0.2, 0.6, "#5b21b6"],
      [0.9, 0.15, 0.5, "#0e7490"],
      [0.6, 0.9, 0.6, "#be185d"],
    ],
  },
  {
    id: "lagoon",
    name: "Lagoon",
    kind: "mesh",
    base: "#042f2e",
    blobs: [
      [0.2, 0.8, 0.6, "#0d9488"],
      [0.85, 0.2, 0.55, "#1d4ed8"],
    ],
  },
  { id: "sky", name: "Sky", kind: "gradient", angle: 160, colors: ["#e0f2fe", "#bfdbfe", "#93c5fd"] },
  { id: "paper", name: "Paper", kind: "gradient", angle: 180, colors: ["#faf9f6", "#e9e6df"] },
  { id: "graphite", name: "Graphite", kind: "gradient", angle: 135, colors: ["#4b5563", "#1f2937"] },
  { id: "midnight", name: "Midnight", kind: "gradient", angle: 135, colors: ["#1f2937", "#111827", "#030712"] },
];

const HEX6 = /^#[0-9a-fA-F]{6}$/;
const inRange = (v: unknown, max: number): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0 && v <= max;

function readBackground(v: unknown): Background | null {
  if (typeof v !== "object" || v === null) return null;
  const b = v as Record<string, unknown>;
  if (b.kind === "preset" && PRESETS.some((p) => p.id === b.id)) return { kind: "preset", id: b.id as string };
  if (b.kind === "solid" && typeof b.color === "string" && HEX6.test(b.color)) return { kind: "solid", color: b.color.toLowerCase() };
  if (b.kind === "image") return { kind: "image" };
  if (b.kind === "none") return { kind: "none" };
  return null;
}

// Settings from stored JSON: each missing or invalid field takes its default.
export function readSettings(v: unknown): BeautifySettings {
  const s = typeof v === "object" && v !== null ? (v as Record<string, unknown>) : {};
  return {
    background: readBackground(s.background) ?? DEFAULT_SETTINGS.background,
    padding: inRange(s.padding, 40) ? s.padding : DEFAULT_SETTINGS.padding,
    cornerRadius: inRange(s.cornerRadius, 40) ? s.cornerRadius : DEFAULT_SETTINGS.cornerRadius,
    shadow: inRange(s.shadow, 100) ? s.shadow : DEFAULT_SETTINGS.shadow,
    frame: FRAMES.includes(s.frame as WindowFrame) ? (s.frame as WindowFrame) : DEFAULT_SETTINGS.frame,
    aspect: ASPECTS.includes(s.aspect as Aspect) ? (s.aspect as Aspect) : DEFAULT_SETTINGS.aspect,
  };
}

export const STORAGE_KEY = "quorbit.editor.beautify";

export function storedSettings(storage: Pick<Storage, "getItem"> | null): BeautifySettings {
  try {
    const text = storage?.getItem(STORAGE_KEY);
    return readSettings(text ? JSON.parse(text) : null);
  } catch {
    return DEFAULT_SETTINGS;
  }
}

export function storeSettings(storage: Pick<Storage, "setItem"> | null, settings: BeautifySettings) {
  try {
    storage?.setItem(STORAGE_KEY, JSON.stringify(settings));
  } catch {
    // Not remembered; the frame itself is applied.
  }
}

export interface Layout {
  unit: number;
  width: number; // output
  height: number;
  card: { x: number; y: number; width: number; height: number };
  picture: { x: number; y: number }; // the picture's origin in the output
  bar: number;
  radius: number;
}

export function layout(w: number, h: number, s: BeautifySettings): Layout {
  const unit = Math.max(1, Math.max(w, h) / 1200);
  const pad = Math.round((Math.max(w, h) * s.padding) / 100);
  const bar = s.frame === "none" ? 0 : Math.round(30 * unit);
  const cardW = w;
  const cardH = h + bar;
  let width = Math.max(1, cardW + 2 * pad);
  let height = Math.max(1, cardH + 2 * pad);
  if (s.aspect !== "auto") {
    const [a, b] = s.aspect.split(":").map(Number);
    const r = a / b;
    if (width / height < r) width = Math.round(height * r);
    else height = Math.round(width / r);
  }
  const x = Math.round((width - cardW) / 2);
  const y = Math.round((height - cardH) / 2);
  const radius = Math.min(Math.round(s.cornerRadius * unit), Math.floor(Math.min(cardW, cardH) / 2));
  return { unit, width, height, card: { x, y, width: cardW, height: cardH }, picture: { x, y: y + bar }, bar, radius };
}

// True when the settings would leave the picture exactly as it is.
export function leavesAsIs(w: number, h: number, s: BeautifySettings): boolean {
  const l = layout(w, h, s);
  return s.background.kind === "none" && l.width === w && l.height === h && l.bar === 0 && l.radius === 0 && s.shadow === 0;
}

const rgbOf = (hex: string) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
const lum = ([r, g, b]: number[]) => (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
const toHex = (c: number[]) => `#${c.map((v) => Math.round(Math.min(255, Math.max(0, v))).toString(16).padStart(2, "0")).join("")}`;

// Up to three colours of the picture, lightest first (see the palette rule).
export function paletteOf(pixels: Uint8ClampedArray): string[] {
  const groups = new Map<number, { sum: number[]; n: number }>();
  for (let i = 0; i < pixels.length; i += 4) {
    if (pixels[i + 3] < 128) continue;
    const key = ((pixels[i] >> 4) << 8) | ((pixels[i + 1] >> 4) << 4) | (pixels[i + 2] >> 4);
    const g = groups.get(key) ?? { sum: [0, 0, 0], n: 0 };
    g.sum = [g.sum[0] + pixels[i], g.sum[1] + pixels[i + 1], g.sum[2] + pixels[i + 2]];
    g.n += 1;
    groups.set(key, g);
  }
  let colours = [...groups.values()].map((g) => {
    const c = g.sum.map((v) => v / g.n);
    const max = Math.max(...c);
    const saturation = max === 0 ? 0 : (max - Math.min(...c)) / max;
    return { c, saturation, score: g.n * (0.25 + saturation) };
  });
  colours.sort((a, b) => b.score - a.score);
  const saturated = colours.filter((c) => c.saturation >= 0.2);
  if (saturated.length >= 2) colours = saturated;
  const taken: number[][] = [];
  for (const { c } of colours) {
    if (taken.length === 3) break;
    if (taken.every((t) => Math.hypot(t[0] - c[0], t[1] - c[1], t[2] - c[2]) >= 60)) taken.push(c);
  }
  if (taken.length === 1) taken.push(taken[0].map((v) => v * 0.55));
  return taken.sort((a, b) => lum(b) - lum(a)).map(toHex);
}

function gradient(ctx: CanvasRenderingContext2D, W: number, H: number, angle: number, colors: string[]) {
  const t = (angle * Math.PI) / 180;
  const length = Math.abs(W * Math.sin(t)) + Math.abs(H * Math.cos(t));
  const dx = (Math.sin(t) * length) / 2;
  const dy = (-Math.cos(t) * length) / 2;
  const g = ctx.createLinearGradient(W / 2 - dx, H / 2 - dy, W / 2 + dx, H / 2 + dy);
  colors.forEach((c, i) => g.addColorStop(colors.length === 1 ? 0 : i / (colors.length - 1), c));
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, W, H);
}

function backgroundIsDark(s: BeautifySettings, palette: string[]): boolean {
  const b = s.background;
  let colours: string[] = [];
  if (b.kind === "solid") colours = [b.color];
  else if (b.kind === "image") colours = palette.length >= 2 ? palette : ["#4b5563", "#1f2937"];
  else if (b.kind === "preset") {
    const p = PRESETS.find((x) => x.id === b.id)!;
    colours = p.kind === "mesh" ? [p.base] : p.colors;
  }
  if (!colours.length) return false;
  return colours.reduce((t, c) => t + lum(rgbOf(c)), 0) / colours.length < 0.5;
}

// Draws the framed picture onto a canvas of the output size (at `scale` for previews).
export function drawFrame(ctx: CanvasRenderingContext2D, picture: CanvasImageSource, w: number, h: number, s: BeautifySettings, palette: string[], scale = 1) {
  const l = layout(w, h, s);
  const W = l.width;
  const H = l.height;
  ctx.save();
  ctx.scale(scale, scale);
  const b = s.background;
  if (b.kind === "solid") {
    ctx.fillStyle = b.color;
    ctx.fillRect(0, 0, W, H);
  } else if (b.kind === "image") {
    gradient(ctx, W, H, 135, palette.length >= 2 ? palette : ["#4b5563", "#1f2937"]);
  } else if (b.kind === "preset") {
    const p = PRESETS.find((x) => x.id === b.id)!;
    if (p.kind === "gradient") gradient(ctx, W, H, p.angle, p.colors);
    else {
      ctx.fillStyle = p.base;
      ctx.fillRect(0, 0, W, H);
      for (const [x, y, r, colour] of p.blobs) {
        const radius = r * Math.max(W, H);
        const g = ctx.createRadialGradient(x * W, y * H, 0, x * W, y * H, radius);
        const [cr, cg, cb] = rgbOf(colour);
        g.addColorStop(0, colour);
        g.addColorStop(0.6, `rgba(${cr}, ${cg}, ${cb}, 0.45)`);
        g.addColorStop(1, `rgba(${cr}, ${cg}, ${cb}, 0)`);
        ctx.fillStyle = g;
        ctx.fillRect(0, 0, W, H);
      }
    }
  }
  const card = () => {
    ctx.beginPath();
    ctx.roundRect(l.card.x, l.card.y, l.card.width, l.card.height, l.radius);
  };
  if (s.shadow > 0) {
    const t = s.shadow / 100;
    ctx.save();
    ctx.shadowColor = `rgba(0, 0, 0, ${(0.18 + 0.34 * t).toFixed(3)})`;
    ctx.shadowBlur = 64 * t * l.unit * scale;
    ctx.shadowOffsetY = 24 * t * l.unit * scale;
    card();
    ctx.fillStyle = "black";
    ctx.fill();
    ctx.restore();
  }
  ctx.save();
  card();
  ctx.clip();
  if (l.bar > 0) {
    const dark = s.frame === "dark";
    ctx.fillStyle = dark ? "#2b2b2d" : "#ececec";
    ctx.fillRect(l.card.x, l.card.y, l.card.width, l.bar);
    const hair = Math.max(1, l.unit);
    ctx.fillStyle = dark ? "rgba(255, 255, 255, 0.08)" : "rgba(0, 0, 0, 0.1)";
    ctx.fillRect(l.card.x, l.card.y + l.bar - hair, l.card.width, hair);
    ["#ff5f57", "#febc2e", "#28c840"].forEach((colour, i) => {
      ctx.beginPath();
      ctx.arc(l.card.x + (13 + 20 * i) * l.unit, l.card.y + l.bar / 2, 6 * l.unit, 0, 2 * Math.PI);
      ctx.fillStyle = colour;
      ctx.fill();
    });
  }
  ctx.drawImage(picture, l.picture.x, l.picture.y, w, h);
  ctx.restore();
  if (s.background.kind !== "none" || s.shadow > 0) {
    const width = Math.max(1, l.unit);
    ctx.beginPath();
    ctx.roundRect(l.card.x + width / 2, l.card.y + width / 2, l.card.width - width, l.card.height - width, Math.max(0, l.radius - width / 2));
    ctx.lineWidth = width;
    ctx.strokeStyle = backgroundIsDark(s, palette) ? "rgba(255, 255, 255, 0.14)" : "rgba(0, 0, 0, 0.12)";
    ctx.stroke();
  }
  ctx.restore();
}

const shift = (list: readonly Annotation[], dx: number, dy: number, move: (a: Annotation, dx: number, dy: number) => Annotation) =>
  dx === 0 && dy === 0 ? list : list.map((a) => move(a, dx, dy));

// The document without its frame: the base picture, annotations shifted back.
export function unframe(doc: EditorDocument, move: (a: Annotation, dx: number, dy: number) => Annotation): EditorDocument {
  const framing = doc.shot?.framing;
  if (!framing) return doc;
  const base = framing.base;
  const l = layout(base.pixelSize.width, base.pixelSize.height, framing.settings as BeautifySettings);
  return { shot: base, annotations: shift(doc.annotations, -l.picture.x, -l.picture.y, move) };
}

// The unframed document framed with the settings; `render` makes the framed picture.
export function frame(
  doc: EditorDocument,
  settings: BeautifySettings,
  render: (base: Shot, settings: BeautifySettings) => CanvasImageSource,
  move: (a: Annotation, dx: number, dy: number) => Annotation,
): EditorDocument {
  const base = doc.shot!;
  const l = layout(base.pixelSize.width, base.pixelSize.height, settings);
  const shot: Shot = {
    image: render(base, settings),
    pixelSize: { width: l.width, height: l.height },
    provenance: base.provenance && { ...base.provenance, framed: true },
    framing: { base, settings },
  };
  return { shot, annotations: shift(doc.annotations, l.picture.x, l.picture.y, move) };
}
