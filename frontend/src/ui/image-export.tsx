// The image export dialog (file type PNG or JPG, a JPG quality, a size estimate) and its
// helpers: the remembered choice, the JPG rendering and the size wording. The surface
// performs the export; the dialog only chooses.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { dialogOrder } from "../platform/conventions";
import { readStorage, writeStorage } from "../shell/storage";
import { Button } from "./controls";

export const IMAGE_EXPORT_KEY = "quorbit.imageExport";
export type ExportFormat = "png" | "jpg";
export interface ExportChoice {
  format: ExportFormat;
  quality: number; // 1..100, whole
}
export const DEFAULT_CHOICE: ExportChoice = { format: "png", quality: 85 };

const OPTIONS: { value: ExportFormat; label: string; help: string }[] = [
  { value: "png", label: "PNG", help: "Lossless, keeps transparency." },
  { value: "jpg", label: "JPG", help: "Smaller files. Transparent areas become white." },
];

export const validChoice = (c: ExportChoice) =>
  (c.format === "png" || c.format === "jpg") && Number.isInteger(c.quality) && c.quality >= 1 && c.quality <= 100;

// The stored choice; anything that is not a valid choice as a whole gives PNG at 85 (a
// JPG choice without a quality keeps 85).
export function readExportChoice(stored: string | null = readStorage(IMAGE_EXPORT_KEY)): ExportChoice {
  if (stored === null) return DEFAULT_CHOICE;
  try {
    const v = JSON.parse(stored) as Record<string, unknown> | null;
    if (typeof v !== "object" || v === null) return DEFAULT_CHOICE;
    const choice = { format: v.format, quality: v.quality === undefined ? 85 : v.quality } as ExportChoice;
    return validChoice(choice) ? choice : DEFAULT_CHOICE;
  } catch {
    return DEFAULT_CHOICE;
  }
}

export function storeExportChoice(choice: ExportChoice) {
  if (validChoice(choice)) writeStorage(IMAGE_EXPORT_KEY, JSON.stringify({ format: choice.format, quality: choice.quality }));
}

// "About 999 KB" wording: kilobytes rounded, at least 1, below 1000; else megabytes with
// one decimal.
export function formatBytes(bytes: number, locale?: string): string {
  const kb = Math.max(1, Math.round(bytes / 1000));
  if (kb < 1000) return `${kb.toLocaleString(locale)} KB`;
  return `${(bytes / 1_000_000).toLocaleString(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 })} MB`;
}

function loadImage(url: string): Promise<HTMLImageElement> {
  const image = new Image();
  image.src = url;
  return image.decode().then(() => image);
}

// The picture (a PNG data URL) in the chosen format: PNG unchanged, JPG on white.
export async function renderAs(pngUrl: string, choice: ExportChoice): Promise<string> {
  if (choice.format === "png") return pngUrl;
  const image = await loadImage(pngUrl);
  const canvas = document.createElement("canvas");
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("The JPG image could not be rendered.");
  ctx.fillStyle = "#ffffff";
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.drawImage(image, 0, 0);
  return canvas.toDataURL("image/jpeg", choice.quality / 100);
}

// The encoded size of the picture in the chosen format, or nothing when the page cannot
// encode it.
export async function estimateBytes(pngUrl: string, choice: ExportChoice): Promise<number | undefined> {
  try {
    const url = await renderAs(pngUrl, choice);
    const data = url.slice(url.indexOf(",") + 1);
    const padding = data.endsWith("==") ? 2 : data.endsWith("=") ? 1 : 0;
    return (data.length * 3) / 4 - padding;
  } catch {
    return undefined;
  }
}

const ESTIMATE_DELAY_MS = 200;

export function ImageExportDialog({
  onExport,
  onClose,
  onRestoreFocus,
  estimateBytes: estimate,
}: {
  onExport: (choice: ExportChoice) => Promise<boolean | void>;
  onClose: () => void;
  onRestoreFocus?: () => void;
  estimateBytes?: (choice: ExportChoice) => Promise<number | undefined>;
}) {
  const [choice, setChoice] = useState<ExportChoice>(() => readExportChoice());
  const [exporting, setExporting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [size, setSize] = useState<{ state: "estimating" } | { state: "known"; bytes: number } | null>(null);
  const first = useRef(true);
  const running = useRef(false);

  const close = () => {
    onClose();
    onRestoreFocus?.();
  };

  // The first estimate at once, later ones 200 ms after the last change.
  useEffect(() => {
    if (!estimate) return;
    let stale = false;
    const run = () => {
      setSize({ state: "estimating" });
      estimate(choice).then(
        (bytes) => !stale && setSize(typeof bytes === "number" && Number.isFinite(bytes) && bytes >= 0 ? { state: "known", bytes } : null),
        () => !stale && setSize(null),
      );
    };
    const timer = setTimeout(run, first.current ? 0 : ESTIMATE_DELAY_MS);
    first.current = false;
    return () => {
      stale = true;
      clearTimeout(timer);
    };
  }, [choice.format, choice.quality]);

  const submit = async () => {
    if (running.current) return;
    if (!validChoice(choice)) return setError("Choose PNG or JPG and a quality between 1% and 100%.");
    running.current = true;
    setExporting(true);
    setError(null);
    try {
      const done = await onExport(choice);
      if (done !== false) {
        storeExportChoice(choice);
        close();
      }
    } catch (e) {
      const message = e instanceof Error ? e.message.trim() : typeof e === "string" ? e.trim() : "";
      setError(message || "The image could not be exported. Please try again.");
    } finally {
      running.current = false;
      setExporting(false);
    }
  };

  // Listening from the layout effect, before the dialog is first painted: an Escape
  // pressed as soon as the dialog shows closes it.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      if (!running.current) close();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const pick = (step: number) => {
    const at = OPTIONS.findIndex((o) => o.value === choice.format);
    setChoice({ ...choice, format: OPTIONS[(at + step + OPTIONS.length) % OPTIONS.length].value });
  };
  const option = OPTIONS.find((o) => o.value === choice.format)!;
  const cancel = (
    <Button key="cancel" variant="outline" disabled={exporting} onClick={close}>
      Cancel
    </Button>
  );
  const confirm = (
    <Button key="export" disabled={exporting} onClick={() => void submit()}>
      {exporting ? "Exporting…" : "Export"}
    </Button>
  );
  return (
    <div class="tm-dialog-backdrop" onClick={(e) => e.target === e.currentTarget && !running.current && close()}>
      <div class="tm-dialog" role="dialog" aria-modal="true" aria-labelledby="tm-export-title">
        <h2 id="tm-export-title" class="tm-dialog-title">
          Export image
        </h2>
        <p class="tm-dialog-text">Your image keeps its original resolution.</p>
        <div
          class="tm-export-types"
          role="radiogroup"
          aria-label="File type"
          onKeyDown={(e) => {
            if (exporting) return;
            if (e.key === "ArrowLeft" || e.key === "ArrowUp") pick(-1);
            else if (e.key === "ArrowRight" || e.key === "ArrowDown") pick(1);
            else return;
            e.preventDefault();
          }}
        >
          {OPTIONS.map((o) => (
            <button
              key={o.value}
              type="button"
              role="radio"
              class="tm-export-type"
              aria-checked={choice.format === o.value}
              tabIndex={choice.format === o.value ? 0 : -1}
              disabled={exporting}
              onClick={() => setChoice({ ...choice, format: o.value })}
            >
              {o.label}
            </button>
          ))}
        </div>
        <p class="tm-dialog-text">{option.help}</p>
        {choice.format === "jpg" ? (
          <label class="tm-export-quality">
            Quality
            <input
              type="range"
              min={1}
              max={100}
              step={1}
              value={choice.quality}
              disabled={exporting}
              onInput={(e) => setChoice({ ...choice, quality: Number((e.target as HTMLInputElement).value) })}
            />
            <span>{choice.quality}%</span>
          </label>
        ) : null}
        {estimate && size ? (
          <p class="tm-dialog-text" data-testid="export-estimate">
            {size.state === "estimating" ? "Estimating…" : `About ${formatBytes(size.bytes)}`}
          </p>
        ) : null}
        {error ? (
          <p class="tm-dialog-text tm-export-error" role="alert">
            {error}
          </p>
        ) : null}
        <div class="tm-dialog-footer">{dialogOrder(cancel, [confirm])}</div>
      </div>
    </div>
  );
}
