// What the scrolling capture bar asks of the back end: the session, its controls, the
// bar's height, the accessibility setting, and the session's updates for this window.
import { invoke, listen, ownWindow } from "../../ipc/bridge";
import type { BarBridge } from "./store";

export function nativeBridge(): BarBridge {
  return {
    get: () => invoke("get_scroll_capture"),
    control: (control) => invoke<void>("control_scroll_capture", { control }),
    resize: (height) => invoke<void>("resize_scroll_capture", { height }),
    openAccessibility: () => invoke<void>("request_setup_permission", { permission: "accessibility" }),
    listen: (handler) => listen("scroll-capture-update", (record) => handler(record.payload), ownWindow()),
  };
}
