// The highlight (accent) colour: the chosen swatch, applied to the document root as
// data-highlight and four colour variables, and matched from a system accent colour.
import { invoke, isNative, listen } from "../ipc/bridge";
import { HIGHLIGHT_KEY, readStorage, writeStorage } from "./storage";

export interface Swatch {
  id: string;
  name: string;
  dark: string;
  onDark: string;
  light: string;
  onLight: string;
}

export const DEFAULT_HIGHLIGHT = "system";

export const HIGHLIGHT_SWATCHES: readonly Swatch[] = [
  { id: "blue", name: "Blue", dark: "#0a84ff", onDark: "#ffffff", light: "#007aff", onLight: "#ffffff" },
  { id: "purple", name: "Purple", dark: "#bf5af2", onDark: "#ffffff", light: "#a550d6", onLight: "#ffffff" },
  { id: "pink", name: "Pink", dark: "#f74f9e", onDark: "#ffffff", light: "#d6307f", onLight: "#ffffff" },
  { id: "red", name: "Red", dark: "#ff453a", onDark: "#ffffff", light: "#e5372c", onLight: "#ffffff" },
  { id: "orange", name: "Orange", dark: "#ff9f0a", onDark: "#1b1b1b", light: "#d97400", onLight: "#ffffff" },
  { id: "yellow", name: "Yellow", dark: "#ffd60a", onDark: "#1b1b1b", light: "#b08600", onLight: "#ffffff" },
  { id: "green", name: "Green", dark: "#32d74b", onDark: "#1b1b1b", light: "#248a3d", onLight: "#ffffff" },
  { id: "graphite", name: "Graphite", dark: "#a1a1a6", onDark: "#1b1b1b", light: "#6e6e73", onLight: "#ffffff" },
  { id: "lime", name: "Lime", dark: "#cafa36", onDark: "#1b1b1b", light: "#6b9500", onLight: "#ffffff" },
];

export function findSwatch(id: string | null | undefined): Swatch | undefined {
  return HIGHLIGHT_SWATCHES.find((s) => s.id === id);
}

const VARIABLES = [
  ["--tm-highlight-dark", "dark"],
  ["--tm-highlight-on-dark", "onDark"],
  ["--tm-highlight-light", "light"],
  ["--tm-highlight-on-light", "onLight"],
] as const;

export function applyHighlight(id: string | null | undefined, root: HTMLElement = document.documentElement) {
  const swatch = findSwatch(id);
  root.setAttribute("data-highlight", swatch ? swatch.id : DEFAULT_HIGHLIGHT);
  for (const [name, field] of VARIABLES) {
    if (swatch) root.style.setProperty(name, swatch[field]);
    else root.style.removeProperty(name);
  }
}

// Applies the stored value, then follows the settings: an event that arrives before
// get_settings answers wins over that answer.
export function installHighlight(root: HTMLElement = document.documentElement) {
  applyHighlight(readStorage(HIGHLIGHT_KEY), root);
  if (!isNative()) return;
  let eventSeen = false;
  const take = (value: unknown) => {
    if (typeof value !== "string") return;
    applyHighlight(value, root);
    writeStorage(HIGHLIGHT_KEY, value);
  };
  listen<{ highlight_color?: unknown }>("settings-changed", (record) => {
    eventSeen = true;
    take(record.payload?.highlight_color);
  }).catch(() => {});
  invoke<{ highlight_color?: unknown }>("get_settings").then(
    (settings) => {
      if (!eventSeen) take(settings?.highlight_color);
    },
    () => {},
  );
}

function parseColor(text: string): [number, number, number] | null {
  const t = text.trim();
  let m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(t);
  if (m) return [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)];
  m = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/i.exec(t);
  if (m) return [Number(m[1]), Number(m[2]), Number(m[3])];
  m = /^color\(\s*[\w-]+\s+([\d.]+%?)\s+([\d.]+%?)\s+([\d.]+%?)/i.exec(t);
  if (m) {
    const scale = (c: string) => (c.endsWith("%") ? parseFloat(c) / 100 : parseFloat(c)) * 255;
    const values = [scale(m[1]), scale(m[2]), scale(m[3])];
    if (values.every((v) => v >= 0 && v <= 255)) return values as [number, number, number];
  }
  return null;
}

function hsv([r, g, b]: [number, number, number]): { hue: number; saturation: number } {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const d = max - min;
  let hue = 0;
  if (d > 0) {
    if (max === r) hue = 60 * (((g - b) / d) % 6);
    else if (max === g) hue = 60 * ((b - r) / d + 2);
    else hue = 60 * ((r - g) / d + 4);
  }
  if (hue < 0) hue += 360;
  return { hue, saturation: max === 0 ? 0 : d / max };
}

// The swatch nearest in hue to a colour, within 30 degrees; greys give graphite.
export function nearestSwatch(color: string): string | null {
  const rgb = parseColor(color);
  if (!rgb) return null;
  const { hue, saturation } = hsv(rgb);
  if (saturation < 0.15) return "graphite";
  let best: { id: string; distance: number } | null = null;
  for (const swatch of HIGHLIGHT_SWATCHES) {
    if (swatch.id === "lime") continue;
    const own = hsv(parseColor(swatch.dark)!);
    if (own.saturation < 0.15) continue;
    const delta = Math.abs(own.hue - hue);
    const distance = Math.min(delta, 360 - delta);
    if (!best || distance < best.distance) best = { id: swatch.id, distance };
  }
  return best && best.distance <= 30 ? best.id : null;
}
