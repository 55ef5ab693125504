// The settings window.
import { SettingsPage } from "./settings/SettingsPage";
import "../setup/setup.css";

export function SettingsSurface() {
  return <SettingsPage />;
}
