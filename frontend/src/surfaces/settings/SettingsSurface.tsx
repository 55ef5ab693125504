// The settings window.
import { SettingsPage } from "./SettingsPage";
import "../../setup/setup.css";

export function SettingsSurface() {
  return <SettingsPage />;
}
