// Buttons, text inputs and loading indicators shared by the surfaces.
import { cloneElement, isValidElement, type ComponentChildren, type JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import { cn } from "./cn";
import { Icons } from "./icons";

export type ButtonVariant = "default" | "destructive" | "outline" | "secondary" | "ghost" | "link";
export type ButtonSize = "default" | "xs" | "sm" | "lg" | "icon" | "icon-xs" | "icon-sm" | "icon-lg";

export function Button({
  variant = "default",
  size = "default",
  asChild = false,
  class: className,
  children,
  ...rest
}: JSX.ButtonHTMLAttributes<HTMLButtonElement> & { variant?: ButtonVariant; size?: ButtonSize; asChild?: boolean }) {
  const props = {
    ...rest,
    "data-slot": "button",
    "data-variant": variant,
    "data-size": size,
    class: cn("tm-button", String(className ?? "")),
  };
  if (asChild && isValidElement(children)) {
    const child = children as JSX.Element;
    return cloneElement(child, { ...props, class: cn(props.class, String(child.props.class ?? "")) });
  }
  return (
    <button type="button" {...props}>
      {children}
    </button>
  );
}

export function Input({ class: className, ...rest }: JSX.HTMLAttributes<HTMLInputElement>) {
  return <input data-slot="input" class={cn("tm-input", String(className ?? ""))} {...rest} />;
}

export function LoadingIndicator({
  label = "Loading…",
  compact = false,
  class: className,
}: {
  label?: string;
  compact?: boolean;
  class?: string;
}) {
  return (
    <div role="status" aria-label={label} class={cn("tm-loading", compact && "tm-loading-compact", className)}>
      <Icons.RefreshCw class="tm-loading-spin" size={compact ? 16 : 24} aria-hidden="true" />
      <span class="sr-only">{label}</span>
    </div>
  );
}

export function LoadingImage({
  loadingLabel = "Loading image…",
  showsProgress = true,
  src,
  onLoad,
  onError,
  class: className,
  ...rest
}: JSX.HTMLAttributes<HTMLImageElement> & { loadingLabel?: string; showsProgress?: boolean; src?: string }) {
  const [settled, setSettled] = useState<string | null>(null);
  useEffect(() => setSettled(null), [src]);
  const loading = showsProgress && settled !== src;
  return (
    <span class="tm-loading-image">
      <img
        {...rest}
        src={src}
        class={className}
        onLoad={(e) => {
          setSettled(src ?? null);
          onLoad?.(e);
        }}
        onError={(e) => {
          setSettled(src ?? null);
          onError?.(e);
        }}
      />
      {loading ? <LoadingIndicator label={loadingLabel} compact class="tm-loading-overlay" /> : null}
    </span>
  );
}

export type Children = ComponentChildren;

// One entry of a drop-down menu list: closes the menu first, then runs its action.
// `contained`: the click stops at the item, for a menu drawn over a page whose own clicks
// (a grid's selection, say) must not see it.
export function MenuItem({ label, close, onSelect, contained = false }: { label: string; close: () => void; onSelect: () => void; contained?: boolean }) {
  return (
    <li role="none">
      <button
        type="button"
        role="menuitem"
        onClick={(e) => {
          if (contained) e.stopPropagation();
          close();
          onSelect();
        }}
      >
        {label}
      </button>
    </li>
  );
}
