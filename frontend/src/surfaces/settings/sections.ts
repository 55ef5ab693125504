// What every section of the settings page is handed.
import type { Settings } from "../../records/settings";
import type { BreakStatus } from "../../records/setup";
import type { SectionId } from "./search";
import type { SettingsStore } from "./store";

export interface SectionProps {
  id: SectionId;
  settings: Settings;
  store: SettingsStore;
  breaks: BreakStatus | null;
  refreshBreaks: () => Promise<void>;
  onSection: (id: SectionId) => void;
}
