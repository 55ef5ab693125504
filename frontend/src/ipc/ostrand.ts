// The import from Ostrand, another screenshot and clipboard application: the two
// commands, and the wording the library window and the settings both use for it.
import { invokeChecked } from "./bridge";
import {
  OstrandAvailabilitySchema,
  OstrandReportSchema,
  type OstrandAvailability,
  type OstrandReport,
  type OstrandScope,
} from "../records/library";

export interface OstrandBridge {
  available: () => Promise<OstrandAvailability>;
  importOstrand: (scope: OstrandScope) => Promise<OstrandReport>;
}

export function createOstrandBridge(): OstrandBridge {
  return {
    available: () => invokeChecked("ostrand_import_available", {}, OstrandAvailabilitySchema),
    importOstrand: (scope) => invokeChecked("ostrand_import", { scope }, OstrandReportSchema),
  };
}

// Reads whether Ostrand's data is here and hands it (null when unreadable) to `take`
// until the answered function is called.
export function readAvailability(bridge: OstrandBridge, take: (availability: OstrandAvailability | null) => void): () => void {
  let live = true;
  bridge.available().then(
    (availability) => live && take(availability),
    () => live && take(null),
  );
  return () => {
    live = false;
  };
}

export const itemCount = (n: number) => `${n.toLocaleString()} ${n === 1 ? "item" : "items"}`;

export const ostrandDescription = (items: number) =>
  `Brings in Ostrand's library of ${itemCount(items)} with their dates, notes and tags. Nothing in Ostrand changes, and importing again only adds what's new.`;

// The settings row's description before an import.
export function ostrandAvailableText(availability: OstrandAvailability): string | null {
  const { clipboard, library_items: items } = availability;
  if (clipboard && items > 0) return `Ostrand's clipboard history and a library of ${itemCount(items)} are on this computer. Nothing in Ostrand changes.`;
  if (clipboard) return "Ostrand's clipboard history is on this computer. Nothing in Ostrand changes.";
  if (items > 0) return `Ostrand's library of ${itemCount(items)} is on this computer. Nothing in Ostrand changes.`;
  return null;
}
