// The edited picture's ways out of the editor: copy, the export dialog and its export,
// the share link and the desktop's share menu, the save folder, the library and the
// settings window. Each prepares the flattened picture first and says in the status line
// how it went.
import { errorMessage } from "../../ipc/bridge";
import { estimateBytes, renderAs, type ExportChoice } from "../../ui/image-export";
import type { EditorBridge } from "./bridge";
import type { EditorDocument } from "./model";
import type { Context } from "./lifecycle";

interface OutputParts {
  bridge: EditorBridge;
  ctx: Context;
  render: (doc: EditorDocument) => Promise<string>;
  status: (text: string, error?: boolean) => void;
  busy: () => boolean;
}

export function createPictureOutput({ bridge, ctx, render, status, busy }: OutputParts) {
  const deps = ctx.deps;
  const state = () => ctx.get();
  let preparing = 0; // pictures being rendered for copy, export or sharing

  // The flattened picture for an action, or null while there is none to give: no image,
  // one loading, an interaction, a crop, Beautify (the export dialog only for itself).
  async function prepared(forExport = false): Promise<string | null> {
    const s = state();
    if (!s.document.shot || s.loading) return null;
    if (s.interaction || s.textEdit || (s.mode && !(forExport && s.mode === "export"))) return null;
    status("Preparing image…");
    preparing += 1;
    try {
      return await render(s.document);
    } finally {
      preparing -= 1;
    }
  }

  async function copy() {
    try {
      const url = await prepared();
      if (!url) return;
      if (bridge.isNative) await bridge.invoke("copy_image", { dataUrl: url });
      else if (deps.writeClipboard) await deps.writeClipboard(url);
      else throw new Error("no clipboard");
      status("Image copied to clipboard.");
    } catch (error) {
      console.error("Could not copy the image", error);
      status(renderFailure(error) ?? "The image could not be copied. Try Export… instead.", true);
    }
  }

  // "Export…": opens the export dialog, which chooses the format and calls exportWith.
  function exportImage() {
    const s = state();
    if (!s.document.shot || s.loading || busy()) return;
    ctx.set({ ...s, mode: "export" });
  }

  function closeExport() {
    if (state().mode === "export") ctx.set({ ...state(), mode: null });
  }

  // The export itself: false when the person cancelled the save dialog (the export
  // dialog stays open); a failure's sentence reaches the dialog as well.
  async function exportWith(choice: ExportChoice): Promise<boolean> {
    try {
      const url = await prepared(true);
      if (!url) return false;
      if (!bridge.isNative) {
        deps.download?.(await renderAs(url, choice), `Screenshot.${choice.format}`);
        status("Image saved at its original resolution.");
        return true;
      }
      const saved = await bridge.capture.save(url, choice.format, choice.quality);
      status(saved ? "Image saved at its original resolution." : "Export canceled.");
      return saved;
    } catch (error) {
      console.error("Could not export the image", error);
      status(renderFailure(error) ?? "The image could not be saved. Please try again.", true);
      throw error;
    }
  }

  // The size of the flattened picture in a format, for the dialog's estimate.
  async function estimate(choice: ExportChoice): Promise<number | undefined> {
    const s = state();
    if (!s.document.shot) return undefined;
    return estimateBytes(await render(s.document), choice);
  }

  // Whether "Copy Share Link" may start now; the status says why not.
  function canShare(): boolean {
    const s = state();
    if (!bridge.isNative) {
      status("Sharing is available in the desktop app.");
      return false;
    }
    if (!s.document.shot) return false;
    if (preparing > 0 || s.loading || busy()) {
      status("Finish editing before sharing this screenshot.", true);
      return false;
    }
    return true;
  }

  // "Copy Share Link": the flattened picture for the share flow, with the capture it
  // came from; refused while an image is being prepared or edited.
  async function sharePicture(): Promise<{ dataUrl: string; sourceId: string | null }> {
    if (preparing > 0) throw new Error("Finish editing before sharing this screenshot.");
    const url = await prepared();
    if (!url) throw new Error("Finish editing before sharing this screenshot.");
    // The share's own notice tells what happens next.
    ctx.set({ ...state(), status: null });
    return { dataUrl: url, sourceId: state().captureId };
  }

  async function refreshFolder() {
    if (!bridge.isNative) return;
    try {
      const folder = (await bridge.invoke<{ name?: unknown } | null>("save_folder")) ?? null;
      const name = typeof folder?.name === "string" && folder.name ? folder.name : null;
      ctx.set({ ...state(), saveFolder: name });
    } catch {
      // The entry keeps saying "folder".
    }
  }

  async function saveToFolder() {
    if (!bridge.isNative) return status("Saving to a folder is available in the desktop app.");
    try {
      const url = await prepared();
      if (!url) return;
      await bridge.invoke("save_image_to_folder", { dataUrl: url });
      status(`Saved to ${state().saveFolder ?? "your save folder"}.`);
    } catch (error) {
      status(renderFailure(error) ?? `The image could not be saved. ${errorMessage(error)}`, true);
    }
  }

  async function showInLibrary() {
    if (!bridge.isNative) return;
    await bridge.invoke("editor_show_in_library").catch((error) => status(errorMessage(error), true));
  }

  async function openSettings() {
    if (!bridge.isNative) return;
    await bridge.invoke("open_settings").catch((error) => status(errorMessage(error), true));
  }

  // The system share entry: the finished picture in the desktop's share menu.
  async function share() {
    if (!bridge.isNative) return status("Sharing is available in the desktop app.");
    try {
      const url = await prepared();
      if (!url) return;
      await bridge.invoke("share_image", { dataUrl: url });
      status("Share menu opened.");
    } catch (error) {
      console.error("Could not open the share menu", error);
      status(renderFailure(error) ?? "The share menu could not be opened. Please try again.", true);
    }
  }

  // The rendering sentences pass through as they are.
  function renderFailure(error: unknown): string | null {
    const text = error instanceof Error ? error.message : "";
    return text.startsWith("The ") && text.endsWith(" rendered.") ? text : null;
  }

  // A share link of the edited picture, made by the back end from the picture prepared.
  async function createShareLink(): Promise<unknown> {
    const { dataUrl, sourceId } = await sharePicture();
    return bridge.invoke("create_share", { dataUrl, sourceId });
  }

  return {
    copy,
    exportImage,
    exportWith,
    closeExport,
    estimate,
    sharePicture,
    createShareLink,
    canShare,
    refreshFolder,
    saveToFolder,
    share,
    showInLibrary,
    openSettings,
  };
}
