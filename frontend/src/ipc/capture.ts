// The editor-capture bridge: the capture an editor window shows, its "capture-ready"
// and "capture-error" events, and saving the finished picture. One per editor page.
import { ANY, invokeChecked, isNative, listen, ownWindow } from "./bridge";
import { EditorCaptureSchema, ImageExportOptionsSchema, type EditorCapture, type ImageFormat } from "../records/capture";
import { attempt, bool, nullable, parse } from "../records/schema";

const noop = () => {};

export function createCaptureBridge() {
  const native = isNative();
  return {
    isNative: native,

    async current(): Promise<EditorCapture | null> {
      if (!native) return null;
      return invokeChecked("get_editor_capture", {}, nullable(EditorCaptureSchema));
    },

    // Registers for this window's captures, then for capture failures of any window;
    // resolves to one remover for both.
    async subscribe(onCapture: (capture: EditorCapture) => void, onError: (message: string) => void): Promise<() => void> {
      if (!native) return noop;
      const offReady = await listen(
        "capture-ready",
        ({ payload }) => {
          const capture = attempt(EditorCaptureSchema, payload);
          if (capture) onCapture(capture.value);
          else onError("The captured image could not be read.");
        },
        ownWindow(),
      );
      let offError: () => void;
      try {
        offError = await listen(
          "capture-error",
          ({ payload }) => onError(typeof payload === "string" ? payload : "Screen capture failed."),
          ANY,
        );
      } catch (error) {
        offReady();
        throw error;
      }
      return () => {
        offReady();
        offError();
      };
    },

    // Checks the export options before anything is sent.
    async save(dataUrl: string, format: ImageFormat = "png", quality = 85): Promise<boolean> {
      const options = parse(ImageExportOptionsSchema, { format, quality }, "save_image");
      return invokeChecked("save_image", { dataUrl, ...options }, bool());
    },
  };
}

export type CaptureBridge = ReturnType<typeof createCaptureBridge>;
