// The library window's bridge: the commands that search, change and hand out library
// items, folders and imports (their records are in records/library.ts).
import { invoke, invokeChecked, listenUntilDisposed, ownWindow } from "./bridge";
import { currentTransport } from "./transport";
import { anything, bool, int, list, nullable, text } from "../records/schema";
import {
  FacetsSchema,
  FolderSchema,
  ImportRecordSchema,
  ItemSchema,
  PageSchema,
  ShareSchema,
  type Query,
} from "../records/library";

const whole = () => int({ min: 0 });

export function createLibraryBridge() {
  return {
    query: (query: Query) => invokeChecked("library_query", { query }, PageSchema),
    facets: (inTrash: boolean) => invokeChecked("library_facets", { inTrash }, FacetsSchema),
    get: (id: string) => invokeChecked("library_get", { id }, ItemSchema),
    update: (id: string, expectedRevision: string, title: string, note: string, tags: string[]) =>
      invokeChecked("library_update", { id, expectedRevision, title, note, tags }, ItemSchema),
    trash: (id: string, expectedRevision: string, trashed: boolean) =>
      invokeChecked("library_trash", { id, expectedRevision, trashed }, ItemSchema),
    emptyTrash: () => invokeChecked("library_empty_trash", {}, whole()),
    mediaBase: () => invokeChecked("library_media_base", {}, text({ min: 1 })),
    takeSearch: () => invokeChecked("take_library_search", {}, anything()),
    folders: () => invokeChecked("library_folders", {}, list(FolderSchema)),
    createFolder: (name: string, parentId: string | null) =>
      invokeChecked("library_create_folder", { name, parentId }, FolderSchema),
    renameFolder: (id: string, name: string) => invokeChecked("library_rename_folder", { id, name }, FolderSchema),
    moveFolder: (id: string, parentId: string | null) =>
      invokeChecked("library_move_folder", { id, parentId }, FolderSchema),
    deleteFolder: (id: string) => invoke<null>("library_delete_folder", { id }),
    moveItems: (ids: string[], folderId: string | null) => invoke<null>("library_move_items", { ids, folderId }),
    lastImport: () => invokeChecked("library_last_import", {}, nullable(ImportRecordSchema)),
    undoImport: (id: string) => invokeChecked("library_undo_import", { id }, whole()),
    backup: () => invokeChecked("library_backup", {}, nullable(text())),
    restore: () => invokeChecked("library_restore", {}, nullable(text())),
    verify: () => invokeChecked("library_verify", {}, text()),
    rebuild: () => invokeChecked("library_rebuild", {}, text()),
    openItem: (id: string) => invoke<null>("library_open_item", { id }),
    reveal: (id: string | null) => invoke<null>("library_reveal", id ? { id } : {}),
    copyItem: (id: string, format?: "hex" | "rgb") => invoke<null>("library_copy_item", format ? { id, format } : { id }),
    exportItem: (id: string, format: "png" | "jpg", quality: number) =>
      invokeChecked("library_export_item", { id, format, quality }, bool()),
    shareLink: (id: string) => invoke<unknown>("create_library_share", { id }),
    copyShareLink: (id: string) => invoke<null>("copy_share_link", { id }),
    shares: () => invokeChecked("list_shares", {}, list(ShareSchema)),
    // The desktop's drag of the items' files: started while the button is held, it leaves
    // the window with them; only a window of the desktop shell can start one.
    dragsFiles: () => currentTransport()?.desktopDrags === true,
    drag: (ids: string[]) => invoke<null>("library_drag", { ids }),
    // Told when a drag this window started has ended (dropped anywhere, or cancelled).
    onDragEnded: (handler: () => void) =>
      listenUntilDisposed<unknown>("preview-dragging", (dragging) => dragging === false && handler(), ownWindow()),
    showActivity: () => invoke<null>("show_activity"),
  };
}
export type LibraryBridge = ReturnType<typeof createLibraryBridge>;
