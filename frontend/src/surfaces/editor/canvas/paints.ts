// How annotation colours resolve: presets, paint roles by kind, automatic text colour,
// and the CSS colours the canvas draws with. Redactions are always opaque.
import type { Annotation, Kind, Paint, PresetColor, Rgba } from "../model";
import { PRESET_NAMES } from "../model";

export const PRESETS: Record<PresetColor, Rgba> = {
  red: { red: 1, green: 0.23, blue: 0.19, alpha: 1 },
  orange: { red: 1, green: 0.58, blue: 0, alpha: 1 },
  yellow: { red: 1, green: 0.84, blue: 0.04, alpha: 1 },
  green: { red: 0.2, green: 0.78, blue: 0.35, alpha: 1 },
  blue: { red: 0.04, green: 0.52, blue: 1, alpha: 1 },
  purple: { red: 0.69, green: 0.32, blue: 0.87, alpha: 1 },
  white: { red: 1, green: 1, blue: 1, alpha: 1 },
  black: { red: 0, green: 0, blue: 0, alpha: 1 },
};

export type Role = "stroke" | "fill" | "none";
const ROLES: Record<Kind, Role> = {
  box: "stroke",
  ellipse: "stroke",
  triangle: "stroke",
  arrow: "stroke",
  line: "stroke",
  freehand: "stroke",
  highlight: "fill",
  redact: "fill",
  text: "fill",
  number: "fill",
  pixelate: "none",
};
export const paintRole = (kind: Kind): Role => ROLES[kind];
export const isFillable = (kind: Kind) => ["box", "ellipse", "triangle", "highlight", "redact", "text", "number"].includes(kind);

// Stroke-width limits: 1 for the outline kinds, 0.5 for the rest, 100 at most.
export const strokeFloor = (kind: Kind) => (["arrow", "box", "ellipse", "triangle", "line"].includes(kind) ? 1 : 0.5);
export const clampStroke = (kind: Kind, w: number) => Math.min(100, Math.max(strokeFloor(kind), w));

// Redactions and blurs are never see-through, whatever opacity is stored: what they
// cover must not show.
export const effectiveOpacity = (a: Annotation) =>
  a.kind === "redact" || a.kind === "pixelate" ? 1 : Math.min(1, Math.max(0.05, a.opacity ?? 1));

function opaqueFor(a: Annotation, c: Rgba): Rgba {
  return a.kind === "redact" ? { ...c, alpha: 1 } : c;
}

export const paintRgba = (p: Paint): Rgba => (p.kind === "preset" ? PRESETS[p.color] : p.rgba);
export const mainRgba = (a: Annotation): Rgba => opaqueFor(a, a.custom_color ?? PRESETS[a.color]);

export function strokeRgba(a: Annotation): Rgba | null {
  const role = paintRole(a.kind);
  if (role === "stroke") return mainRgba(a);
  if (role === "fill" && a.border) return opaqueFor(a, paintRgba(a.border));
  return null;
}

export function fillRgba(a: Annotation): Rgba | null {
  const role = paintRole(a.kind);
  if (role === "fill") return mainRgba(a);
  if (role === "stroke" && isFillable(a.kind) && a.fill) return opaqueFor(a, paintRgba(a.fill));
  return null;
}

const linear = (c: number) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
export const luminance = (c: Rgba) => 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);

// The text colour: the stored one, else black on yellow, white and light custom colours.
export function textRgba(a: Annotation): Rgba {
  if (a.custom_text_color) return a.custom_text_color;
  if (a.text_color) return PRESETS[a.text_color];
  if (a.custom_color) return luminance(a.custom_color) > 0.45 ? PRESETS.black : PRESETS.white;
  return a.color === "yellow" || a.color === "white" ? PRESETS.black : PRESETS.white;
}

export function css(c: Rgba, alphaFactor = 1): string {
  const b = (v: number) => Math.round(Math.min(1, Math.max(0, v)) * 255);
  return `rgba(${b(c.red)}, ${b(c.green)}, ${b(c.blue)}, ${Math.min(1, Math.max(0, c.alpha * alphaFactor))})`;
}

// "#RRGGBB" plus the alpha digits when alpha < 0.999.
export function hex(c: Rgba): string {
  const h = (v: number) => Math.round(v * 255).toString(16).toUpperCase().padStart(2, "0");
  return `#${h(c.red)}${h(c.green)}${h(c.blue)}${c.alpha < 0.999 ? h(c.alpha) : ""}`;
}

// The preset nearest in red, green and blue; ties go to the earlier one.
export function nearestPreset(c: Rgba): PresetColor {
  let best: PresetColor = "red";
  let bestDistance = Infinity;
  for (const name of PRESET_NAMES) {
    const p = PRESETS[name];
    const d = (c.red - p.red) ** 2 + (c.green - p.green) ** 2 + (c.blue - p.blue) ** 2;
    if (d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  return best;
}
