// The settings rows shared by the settings page and the tour: a titled group, a switch
// row, a choice row, a number row and a plain row with its own control. Groups and rows
// carry the data attributes search uses to find them.
import type { ComponentChildren } from "preact";
import { useEffect, useState } from "preact/hooks";
import { numberEntry } from "./numberEntry";

export function Group({
  title,
  description,
  footer,
  children,
}: {
  title: string;
  description?: string;
  footer?: ComponentChildren;
  children: ComponentChildren;
}) {
  return (
    <section class="tm-setting-group" data-settings-group={title}>
      <h2>{title}</h2>
      {description ? <p class="tm-setting-group-description">{description}</p> : null}
      <div class="tm-setting-rows">{children}</div>
      {footer ? <div class="tm-setting-footer">{footer}</div> : null}
    </section>
  );
}

export function Row({
  label,
  description,
  children,
}: {
  label: string;
  description?: ComponentChildren;
  children?: ComponentChildren;
}) {
  return (
    <div class="tm-setting-row" data-settings-label={label}>
      <div class="tm-setting-text">
        <div class="tm-setting-label">{label}</div>
        {description ? <div class="tm-setting-description">{description}</div> : null}
      </div>
      <div class="tm-setting-control">{children}</div>
    </div>
  );
}

export function SwitchRow({
  label,
  description,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  description?: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <Row label={label} description={description}>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={label}
        class="tm-switch"
        disabled={disabled}
        onClick={() => onChange(!checked)}
      >
        <span class="tm-switch-thumb" />
      </button>
    </Row>
  );
}

export function ChoiceRow<V extends string | number>({
  label,
  description,
  value,
  options,
  disabled,
  onChange,
}: {
  label: string;
  description?: string;
  value: V;
  options: [V, string][];
  disabled?: boolean;
  onChange: (value: V) => void;
}) {
  return (
    <Row label={label} description={description}>
      <select
        aria-label={label}
        class="tm-select"
        disabled={disabled}
        value={String(value)}
        onChange={(e) => {
          const picked = (e.currentTarget as HTMLSelectElement).value;
          const option = options.find(([v]) => String(v) === picked);
          if (option) onChange(option[0]);
        }}
      >
        {options.map(([v, text]) => (
          <option key={String(v)} value={String(v)}>
            {text}
          </option>
        ))}
      </select>
    </Row>
  );
}

// A number with its unit. The text is checked when the field is left or Return is
// pressed: anything but digits brings the previous value back; a number is clamped to
// the range and saved when it differs.
export function NumberRow({
  label,
  description,
  unit,
  value,
  min,
  max,
  disabled,
  onChange,
}: {
  label: string;
  description?: string;
  unit: string;
  value: number;
  min: number;
  max: number;
  disabled?: boolean;
  onChange: (value: number) => Promise<boolean>; // resolves false when not stored
}) {
  const [typed, setTyped] = useState(String(value));
  useEffect(() => setTyped(String(value)), [value]);
  const commit = async () => {
    const next = numberEntry(typed, value, min, max);
    setTyped(String(next));
    // A refused change shows the stored value again.
    if (next !== value && !(await onChange(next))) setTyped(String(value));
  };
  return (
    <Row label={label} description={description}>
      <input
        class="tm-input tm-number-input"
        inputMode="numeric"
        aria-label={label}
        disabled={disabled}
        value={typed}
        onInput={(e) => setTyped((e.currentTarget as HTMLInputElement).value)}
        onBlur={() => void commit()}
        onKeyDown={(e) => {
          if (e.key === "Enter") void commit();
        }}
      />
      <span class="tm-setting-unit">{unit}</span>
    </Row>
  );
}
