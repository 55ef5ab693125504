// The Clipboard section of the settings window: the history's switches and shortcut, its
// limits, the sensitive and excluded applications and clearing the history. Everything
// but the first switch and "Show in Library" waits until the history is on.
import { useEffect, useState } from "preact/hooks";
import { isNative } from "../../ipc/bridge";
import { platformConventions } from "../../platform/conventions";
import type { Settings } from "../../records/settings";
import { Group, NumberRow, Row, SwitchRow } from "../../setup/rows";
import { Button } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { withApplication } from "./rules";
import { SettingShortcutRow } from "./SettingShortcutRow";
import { SAMPLE_SETTINGS, type SettingsStore } from "./store";

type AppListKey = "clipboard_history_sensitive_apps" | "clipboard_history_excluded_apps";

export function ClipboardSection({ settings, store, active }: { settings: Settings; store: SettingsStore; active: boolean }) {
  const off = !settings.clipboard_history_enabled;
  const save = (key: keyof Settings) => (value: unknown) => void store.setSetting(key, value);
  const device = platformConventions().deviceName;
  return (
    <>
      <Group
        title="Clipboard History"
        description={`Everything you copy is kept on this ${device} and never leaves it. Open the palette with the shortcut, then paste a past copy back into the app you were using.`}
      >
        <SwitchRow label="Keep a clipboard history" checked={settings.clipboard_history_enabled} onChange={save("clipboard_history_enabled")} />
        {active ? (
          <SettingShortcutRow setting="clipboard_history_hot_key" label="Open clipboard history" settings={settings} store={store} disabled={off} />
        ) : null}
        <SwitchRow
          label="Show in Library"
          description="Lists your clipboard history under Clipboard in the Library sidebar, apart from your library items."
          checked={settings.clipboard_history_show_in_library}
          onChange={save("clipboard_history_show_in_library")}
        />
      </Group>
      <Group title="Keeping Entries" description="Pinned entries are never removed by any of these limits. Older entries go first when a limit is reached.">
        <SwitchRow label="Keep entries forever" disabled={off} checked={settings.clipboard_history_keep_forever} onChange={save("clipboard_history_keep_forever")} />
        <NumberRow
          label="Keep entries for"
          unit="days"
          min={1}
          max={365}
          value={settings.clipboard_history_retention_days}
          disabled={off || settings.clipboard_history_keep_forever}
          onChange={(v) => store.setSetting("clipboard_history_retention_days", v)}
        />
        <NumberRow
          label="Most entries"
          description="0 keeps any number."
          unit="entries"
          min={0}
          max={1_000_000}
          value={settings.clipboard_history_max_entries}
          disabled={off}
          onChange={(v) => store.setSetting("clipboard_history_max_entries", v)}
        />
        <NumberRow
          label="Most storage"
          description="Copied images and files take the most room. 0 keeps any amount."
          unit="MB"
          min={0}
          max={1_000_000}
          value={settings.clipboard_history_max_storage_mb}
          disabled={off}
          onChange={(v) => store.setSetting("clipboard_history_max_storage_mb", v)}
        />
      </Group>
      <Group
        title="Passwords and Sensitive Apps"
        description="Copies that look like passwords or keys, items a password manager marks as confidential, and anything copied in the apps below are hidden in the palette until you reveal them, and are forgotten after the time below. With the switch off, none of them are kept."
      >
        <SwitchRow label="Remember passwords and keys" disabled={off} checked={settings.clipboard_history_record_secrets} onChange={save("clipboard_history_record_secrets")} />
        <NumberRow
          label="Forget them after"
          unit="minutes"
          min={1}
          max={1440}
          value={settings.clipboard_history_secret_lifetime_minutes}
          disabled={off || !settings.clipboard_history_record_secrets}
          onChange={(v) => store.setSetting("clipboard_history_secret_lifetime_minutes", v)}
        />
        <AppList settings={settings} store={store} setting="clipboard_history_sensitive_apps" empty="No sensitive apps" disabled={off} />
      </Group>
      <Group title="Excluded Apps" description="Nothing copied in these apps is kept, and anything they already left in the history is removed.">
        <AppList settings={settings} store={store} setting="clipboard_history_excluded_apps" empty="No excluded apps" disabled={off} />
      </Group>
      <Group title="History">
        <ClearHistoryRow store={store} disabled={off} />
      </Group>
    </>
  );
}

// What the page knows of an application: undefined while its name loads, null when it
// has none (not installed).
type Names = Record<string, string | null | undefined>;

function useApplicationNames(store: SettingsStore, ids: readonly string[]): Names {
  const [names, setNames] = useState<Names>({});
  const key = ids.join("\n");
  useEffect(() => {
    if (!isNative()) return;
    let live = true;
    for (const id of ids)
      if (!(id in names))
        void store.applicationName(id).then((name) => live && setNames((n) => ({ ...n, [id]: name })));
    return () => {
      live = false;
    };
  }, [key]);
  return names;
}

function AppIcon({ store, bundleId }: { store: SettingsStore; bundleId: string }) {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    if (!isNative()) return;
    let live = true;
    void store.appIcon(bundleId).then((url) => live && setSrc(url));
    return () => {
      live = false;
    };
  }, [bundleId]);
  return src ? <img class="tm-app-icon" src={src} alt="" /> : <span class="tm-app-icon" aria-hidden="true" />;
}

// An application list: icon, name and remove button per entry, then "Add App…". Entries of
// the default list whose application is not installed stay in the setting but are not
// shown. Each change saves the whole list.
function AppList({
  settings,
  store,
  setting,
  empty,
  disabled,
}: {
  settings: Settings;
  store: SettingsStore;
  setting: AppListKey;
  empty: string;
  disabled: boolean;
}) {
  const ids = settings[setting];
  const names = useApplicationNames(store, ids);
  const defaults = SAMPLE_SETTINGS[setting];
  const shown = ids.filter((id) => !(defaults.includes(id) && names[id] === null));
  const add = async () => {
    try {
      const picked = await store.pickApplication();
      const next = picked ? withApplication(settings[setting], picked.bundleId) : null;
      if (next) await store.setSetting(setting, next);
    } catch (error) {
      store.showError(error);
    }
  };
  return (
    <div class="tm-app-list" data-settings-label={setting === "clipboard_history_sensitive_apps" ? "Sensitive apps" : "Excluded apps"}>
      {shown.length === 0 ? <p class="tm-setting-description">{empty}</p> : null}
      <ul aria-label={setting === "clipboard_history_sensitive_apps" ? "Sensitive apps" : "Excluded apps"}>
        {shown.map((id) => {
          const name = names[id];
          const title = name === undefined ? id : name === null ? `${id} (not installed)` : name;
          return (
            <li key={id} class="tm-app-row">
              <AppIcon store={store} bundleId={id} />
              <span class="tm-app-name" title={id}>
                {title}
              </span>
              <Button
                size="icon-xs"
                variant="ghost"
                aria-label={`Remove ${title}`}
                disabled={disabled}
                onClick={() => void store.setSetting(setting, ids.filter((other) => other !== id))}
              >
                <Icons.X size={14} aria-hidden="true" />
              </Button>
            </li>
          );
        })}
      </ul>
      <Button size="sm" variant="outline" disabled={disabled} onClick={() => void add()}>
        Add App…
      </Button>
    </div>
  );
}

function ClearHistoryRow({ store, disabled }: { store: SettingsStore; disabled: boolean }) {
  const [confirming, setConfirming] = useState(false);
  const [cleared, setCleared] = useState(false);
  const clear = async () => {
    setConfirming(false);
    try {
      await store.clearClipboardHistory();
      setCleared(true);
    } catch (error) {
      store.showError(error);
    }
  };
  return (
    <Row label="Clear history" description={cleared ? "History cleared. Pinned entries were kept." : "Removes every entry except the ones you pinned."}>
      {confirming ? (
        <>
          <Button size="sm" variant="outline" onClick={() => setConfirming(false)}>
            Cancel
          </Button>
          <Button size="sm" variant="destructive" onClick={() => void clear()}>
            Clear
          </Button>
        </>
      ) : (
        <Button
          size="sm"
          variant="outline"
          disabled={disabled}
          onClick={() => {
            setCleared(false);
            setConfirming(true);
          }}
        >
          Clear History…
        </Button>
      )}
    </Row>
  );
}
