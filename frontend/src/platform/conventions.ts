// The platform conventions table shared with the back end (conventions.json), checked
// strictly when the page starts, and the helpers surfaces read it through.
import table from "./conventions.json";

export type Platform = "macos" | "windows" | "linux";
export const PLATFORMS: readonly Platform[] = ["macos", "windows", "linux"];

export interface Trash {
  name: string;
  moveTo: string;
  confirmOne: string;
  confirmMany: string;
  moved: string;
  empty: string;
  location: string;
  from: string;
  fromLibrary: string;
  emptyState: string;
  emptyStateHint: string;
}
export interface Capabilities {
  windowCapture: boolean;
  appleIntelligence: boolean;
  dictationMicrophone: boolean;
  copyFiles: boolean;
  shareItems: boolean;
}
export interface Binding {
  key_code: number;
  modifiers: number;
  key_label: string;
}
export interface Conventions {
  deviceName: string;
  systemSettings: string;
  trayMenu: string;
  revealInFileManager: string;
  showInTaskbar: string;
  launchAtLogin: string;
  quitApp: string;
  quitAnyway: string;
  shareWith: string;
  enterKey: string;
  microphoneAccess: string;
  playFeedback: string;
  shortcutAccess: string;
  trash: Trash;
  capabilities: Capabilities;
  defaultShortcuts: Record<string, Binding>;
  dialogPrimaryFirst: boolean;
}
export type ByPlatform = Record<Platform, Conventions>;

const TEXT_KEYS = [
  "deviceName",
  "systemSettings",
  "trayMenu",
  "revealInFileManager",
  "showInTaskbar",
  "launchAtLogin",
  "quitApp",
  "quitAnyway",
  "shareWith",
  "enterKey",
  "microphoneAccess",
  "playFeedback",
  "shortcutAccess",
] as const;
const TRASH_KEYS = [
  "name",
  "moveTo",
  "confirmOne",
  "confirmMany",
  "moved",
  "empty",
  "location",
  "from",
  "fromLibrary",
  "emptyState",
  "emptyStateHint",
] as const;
const CAPABILITY_KEYS = ["windowCapture", "appleIntelligence", "dictationMicrophone", "copyFiles", "shareItems"] as const;

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function exactKeys(v: Record<string, unknown>, keys: readonly string[], where: string) {
  for (const k of keys) if (!(k in v)) throw new Error(`${where}: missing ${k}`);
  for (const k of Object.keys(v)) if (!keys.includes(k)) throw new Error(`${where}: unknown ${k}`);
}

function isCount(v: unknown): boolean {
  return typeof v === "number" && Number.isInteger(v) && v >= 0;
}

// Throws when the table does not have exactly the expected shape.
export function validateConventions(value: unknown): ByPlatform {
  if (!isRecord(value)) throw new Error("conventions: not an object");
  exactKeys(value, PLATFORMS, "conventions");
  for (const p of PLATFORMS) {
    const c = value[p];
    if (!isRecord(c)) throw new Error(`${p}: not an object`);
    exactKeys(c, [...TEXT_KEYS, "trash", "capabilities", "defaultShortcuts", "dialogPrimaryFirst"], p);
    for (const k of TEXT_KEYS) if (typeof c[k] !== "string") throw new Error(`${p}.${k}: not text`);
    const trash = c.trash;
    if (!isRecord(trash)) throw new Error(`${p}.trash: not an object`);
    exactKeys(trash, TRASH_KEYS, `${p}.trash`);
    for (const k of TRASH_KEYS) if (typeof trash[k] !== "string") throw new Error(`${p}.trash.${k}: not text`);
    const caps = c.capabilities;
    if (!isRecord(caps)) throw new Error(`${p}.capabilities: not an object`);
    exactKeys(caps, CAPABILITY_KEYS, `${p}.capabilities`);
    for (const k of CAPABILITY_KEYS) if (typeof caps[k] !== "boolean") throw new Error(`${p}.capabilities.${k}`);
    const shortcuts = c.defaultShortcuts;
    if (!isRecord(shortcuts)) throw new Error(`${p}.defaultShortcuts: not an object`);
    for (const [name, b] of Object.entries(shortcuts)) {
      if (!isRecord(b) || !isCount(b.key_code) || !isCount(b.modifiers) || typeof b.key_label !== "string")
        throw new Error(`${p}.defaultShortcuts.${name}: not a binding`);
    }
    if (typeof c.dialogPrimaryFirst !== "boolean") throw new Error(`${p}.dialogPrimaryFirst: not a flag`);
  }
  return value as unknown as ByPlatform;
}

export const CONVENTIONS: ByPlatform = validateConventions(table);

// The browser's platform string: "Win…" windows, "…Linux…" linux, "Mac…" macos (any case).
export function platformFromString(platform: string | undefined | null): Platform | null {
  const p = (platform ?? "").toLowerCase();
  if (p.startsWith("win")) return "windows";
  if (p.includes("linux")) return "linux";
  if (p.startsWith("mac")) return "macos";
  return null;
}

export function detectPlatform(): Platform | null {
  const nav = globalThis.navigator as (Navigator & { userAgentData?: { platform?: string } }) | undefined;
  return platformFromString(nav?.userAgentData?.platform || nav?.platform);
}

export function currentPlatform(): Platform {
  return detectPlatform() ?? "macos";
}

export const isMacos = () => currentPlatform() === "macos";

export function platformConventions(platform: Platform = currentPlatform()): Conventions {
  return CONVENTIONS[platform];
}
export const trashWording = (p?: Platform) => platformConventions(p).trash;
export const deviceName = (p?: Platform) => platformConventions(p).deviceName;
export const revealLabel = (p?: Platform) => platformConventions(p).revealInFileManager;

// Replaces {word} with values[word] where given; other braces stay as written.
export function fillTemplate(text: string, values: Record<string, string | number>): string {
  return text.replace(/\{(\w+)\}/g, (whole, word: string) =>
    Object.prototype.hasOwnProperty.call(values, word) ? String(values[word]) : whole,
  );
}

// Dialog footer order: Cancel first, then the others as given; reversed with Cancel last
// where the primary button comes first.
export function dialogOrder<T>(cancel: T, others: T[], platform?: Platform): T[] {
  return platformConventions(platform).dialogPrimaryFirst ? [...others].reverse().concat(cancel) : [cancel, ...others];
}
