// What the colour picker asks of the back end: the frozen display's description and
// pixels (named by the pick's generation), the word that the page has drawn, and the
// pick or the cancel; and this window's open and closed events.
import { invoke, listenUntilDisposed, ownWindow } from "../../ipc/bridge";
import { ColorPickerInfoSchema } from "../../records/capture";
import type { Infer } from "../../records/schema";

export type PickerInfo = Infer<typeof ColorPickerInfoSchema>;

export interface ColorPickerBridge {
  info(): Promise<PickerInfo>;
  pixels(generation: number): Promise<unknown>;
  ready(generation: number): Promise<unknown>;
  cancel(generation: number | null): Promise<unknown>;
  finish(generation: number, x: number, y: number): Promise<unknown>;
  // Registers for this window's event; returns its remover at once.
  on(event: "color-picker-open" | "color-picker-closed", handler: () => void): () => void;
}

export function createColorPickerBridge(): ColorPickerBridge {
  return {
    info: async () => ColorPickerInfoSchema.read(await invoke("get_color_picker"), "get_color_picker"),
    pixels: (generation) => invoke("get_color_picker_pixels", { generation }),
    ready: (generation) => invoke("picker_ready", { generation }),
    cancel: (generation) => invoke("cancel_color_picker", { generation }),
    finish: (generation, x, y) => invoke("finish_color_picker", { generation, x, y }),
    on: (event, handler) => listenUntilDisposed(event, () => handler(), ownWindow()),
  };
}
