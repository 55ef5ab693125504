// The Capture and Shortcuts sections: where screenshots are saved, what follows a
// capture, and every shortcut with its recorder.

import { useState } from "preact/hooks";
import type { Settings } from "../../records/settings";
import { platformConventions } from "../../platform/conventions";
import { DEFAULT_SHORTCUTS, type Binding, type ShortcutSetting } from "../../shortcuts/bindings";
import { ShortcutBanner, ShortcutRecorderRow } from "../../setup/ShortcutRecorder";
import { ChoiceRow, Group, Row, SwitchRow } from "../../setup/rows";
import { ChosenFolderSearch } from "../../setup/ScreenshotImport";
import { Button } from "../../ui/controls";
import type { SectionProps } from "./sections";

export function Capture({ settings, store }: SectionProps) {
  const folder = settings.screenshot_save_directory ?? store.get().info?.default_save_directory ?? null;
  // The folder chosen last in this window: searched for screenshots to import.
  const [chosen, setChosen] = useState<string | null>(null);
  const choose = async () => {
    const next = await store.runForSnapshot("choose_screenshot_save_directory");
    if (next?.screenshot_save_directory) setChosen(next.screenshot_save_directory);
  };
  return (
    <>
      <Group title="Saving">
        <Row label="Save copies to" description={folder ?? "The default screenshot folder"}>
          <Button size="sm" variant="outline" onClick={() => void choose()}>
            Choose…
          </Button>
        </Row>
        <ChosenFolderSearch path={chosen} />
        <SwitchRow label="Also save screenshots as files" checked={settings.save_captures_to_folder} onChange={(v) => void store.setSetting("save_captures_to_folder", v)} />
        <SwitchRow label="Copy captures to the clipboard" checked={settings.auto_copy_captures} onChange={(v) => void store.setSetting("auto_copy_captures", v)} />
        <ChoiceRow label="Copy colors as" value={settings.copy_colors_as} options={[["hex", "HEX"], ["rgb", "RGB"]]} onChange={(v) => void store.setSetting("copy_colors_as", v)} />
      </Group>
      <Group title="After Capturing">
        <SwitchRow label="Show quick preview" checked={settings.show_quick_preview_after_capture} onChange={(v) => void store.setSetting("show_quick_preview_after_capture", v)} />
        <SwitchRow label={platformConventions().playFeedback} checked={settings.play_feedback} onChange={(v) => void store.setSetting("play_feedback", v)} />
      </Group>
      <Group title="Privacy">
        <SwitchRow label="Hide Quorbit while capturing" checked={settings.hide_windows_during_capture} onChange={(v) => void store.setSetting("hide_windows_during_capture", v)} />
      </Group>
    </>
  );
}

const SHORTCUT_ROWS: [string, [keyof Settings, string][]][] = [
  ["Voice", [["voice_capture_hot_key", "Voice capture"], ["voice_rectangle_hot_key", "Voice rectangle"]]],
  ["Dictation", [["dictation_hot_key", "Dictate"], ["command_mode_hot_key", "Command Mode"]]],
  [
    "Capture",
    [
      ["capture_region_hot_key", "Capture region"],
      ["capture_window_hot_key", "Capture window"],
      ["capture_full_screen_hot_key", "Capture screen"],
      ["capture_text_hot_key", "Capture text"],
      ["pick_color_hot_key", "Pick color"],
      ["stop_video_hot_key", "Stop video recording"],
    ],
  ],
  ["Clipboard History", [["clipboard_history_hot_key", "Open clipboard history"]]],
  ["Windows", [["open_library_hot_key", "Open Library"], ["open_editor_hot_key", "Open Editor"], ["open_settings_hot_key", "Open Settings"]]],
];

export function Shortcuts({ settings, store }: SectionProps) {
  return (
    <>
      <ShortcutBanner />
      {SHORTCUT_ROWS.map(([group, rows]) => (
        <Group key={group} title={group}>
          {rows
            .filter(([key]) => key !== "command_mode_hot_key" || settings.dictation_command_mode)
            .map(([key, label]) => (
              <ShortcutRecorderRow
                key={key}
                label={label}
                binding={settings[key] as Binding | null}
                defaultBinding={DEFAULT_SHORTCUTS[key as ShortcutSetting]}
                clearable={key !== "voice_capture_hot_key"}
                save={(binding) => store.setSetting(key, binding)}
                onError={store.showError}
              />
            ))}
        </Group>
      ))}
      <Button size="sm" variant="outline" onClick={() => void store.runForSnapshot("reset_hot_keys")}>
        Restore Defaults
      </Button>
    </>
  );
}
