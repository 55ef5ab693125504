// The page's small local state. Every access tolerates failure and is then skipped.
export const HIGHLIGHT_KEY = "quorbit.highlightColor";
export const WEIGHTED_SYMBOLS_KEY = "quorbit.weightedSymbols";

export function readStorage(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string) {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // storage unavailable: nothing is kept
  }
}
