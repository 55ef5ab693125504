// What the editor page asks of the desktop side: the capture bridge (the current
// capture, "capture-ready" and "capture-error", export) and the lifecycle commands and
// window events. Outside the desktop application `isNative` is false and nothing is sent.
import { invoke, isNative, listen, ownWindow } from "../../ipc/bridge";
import { createCaptureBridge, type CaptureBridge } from "../../ipc/capture";

export interface EditorBridge {
  isNative: boolean;
  capture: CaptureBridge;
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  // Registers for an event addressed to this window; resolves to its remover.
  onWindowEvent(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

export function createEditorBridge(): EditorBridge {
  return {
    isNative: isNative(),
    capture: createCaptureBridge(),
    invoke: (command, args = {}) => invoke(command, args),
    onWindowEvent: (event, handler) => listen(event, ({ payload }) => handler(payload), ownWindow()),
  };
}
