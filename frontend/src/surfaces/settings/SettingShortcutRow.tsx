// A shortcut recorder row for one shortcut setting that may be cleared, saving through
// the page's store; the rows the Voice and Clipboard sections carry.
import type { Settings } from "../../records/settings";
import { ShortcutRecorderRow } from "../../setup/ShortcutRecorder";
import { DEFAULT_SHORTCUTS, type ShortcutSetting } from "../../shortcuts/bindings";
import type { SettingsStore } from "./store";

export function SettingShortcutRow({
  setting,
  label,
  settings,
  store,
  disabled,
}: {
  setting: ShortcutSetting & keyof Settings;
  label: string;
  settings: Settings;
  store: SettingsStore;
  disabled: boolean;
}) {
  return (
    <ShortcutRecorderRow
      label={label}
      binding={settings[setting] as Settings["dictation_hot_key"]}
      defaultBinding={DEFAULT_SHORTCUTS[setting]}
      clearable
      disabled={disabled}
      save={(binding) => store.setSetting(setting, binding)}
      onError={store.showError}
    />
  );
}
