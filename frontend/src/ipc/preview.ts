// The preview bridge: what a preview card's page (preview, pinned, prepared preview)
// asks of the back end and hears from it. Every registration is for the page's own
// window. Values that events keep up to date (pointer, hover) are fetched after the
// listener is registered and used only when no event came first, since the event is
// newer.
import { currentWindow, invoke, invokeChecked, isNative, listen, ownWindow, type EventRecord } from "./bridge";
import {
  PinResizeSchema,
  PointerPositionSchema,
  PreviewContentSchema,
  PreviewPointerSchema,
  SaveFolderSchema,
  ShareCopiedSchema,
  type PointerPosition,
  type PreviewContent,
} from "../records/capture";
import { anything, attempt, bool, nullable, parse, text, type Schema } from "../records/schema";

export const PREVIEWS_NEED_APP = "Screenshot previews are available in the desktop app.";

export type PreviewAction =
  | "edit"
  | "copy"
  | "copy_rgb"
  | "save"
  | "delete"
  | "pin"
  | "dismiss"
  | "drag"
  | "snooze"
  | "pause_today";

type Remover = () => void;
const noop: Remover = () => {};

export function createPreviewBridge() {
  const native = isNative();

  // Registers for this window's event and hands on the payloads that fit the schema.
  const on = <T>(event: string, schema: Schema<T>, handler: (value: T) => void): Promise<Remover> => {
    if (!native) return Promise.resolve(noop);
    return listen(event, ({ payload }: EventRecord) => {
      const read = attempt(schema, payload);
      if (read) handler(read.value);
    }, ownWindow());
  };

  // Subscribe, then fetch: the fetched value counts only when no event came first; a
  // failed fetch removes the registration and fails the call.
  const subscribeThenFetch = async <T, A>(
    event: string,
    schema: Schema<T>,
    handler: (value: T) => void,
    fetch: () => Promise<A>,
    use: (answer: A) => void,
  ): Promise<Remover> => {
    if (!native) return noop;
    let arrived = false;
    const off = await on(event, schema, (value) => {
      arrived = true;
      handler(value);
    });
    try {
      const answer = await fetch();
      if (!arrived) use(answer);
    } catch (error) {
      off();
      throw error;
    }
    return off;
  };

  return {
    isNative: native,

    async prepared(): Promise<void> {
      if (native) await invoke("prepared_preview_ready");
    },

    // The back end names this window's card: an identifier alone, or its content too.
    subscribeAssignment(onAssign: (id: string, content?: PreviewContent) => void): Promise<Remover> {
      return on("preview-assigned", anything(), (payload) => {
        if (typeof payload === "string") {
          if (payload) onAssign(payload);
          return;
        }
        const content = attempt(PreviewContentSchema, payload);
        if (content) onAssign(content.value.id, content.value);
      });
    },

    // Checks both values before anything is sent.
    async resizePin(id: string, delta: number): Promise<void> {
      const args = parse(PinResizeSchema, { id, delta }, "resize_pinned_preview");
      await invoke("resize_pinned_preview", args);
    },

    startDragging: () => currentWindow.startDragging(),

    subscribePointer(onPointer: (position: PointerPosition) => void): Promise<Remover> {
      return subscribeThenFetch(
        "preview-pointer",
        PointerPositionSchema,
        onPointer,
        () => invokeChecked("get_preview_pointer", {}, PreviewPointerSchema),
        (answer) => {
          if (answer.supported) onPointer(answer.position);
        },
      );
    },

    async ready(): Promise<void> {
      if (native) await invoke("preview_ready");
    },

    async entering(): Promise<void> {
      if (native) await invoke("preview_entering");
    },

    async get(id: string): Promise<PreviewContent> {
      if (!native) throw new Error(PREVIEWS_NEED_APP);
      return invokeChecked("get_preview", { id }, PreviewContentSchema);
    },

    async notice(id: string): Promise<string | null> {
      if (!native) return null;
      return invokeChecked("get_preview_notice", { id }, nullable(text()));
    },

    // The saved file's path after "save"; nothing for the other actions.
    async action(id: string, action: PreviewAction): Promise<string | undefined> {
      const answer = await invoke("preview_action", { id, action });
      if (answer === null || answer === undefined) return undefined;
      return parse(text(), answer, "preview_action");
    },

    // A share link of the card's content; whether the link reached the clipboard.
    async share(id: string): Promise<boolean> {
      return (await invokeChecked("create_preview_share", { id }, ShareCopiedSchema)).copied;
    },

    async saveFolder(): Promise<string | null> {
      if (!native) return null;
      return (await invokeChecked("save_folder", {}, SaveFolderSchema)).name;
    },

    subscribe(onDragging: (dragging: boolean) => void): Promise<Remover> {
      return on("preview-dragging", bool(), onDragging);
    },

    subscribeCapture(onContent: (content: PreviewContent) => void): Promise<Remover> {
      return on("preview-updated", PreviewContentSchema, onContent);
    },

    subscribeHover(onHover: (hovered: boolean) => void): Promise<Remover> {
      return subscribeThenFetch(
        "preview-hovered",
        bool(),
        onHover,
        () => invokeChecked("get_preview_hovered", {}, nullable(bool())),
        (hovered) => {
          if (hovered !== null) onHover(hovered);
        },
      );
    },

    subscribeLeave(onLeave: () => void): Promise<Remover> {
      return on("preview-leave", anything(), () => onLeave());
    },
  };
}

export type PreviewBridge = ReturnType<typeof createPreviewBridge>;
