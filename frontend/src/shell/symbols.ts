// The cache of system symbol images the icons draw. Only the macOS shell renders system
// symbols; elsewhere nothing is preloaded and the icons draw their vector fallback.
import { invoke, isNative } from "../ipc/bridge";
import { detectPlatform } from "../platform/conventions";
import { readStorage, WEIGHTED_SYMBOLS_KEY, writeStorage } from "./storage";

export type Weight = "light" | "regular" | "medium" | "semibold" | "bold";
const PERSISTED_WEIGHTS: readonly string[] = ["light", "regular", "semibold", "bold"];

const images = new Map<string, string>(); // "weight:symbol" -> data URL
const listeners = new Set<() => void>();
let version = 0;
let preloadStarted = false;
const pending = new Map<Weight, Set<string>>();
let flushArmed = false;

export const symbolsVersion = () => version;

export function onSymbolsChanged(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export async function loadSymbols(names: string[], weight: Weight): Promise<void> {
  if (names.length === 0) return;
  try {
    const answer = await invoke<Record<string, string>>("symbol_images", { names, weight });
    for (const [name, url] of Object.entries(answer ?? {})) images.set(`${weight}:${name}`, url);
    version += 1;
    for (const l of [...listeners]) l();
  } catch (error) {
    console.error("Could not load system symbols", error);
  }
}

function readPersisted(): string[] {
  try {
    const parsed: unknown = JSON.parse(readStorage(WEIGHTED_SYMBOLS_KEY) ?? "[]");
    return Array.isArray(parsed) ? parsed.filter((e): e is string => typeof e === "string") : [];
  } catch {
    return [];
  }
}

function flush() {
  flushArmed = false;
  const groups = new Map(pending);
  pending.clear();
  const stored = new Set(readPersisted());
  for (const [weight, names] of groups) for (const n of names) stored.add(`${weight}:${n}`);
  writeStorage(WEIGHTED_SYMBOLS_KEY, JSON.stringify([...stored]));
  for (const [weight, names] of groups) void loadSymbols([...names], weight);
}

export function symbolImage(symbol: string, weight: Weight): string | undefined {
  const own = images.get(`${weight}:${symbol}`);
  if (weight === "medium" || own) return own;
  const medium = images.get(`medium:${symbol}`);
  if (medium && preloadStarted) {
    const set = pending.get(weight) ?? new Set<string>();
    if (!set.has(symbol)) {
      set.add(symbol);
      pending.set(weight, set);
      if (!flushArmed) {
        flushArmed = true;
        setTimeout(flush, 0);
      }
    }
  }
  return medium;
}

// Asks for every symbol of the icon map and the weights used before; resolves when all
// answers are in or after the budget, whichever is first. Never fails.
export function preloadSymbols(symbolNames: string[], budgetMs = 250): Promise<void> {
  if (!isNative() || detectPlatform() !== "macos") return Promise.resolve();
  preloadStarted = true;
  const groups = new Map<Weight, string[]>();
  for (const entry of readPersisted()) {
    const at = entry.indexOf(":");
    const weight = entry.slice(0, at);
    if (at < 0 || !PERSISTED_WEIGHTS.includes(weight)) continue;
    groups.set(weight as Weight, [...(groups.get(weight as Weight) ?? []), entry.slice(at + 1)]);
  }
  const requests = [loadSymbols([...new Set(symbolNames)].sort(), "medium")];
  for (const [weight, names] of groups) requests.push(loadSymbols(names, weight));
  return Promise.race([
    Promise.all(requests).then(() => undefined),
    new Promise<void>((resolve) => setTimeout(resolve, budgetMs)),
  ]);
}
