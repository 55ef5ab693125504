// The General section: startup, appearance (the highlight colour and the taskbar icon),
// notifications and the display they show on, breaks, the setup guide and imports.

import { useEffect, useRef, useState } from "preact/hooks";
import { isNative } from "../../ipc/bridge";
import { platformConventions } from "../../platform/conventions";
import type { Display } from "../../records/records";
import { ChoiceRow, Group, Row, SwitchRow } from "../../setup/rows";
import { Button } from "../../ui/controls";
import { CARD_CLOSE, DOCK_ICONS, highlightRow, parseRgb } from "./options";
import { OstrandImport } from "./OstrandRow";
import type { SectionProps } from "./sections";
import type { SettingsStore } from "./store";
import { Breaks } from "./BreaksSection";

function useDisplays(store: SettingsStore): Display[] | null {
  const [displays, setDisplays] = useState<Display[] | null>(null);
  const latest = useRef(0);
  useEffect(() => {
    const load = () => {
      if (!isNative()) return setDisplays([]);
      const request = ++latest.current;
      store.displays().then(
        (list) => request === latest.current && setDisplays(list),
        () => request === latest.current && setDisplays([]),
      );
    };
    load();
    window.addEventListener("focus", load);
    return () => window.removeEventListener("focus", load);
  }, [store]);
  return displays;
}

function DisplayRow({ settings, store }: SectionProps) {
  const displays = useDisplays(store);
  const saved = settings.preview_display_id;
  const options: [string, string][] = [["", "Display you capture on"]];
  (displays ?? []).forEach((d, i) =>
    options.push([d.id, `${d.name.trim() || `Display ${i + 1}`}${d.isPrimary ? " (Primary)" : ""}`]),
  );
  const missing = saved !== null && displays !== null && !displays.some((d) => d.id === saved);
  if (missing) options.push([saved, "Saved display (disconnected)"]);
  return (
    <ChoiceRow
      label="Show cards and notifications on"
      description={missing ? "The saved display is disconnected. Cards and notifications appear where you capture until it returns." : undefined}
      value={saved ?? ""}
      options={options}
      disabled={displays === null}
      onChange={(v) => void store.setSetting("preview_display_id", v === "" ? null : v)}
    />
  );
}

// The system accent colour as the web view reports it (CSS AccentColor), read again when
// the window gains focus, becomes visible or switches between light and dark; null when
// the engine does not know it.
function useSystemAccent(): [number, number, number] | null {
  const [accent, setAccent] = useState<[number, number, number] | null>(null);
  useEffect(() => {
    const probe = () => {
      if (typeof CSS === "undefined" || !CSS.supports?.("color", "AccentColor")) return setAccent(null);
      const element = document.createElement("span");
      element.style.color = "AccentColor";
      element.style.display = "none";
      document.body.append(element);
      const rgb = parseRgb(getComputedStyle(element).color);
      element.remove();
      setAccent((old) => (old && rgb && old.every((v, i) => v === rgb[i]) ? old : rgb));
    };
    probe();
    const scheme = window.matchMedia?.("(prefers-color-scheme: dark)");
    const onVisible = () => document.visibilityState === "visible" && probe();
    window.addEventListener("focus", probe);
    document.addEventListener("visibilitychange", onVisible);
    scheme?.addEventListener?.("change", probe);
    return () => {
      window.removeEventListener("focus", probe);
      document.removeEventListener("visibilitychange", onVisible);
      scheme?.removeEventListener?.("change", probe);
    };
  }, []);
  return accent;
}

export function General(props: SectionProps) {
  const { settings, store } = props;
  const c = platformConventions();
  const icon = DOCK_ICONS.find((i) => i.id === settings.dock_icon) ?? DOCK_ICONS[0];
  const accent = useSystemAccent();
  const highlight = highlightRow(settings.highlight_color, accent);
  return (
    <>
      <Group title="Startup">
        <SwitchRow label={c.launchAtLogin} checked={settings.launch_at_login} onChange={(v) => void store.setSetting("launch_at_login", v)} />
        <SwitchRow label={c.showInTaskbar} checked={settings.show_in_dock} onChange={(v) => void store.setSetting("show_in_dock", v)} />
      </Group>
      <Group title="Appearance" description="The highlight color and the icon Quorbit shows in the taskbar.">
        <Row label="Highlight color" description={highlight.description}>
          <div class="tm-swatches" role="radiogroup" aria-label="Highlight color">
            {highlight.shown.map(([value, name]) => (
              <button
                key={value}
                type="button"
                role="radio"
                aria-checked={settings.highlight_color === value}
                aria-label={name}
                title={name}
                class={`tm-swatch tm-swatch-${value}`}
                style={value === "system" && accent ? { background: `rgb(${accent.join(", ")})` } : undefined}
                onClick={() => void store.setSetting("highlight_color", value)}
              />
            ))}
          </div>
        </Row>
        <Row label="Taskbar icon" description={`${icon.name}. Shows in the taskbar and app switcher while Quorbit is open.`}>
          <div class="tm-swatches" role="radiogroup" aria-label="Taskbar icon">
            {DOCK_ICONS.map((i) => (
              <button
                key={i.id}
                type="button"
                role="radio"
                aria-checked={settings.dock_icon === i.id}
                aria-label={i.name}
                title={i.name}
                class="tm-dock-icon"
                style={{ background: i.background, color: i.mark }}
                onClick={() => void store.setSetting("dock_icon", i.id)}
              >
                Q
              </button>
            ))}
          </div>
        </Row>
      </Group>
      <Group title="Notifications" description="Screenshot thumbnails, break reminders, and other cards appear in the corner of the screen.">
        <DisplayRow {...props} />
        <ChoiceRow
          label="Close cards automatically after"
          description="Not while you point at a card or use it. Break reminders keep their own time."
          value={settings.card_auto_close_seconds}
          options={CARD_CLOSE}
          onChange={(v) => void store.setSetting("card_auto_close_seconds", v)}
        />
      </Group>
      {props.breaks?.supported ? <Breaks {...props} /> : null}
      <Group title="Getting Started">
        <Row label="Setup guide" description="Permissions, shortcuts, microphone and speech, step by step.">
          <Button size="sm" variant="outline" onClick={() => store.openGuide()}>
            Open Guide…
          </Button>
        </Row>
      </Group>
      <OstrandImport showError={store.showError} />
    </>
  );
}
