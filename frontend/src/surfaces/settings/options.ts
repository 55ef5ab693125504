// The fixed options of the settings rows: break intervals and lengths, card closing
// times, highlight colours and the taskbar icons.
export const INTERVALS = [5, 10, 15, 20, 25, 30, 45, 60, 90, 120, 180, 240];
export const EYE_LENGTHS = [10, 20, 30, 45, 60, 90, 120];
export const MOVEMENT_LENGTHS = [30, 60, 120, 180, 300, 600, 900];

export function intervalLabel(minutes: number): string {
  if (minutes % 60 === 0) return minutes === 60 ? "1 hour" : `${minutes / 60} hours`;
  return `${minutes} minutes`;
}
export const eyeLengthLabel = (seconds: number) => `${seconds} seconds`;
export function movementLengthLabel(seconds: number): string {
  if (seconds === 30) return "30 seconds";
  if (seconds === 60) return "1 minute";
  return `${seconds / 60} minutes`;
}

export const CARD_CLOSE: [number, string][] = [
  [0, "Never"],
  [5, "5 seconds"],
  [10, "10 seconds"],
  [30, "30 seconds"],
  [60, "1 minute"],
];

export const HIGHLIGHTS: [string, string][] = [
  ["system", "Match System"],
  ["blue", "Blue"],
  ["purple", "Purple"],
  ["pink", "Pink"],
  ["red", "Red"],
  ["orange", "Orange"],
  ["yellow", "Yellow"],
  ["green", "Green"],
  ["graphite", "Graphite"],
  ["lime", "Lime"],
];

// The named swatches' colours (the same as the swatch style rules), for matching the
// system accent.
const SWATCH_RGB: Record<string, [number, number, number]> = {
  blue: [0x0a, 0x84, 0xff],
  purple: [0xbf, 0x5a, 0xf2],
  pink: [0xff, 0x37, 0x5f],
  red: [0xff, 0x45, 0x3a],
  orange: [0xff, 0x9f, 0x0a],
  yellow: [0xff, 0xd6, 0x0a],
  green: [0x32, 0xd7, 0x4b],
  graphite: [0x8e, 0x8e, 0x93],
};

function hueAndSaturation([r, g, b]: [number, number, number]): [number, number] {
  const [R, G, B] = [r / 255, g / 255, b / 255];
  const max = Math.max(R, G, B);
  const min = Math.min(R, G, B);
  const delta = max - min;
  const saturation = max === 0 ? 0 : delta / max;
  if (delta === 0) return [0, saturation];
  let hue = max === R ? ((G - B) / delta) % 6 : max === G ? (B - R) / delta + 2 : (R - G) / delta + 4;
  hue *= 60;
  return [hue < 0 ? hue + 360 : hue, saturation];
}

// The named swatch the system accent colour matches: Graphite for a nearly grey accent,
// else the swatch of the nearest hue at most 30 degrees away (never Lime); none otherwise.
export function matchingSwatch(accent: [number, number, number] | null): string | null {
  if (!accent) return null;
  const [hue, saturation] = hueAndSaturation(accent);
  if (saturation < 0.15) return "graphite";
  let best: string | null = null;
  let nearest = 31;
  for (const [name, rgb] of Object.entries(SWATCH_RGB)) {
    if (name === "graphite") continue;
    const distance = Math.abs(hueAndSaturation(rgb)[0] - hue);
    const around = Math.min(distance, 360 - distance);
    if (around <= 30 && around < nearest) {
      nearest = around;
      best = name;
    }
  }
  return best;
}

// "rgb(10, 132, 255)" or "rgba(…)" as red, green, blue; null for anything else.
export function parseRgb(text: string): [number, number, number] | null {
  const m = /^rgba?\(\s*(\d+)[,\s]+(\d+)[,\s]+(\d+)/.exec(text.trim());
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

// The Highlight color row: the swatches shown (the one matching the system accent left
// out unless selected) and the row's description.
export function highlightRow(selected: string, accent: [number, number, number] | null): { shown: [string, string][]; description: string } {
  const match = matchingSwatch(accent);
  const name = (value: string) => HIGHLIGHTS.find(([v]) => v === value)?.[1] ?? "Match System";
  const shown = HIGHLIGHTS.filter(([value]) => value === "system" || value !== match || value === selected);
  const description = selected === "system" ? (match ? `Match System (${name(match)})` : "Match System") : name(selected);
  return { shown, description };
}

export const DOCK_ICONS: { id: string; name: string; background: string; mark: string }[] = [
  { id: "default", name: "Quorbit", background: "#1B1B1B", mark: "#FFFFFF" },
  { id: "light", name: "Paper", background: "#F5F6F1", mark: "#1B1B1B" },
  { id: "raspberry", name: "Raspberry", background: "#C91F59", mark: "#FFF3E5" },
  { id: "ocean", name: "Ocean", background: "#1E5BD8", mark: "#FFFFFF" },
  { id: "tangerine", name: "Tangerine", background: "#FF7A1A", mark: "#1B1B1B" },
  { id: "graphite", name: "Graphite", background: "#48484C", mark: "#CAFA36" },
];
