// The editor's toolbar (tools, undo, zoom, crop, beautify, copy, save, export, share)
// and the crop bar shown while a crop is being set.
import { useRef, useState } from "preact/hooks";
import { primaryShortcutLabel, redoLabel } from "../../shortcuts/keyboard";
import { TOOLBAR, toolTitle } from "./tools";
import { useMenuDismissal } from "../../ui/menus";
import { platformConventions } from "../../platform/conventions";
import { useEditor } from "./context";
import { ImageFileInput } from "./ImageFileInput";

export function Toolbar({ onShareLink }: { onShareLink: () => void }) {
  const [store, state] = useEditor();
  const file = useRef<HTMLInputElement>(null);
  const [menu, setMenu] = useState<"share" | "more" | null>(null);
  // Each menu's dismissal closes only that menu, not one opened in its place.
  const closeMenu = (which: "share" | "more") => () => setMenu((open) => (open === which ? null : open));
  const shareMenu = useMenuDismissal<HTMLSpanElement>(menu === "share", closeMenu("share"));
  const moreMenu = useMenuDismissal<HTMLSpanElement>(menu === "more", closeMenu("more"));
  const disabled = !!state.mode || !state.document.shot;
  const primary = (key: string, shift = false) => primaryShortcutLabel(key, shift);
  const folder = state.saveFolder ?? "folder";
  const changed = !!state.opened && state.document !== state.opened;
  return (
    <header class="qe-toolbar" role="toolbar" aria-label="Editor tools">
      <ImageFileInput input={file} store={store} />
      <button type="button" class="qe-button" onClick={() => file.current?.click()}>
        Open image
      </button>
      <button type="button" class="qe-button" disabled={disabled || !store.canUndo()} title={`Undo (${primary("Z")})`} onClick={store.undo}>
        Undo
      </button>
      <button type="button" class="qe-button" disabled={disabled || !store.canRedo()} title={`Redo (${redoLabel()})`} onClick={store.redo}>
        Redo
      </button>
      <span class="qe-group" role="radiogroup" aria-label="Tool">
        {TOOLBAR.map((tool) => (
          <button
            key={tool}
            type="button"
            role="radio"
            aria-checked={state.tool === tool}
            class="qe-button qe-tool"
            disabled={disabled}
            title={toolTitle(tool)}
            data-tool={tool}
            onClick={() => store.setTool(tool)}
          >
            {tool[0].toUpperCase() + tool.slice(1)}
          </button>
        ))}
      </span>
      <button
        type="button"
        class="qe-button"
        disabled={disabled || (state.document.shot?.pixelSize.width ?? 0) < 2 || (state.document.shot?.pixelSize.height ?? 0) < 2}
        onClick={() => {
          const size = state.document.shot!.pixelSize;
          const crop = state.selection?.rect ?? { x: 0, y: 0, width: size.width, height: size.height };
          store.update((s) => ({ ...s, mode: "crop", crop, interaction: null, selectedId: null }));
        }}
      >
        Crop
      </button>
      <button
        type="button"
        class="qe-button"
        disabled={disabled}
        title="Beautify: a background, padding and rounded corners"
        onClick={() => store.openBeautify()}
      >
        Beautify
      </button>
      {state.selection ? (
        <>
          <button type="button" class="qe-button" title="Crop to target (Return)" onClick={() => store.cropTo(state.selection!.rect)}>
            Crop to target
          </button>
          <button type="button" class="qe-button" title="Clear target (Esc)" onClick={() => store.setTarget(null)}>
            Clear target
          </button>
        </>
      ) : null}
      {/* Copy and the two menus stay together at the right end, also when the toolbar
          wraps, so that each menu opens inside the window. */}
      <span class="qe-toolbar-end">
        <button type="button" class="qe-button" disabled={disabled} title={`Copy image (${primary("C")})`} onClick={() => void store.lifecycle.copy()}>
          Copy
        </button>
        <span class="qe-menu" ref={shareMenu}>
          <button type="button" class="qe-button" aria-haspopup="menu" aria-expanded={menu === "share"} onClick={() => setMenu(menu === "share" ? null : "share")}>
            Share
          </button>
          {menu === "share" ? (
            <div role="menu" class="qe-menu-list" onClick={() => setMenu(null)}>
              <button role="menuitem" type="button" onClick={onShareLink}>
                Copy Share Link
              </button>
              <button role="menuitem" type="button" onClick={() => void store.lifecycle.saveToFolder()}>
                Save to {folder}
              </button>
              <button role="menuitem" type="button" onClick={() => void store.lifecycle.exportImage()}>
                Export… <kbd>{primary("S", true)}</kbd>
              </button>
              <button role="menuitem" type="button" onClick={() => void store.lifecycle.share()}>
                {platformConventions().shareWith}
              </button>
            </div>
          ) : null}
        </span>
        <span class="qe-menu" ref={moreMenu}>
          <button
            type="button"
            class="qe-button"
            aria-haspopup="menu"
            aria-expanded={menu === "more"}
            onClick={() => {
              if (menu !== "more") void store.lifecycle.refreshOriginal();
              setMenu(menu === "more" ? null : "more");
            }}
          >
            More actions
          </button>
          {menu === "more" ? (
            <div role="menu" class="qe-menu-list" onClick={() => setMenu(null)}>
              <button role="menuitem" type="button" disabled={!changed} onClick={() => store.lifecycle.discardChanges()}>
                Discard Changes
              </button>
              {state.hasOriginal ? (
                <button role="menuitem" type="button" onClick={() => void store.lifecycle.revert()}>
                  Revert to Original
                </button>
              ) : null}
              <button role="menuitem" type="button" onClick={() => void store.lifecycle.showInLibrary()}>
                Show in Library
              </button>
              <button role="menuitem" type="button" onClick={() => void store.lifecycle.openSettings()}>
                Settings…
              </button>
              <button role="menuitem" type="button" onClick={() => void store.lifecycle.trash()}>
                Move to Trash
              </button>
            </div>
          ) : null}
        </span>
      </span>
    </header>
  );
}

export function CropBar() {
  const [store, state] = useEditor();
  const crop = state.crop!;
  const size = state.document.shot!.pixelSize;
  const field = (label: "Width" | "Height", value: number, max: number, set: (v: number) => void) => {
    const valid = Number.isInteger(value) && value >= 2 && value <= max;
    return (
      <label>
        {label}{" "}
        <input
          type="number"
          min={2}
          max={max}
          value={value}
          aria-invalid={!valid}
          onInput={(e) => set(Number((e.target as HTMLInputElement).value))}
        />
      </label>
    );
  };
  const valid = [crop.width, crop.height].every(Number.isInteger) && crop.width >= 2 && crop.height >= 2 && crop.width <= size.width && crop.height <= size.height;
  return (
    <div class="qe-cropbar" role="group" aria-label="Crop">
      {field("Width", crop.width, size.width, (v) => store.update((s) => ({ ...s, crop: { ...crop, width: v } })))}
      {field("Height", crop.height, size.height, (v) => store.update((s) => ({ ...s, crop: { ...crop, height: v } })))}
      <button type="button" class="qe-button" onClick={() => store.update((s) => ({ ...s, mode: null, crop: null }))}>
        Cancel crop
      </button>
      <button type="button" class="qe-button" disabled={!valid} onClick={() => store.cropTo(crop)}>
        Save crop
      </button>
    </div>
  );
}
