// The onboarding tour: welcome, how it works, permissions, shortcuts, voice and the
// first capture. "Finish setup" calls finish_onboarding once, which opens the library
// and closes this window; a failure stays on the last slide with its sentence.
import { MicrophonePicker } from "../../setup/MicrophonePicker";
import { SpeechModelList } from "../../setup/SpeechModelList";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { useStarted, useStoreChanges } from "../stores";
import { createTourBridge } from "./bridge";
import { createTourStore } from "./store";
import { errorMessage } from "../../ipc/bridge";
import type { Settings } from "../../records/settings";
import { platformConventions } from "../../platform/conventions";
import { bindingLabel, bindingOf, DEFAULT_SHORTCUTS, matchesBinding, type ShortcutSetting } from "../../shortcuts/bindings";
import { PermissionsPanel } from "../../setup/PermissionsPanel";
import { ShortcutBanner, ShortcutRecorderRow } from "../../setup/ShortcutRecorder";
import { isGiven } from "../../records/setup";
import { Row } from "../../setup/rows";
import { Button } from "../../ui/controls";
import { ScreenshotFolderImport } from "../../setup/ScreenshotImport";
import {
  arrowMoves,
  clampStep,
  offeredSuggestions,
  readyLine,
  slides,
  suggestionText,
  voiceLine,
  voiceReady,
  type Readiness,
} from "./tour";

export function OnboardingPage() {
  const store = useMemo(() => createTourStore(createTourBridge()), []);
  useStarted(store);
  useStoreChanges(store);
  const { settings, settingsError, readiness, finishing, failure } = store.state;
  const { reload, save } = store;
  const all = slides();
  const [step, setStep] = useState(0);
  const slide = all[step];
  const watching = slide.id === "speech" || slide.id === "ready";
  useEffect(() => (watching ? store.watchReadiness() : undefined), [watching, store]);
  const titleRef = useRef<HTMLHeadingElement>(null);
  const last = step === all.length - 1;

  const go = (next: number) => setStep(clampStep(next, all.length));
  useEffect(() => titleRef.current?.focus(), [step]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (finishing || !arrowMoves(e)) return;
      if ((slide.id === "demo" || slide.id === "ready") && voiceReady(readiness) && settings) {
        if (matchesBinding(e, settings.voice_capture_hot_key)) return; // the voice key itself
      }
      go(step + (e.key === "ArrowRight" ? 1 : -1));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const finish = async () => {
    if (finishing) return;
    if (!store.native) {
      location.search = "?surface=library";
      return;
    }
    await store.finish();
  };

  return (
    <div class="tm-ui tm-tour">
      <main class="tm-tour-slide" inert={finishing} data-slide={slide.id}>
        <p class="tm-tour-heading">{slide.heading}</p>
        <h1 ref={titleRef} tabIndex={-1}>
          {slide.title}
        </h1>
        <p class="tm-tour-description">{slide.description}</p>
        <SlideBody id={slide.id} settings={settings} settingsError={settingsError} reload={reload} save={save} readiness={readiness} onStep={go} />
        {failure ? (
          <p role="alert" class="tm-setting-error">
            {failure}
          </p>
        ) : null}
      </main>
      <footer class="tm-tour-nav">
        {step > 0 ? (
          <Button variant="outline" disabled={finishing} onClick={() => go(step - 1)}>
            Back
          </Button>
        ) : (
          <span />
        )}
        <div class="tm-tour-dots">
          {all.map((s, i) => (
            <button key={s.id} type="button" aria-label={s.heading} aria-current={i === step ? "step" : undefined} class="tm-tour-dot" disabled={finishing} onClick={() => go(i)} />
          ))}
        </div>
        <div class="tm-tour-actions">
          {!last ? (
            <Button variant="ghost" disabled={finishing} onClick={() => go(all.length - 1)}>
              Skip tour
            </Button>
          ) : null}
          {last ? (
            <Button disabled={finishing} onClick={() => void finish()}>
              {finishing ? "Opening library…" : "Finish setup"}
            </Button>
          ) : (
            <Button onClick={() => go(step + 1)}>{step === 0 ? "Get started" : "Continue"}</Button>
          )}
        </div>
      </footer>
    </div>
  );
}

interface BodyProps {
  id: string;
  settings: Settings | null;
  settingsError: string | null;
  reload: () => void;
  save: (key: string, value: unknown) => Promise<void>;
  readiness: Readiness;
  onStep: (step: number) => void;
}

function SlideBody(props: BodyProps) {
  const device = platformConventions().deviceName;
  switch (props.id) {
    case "welcome":
      return (
        <ul class="tm-tour-points">
          <li>
            <strong>Capture anything</strong> Screenshots, text, colors, scrolling pages and video.
          </li>
          <li>
            <strong>Say what you want</strong> Hold one key, point at it, and talk. Then say the edit.
          </li>
          <li>
            <strong>Private by design</strong> Speech and edits run on your {device}.
          </li>
        </ul>
      );
    case "demo":
      return <Demo settings={props.settings} />;
    case "permissions":
      return <PermissionsPanel form="tour" />;
    case "shortcuts":
      return <ShortcutsSlide {...props} />;
    case "speech":
      return <SpeechSlide {...props} />;
    case "screenshots":
      return <ScreenshotFolderImport settings={props.settings} save={props.save} />;
    default:
      return <ReadySlide {...props} />;
  }
}

const BEATS = [
  ["Screenshot this.", "Copied · in your library"],
  ["Copy this text.", "Text copied"],
  ["Grab this color.", "#3B82F6 copied"],
  ["Record my screen.", "Video setup is open"],
];
const EDITS = [
  ["“Circle this and label it ‘Swim out here’”", "Loop around it while you talk. The label and arrow find a clear spot."],
  ["“Blur this”", "Or “hide this”, “box this”, “highlight this”."],
  ["“Number these: beach, rock, island”", "Point at each place as you say its name."],
  ["“Hide all personal info”", "Emails, phone numbers, cards and API keys, found in the text."],
];

function Demo({ settings }: { settings: Settings | null }) {
  const [mode, setMode] = useState<"capture" | "edit">("capture");
  const [beat, setBeat] = useState(0);
  const items = mode === "capture" ? BEATS : EDITS;
  useEffect(() => {
    if (matchMedia?.("(prefers-reduced-motion: reduce)").matches) return;
    const t = setInterval(() => setBeat((b) => (b + 1) % items.length), mode === "capture" ? 4500 : 4200);
    return () => clearInterval(t);
  }, [mode]);
  return (
    <div class="tm-tour-demo">
      <div role="radiogroup" aria-label="Demo" class="tm-tour-switch">
        {(["capture", "edit"] as const).map((m) => (
          <button key={m} type="button" role="radio" aria-checked={mode === m} onClick={() => (setMode(m), setBeat(0))}>
            {m === "capture" ? "Capture" : "Edit"}
          </button>
        ))}
      </div>
      <p class="tm-tour-pill">Hold {bindingLabel(settings?.voice_capture_hot_key ?? null)} · Listening…</p>
      <p>
        <strong>{items[beat % items.length][0]}</strong> {items[beat % items.length][1]}
      </p>
      {mode === "edit" ? <p class="tm-setting-description">These run instantly on your {platformConventions().deviceName}, no model needed.</p> : null}
    </div>
  );
}

// Each capture key and what it does. A text or colour capture reaches the clipboard only
// while "Copy captures to the clipboard" is on (else from its card's Copy), so the two
// lines say "copy" only then; the second line is the one for automatic copying off.
const CAPTURE_ROWS: [string, string, string, string?][] = [
  ["capture_region_hot_key", "Capture region", "Drag across any part of the screen."],
  ["capture_window_hot_key", "Capture window", "Click the window to capture."],
  ["capture_full_screen_hot_key", "Capture screen", "The whole display, at once."],
  ["capture_text_hot_key", "Capture text", "Copy the words in an area as text.", "Read the words in an area as text."],
  ["pick_color_hot_key", "Pick color", "Copy the color under the pointer.", "Pick the color under the pointer."],
];

function SpeechSlide({ settings, save, readiness }: BodyProps) {
  const [error, setError] = useState<string | null>(null);
  return (
    <div>
      <ShortcutRecorderRow
        label="Push to talk"
        description="Hold it while you talk. Click to change it."
        binding={bindingOf(settings, "voice_capture_hot_key")}
        defaultBinding={DEFAULT_SHORTCUTS.voice_capture_hot_key}
        clearable={false}
        save={(next) => save("voice_capture_hot_key", next)}
        onError={setError}
      />
      {error ? <p role="alert" class="tm-setting-error">{error}</p> : null}
      <MicrophonePicker
        form="tour"
        active
        value={settings?.dictation_microphone_id ?? null}
        disabled={!settings}
        onChange={(id) => save("dictation_microphone_id", id).catch((e) => setError(errorMessage(e)))}
      />
      <h3 class="tm-tour-subtitle">Speech to text</h3>
      <SpeechModelList
        form="tour"
        active
        selected={settings?.speech_model ?? "whisper-base.en"}
        onSelect={(id) => save("speech_model", id).catch((e) => setError(errorMessage(e)))}
      />
      <p class="tm-tour-readiness">{voiceLine(readiness)}</p>
      <p class="tm-setting-description">You can turn on AI edits, like “highlight the total”, later in Settings › Models.</p>
    </div>
  );
}

function ShortcutsSlide({ settings, settingsError, reload, save }: BodyProps) {
  const [error, setError] = useState<string | null>(null);
  const offered = settings ? offeredSuggestions(settings) : [];
  const useSuggested = async () => {
    setError(null);
    try {
      for (const [key, binding] of offered) await save(key, binding);
    } catch (e) {
      setError(errorMessage(e));
    }
  };
  return (
    <div>
      <ShortcutBanner />
      {settingsError ? (
        <p role="alert" class="tm-setting-error">
          {settingsError}{" "}
          <Button size="xs" variant="outline" onClick={reload}>
            Retry
          </Button>
        </p>
      ) : null}
      {CAPTURE_ROWS.map(([key, label, copying, notCopying]) => {
        const binding = settings ? (settings[key as keyof Settings] as never) : null;
        const line = settings?.auto_copy_captures ? copying : (notCopying ?? copying);
        const suggestion = offered.find(([k]) => k === key);
        return (
          <ShortcutRecorderRow
            key={key}
            label={label}
            description={line + (suggestion ? suggestionText(suggestion[1]) : "")}
            binding={binding}
            defaultBinding={DEFAULT_SHORTCUTS[key as ShortcutSetting]}
            clearable
            save={(next) => save(key, next)}
            onError={setError}
          />
        );
      })}
      <Button variant="outline" disabled={offered.length === 0} onClick={() => void useSuggested()}>
        Use suggested shortcuts
      </Button>
      {error ? <p role="alert" class="tm-setting-error">{error}</p> : null}
    </div>
  );
}

function ReadySlide({ settings, readiness, onStep }: BodyProps) {
  const p = readiness.permissions;
  const ready = voiceReady(readiness);
  const screen = settings?.capture_full_screen_hot_key ?? null;
  const unready: [string, string, number][] = [];
  if (p && !isGiven(p.screen)) unready.push(["Screen captures", "Enable Screen Recording", 2]);
  if (p && !(isGiven(p.accessibility) && isGiven(p.event_posting))) unready.push(["Screen context & scrolling", "Enable Accessibility", 2]);
  if (p && !isGiven(p.keyboard_shortcuts)) unready.push(["Push-to-talk shortcut", "Enable Keyboard access", 2]);
  if (p && !ready) unready.push(["Voice", p.microphone !== "granted" ? "Enable Microphone" : "Review speech model", p.microphone !== "granted" ? 2 : 4]);
  const tray = platformConventions().trayMenu;
  let headline: string;
  if (p && !isGiven(p.screen)) headline = "Allow screen access to make your first capture.";
  else if (ready) headline = "Hold, say “Take a screenshot,” then let go.";
  else if (screen) headline = "Press your screenshot shortcut to capture the display.";
  else headline = `Choose Capture Screen from the Quorbit ${tray} menu.`;
  return (
    <div>
      <kbd class="tm-kbd tm-kbd-large">{bindingLabel(ready ? (settings?.voice_capture_hot_key ?? null) : screen)}</kbd>
      <p class="tm-tour-headline">{headline}</p>
      <p class="tm-tour-readiness">{readyLine(readiness)}</p>
      {readiness.error ? <p class="tm-setting-error">Could not check readiness: {readiness.error}</p> : null}
      {unready.length ? (
        <section aria-label="Still to set up">
          <h2>Still to set up</h2>
          {unready.map(([name, action, target]) => (
            <Row key={name} label={name}>
              <Button size="sm" variant="outline" onClick={() => onStep(target)}>
                {action}
              </Button>
            </Row>
          ))}
        </section>
      ) : null}
      <p class="tm-setting-description">Without your voice: shortcuts, and the Quorbit {tray} menu. Change them in Settings.</p>
    </div>
  );
}
