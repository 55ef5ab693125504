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

export const DOCK_ICONS: { id: string; name: string; background: string; mark: string }[] = [
  { id: "default", name: "Quorbit", background: "#1B1B1B", mark: "#FFFFFF" },
  { id: "light", name: "Paper", background: "#F5F6F1", mark: "#1B1B1B" },
  { id: "raspberry", name: "Raspberry", background: "#C91F59", mark: "#FFF3E5" },
  { id: "ocean", name: "Ocean", background: "#1E5BD8", mark: "#FFFFFF" },
  { id: "tangerine", name: "Tangerine", background: "#FF7A1A", mark: "#1B1B1B" },
  { id: "graphite", name: "Graphite", background: "#48484C", mark: "#CAFA36" },
];
