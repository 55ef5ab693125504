// The tour's screenshot slide: the screenshots already in the system screenshot folder
// that the library has not taken in, imported in batches of 1,000 on request.
import { useEffect, useState } from "preact/hooks";
import { errorMessage, invokeChecked, isNative } from "../../ipc/bridge";
import { bool, int, list, nullable, record, text } from "../../records/schema";
import { createImportBridge, importScreenshots, type ImportBridge } from "../library/imports";
import { Button } from "../../ui/controls";

const FolderSchema = nullable(record({ path: text(), is_custom: bool(), is_protected: bool() }));
const FoundSchema = record({ paths: list(text()), already_imported: int({ min: 0 }) });

type State =
  | { kind: "looking" }
  | { kind: "none" }
  | { kind: "found"; folder: string; paths: string[]; already: number }
  | { kind: "importing"; done: number; total: number }
  | { kind: "done"; imported: number; failed: number; error: string | null }
  | { kind: "failed"; message: string };

const screenshots = (n: number) => `${n.toLocaleString()} ${n === 1 ? "screenshot" : "screenshots"}`;

export function ScreenshotsSlide({ bridge = createImportBridge() }: { bridge?: ImportBridge }) {
  const [state, setState] = useState<State>({ kind: "looking" });
  useEffect(() => {
    if (!isNative()) return setState({ kind: "none" });
    let live = true;
    (async () => {
      const folder = await invokeChecked("screenshot_folder", {}, FolderSchema);
      if (!folder) return live && setState({ kind: "none" });
      const found = await invokeChecked("find_screenshots", { path: folder.path }, FoundSchema);
      if (live) setState({ kind: "found", folder: folder.path, paths: found.paths, already: found.already_imported });
    })().catch((error) => live && setState({ kind: "failed", message: errorMessage(error) }));
    return () => {
      live = false;
    };
  }, []);

  const start = async (paths: string[]) => {
    setState({ kind: "importing", done: 0, total: paths.length });
    try {
      const result = await importScreenshots(bridge, paths, (done, total) => setState({ kind: "importing", done, total }));
      setState({ kind: "done", ...result });
    } catch (error) {
      setState({ kind: "failed", message: errorMessage(error) });
    }
  };

  switch (state.kind) {
    case "looking":
      return <p class="tm-setting-description">Looking for your screenshots…</p>;
    case "none":
      return <p class="tm-setting-description">No screenshot folder was found. Screenshots you take with Quorbit go to your library.</p>;
    case "failed":
      return (
        <p class="tm-setting-description" role="alert">
          {state.message}
        </p>
      );
    case "found":
      return (
        <div class="tm-tour-screenshots">
          <p>
            {state.paths.length > 0 ? `${screenshots(state.paths.length)} in ${state.folder}.` : `No new screenshots in ${state.folder}.`}
            {state.already > 0 ? ` ${screenshots(state.already)} already in your library.` : ""}
          </p>
          {state.paths.length > 0 ? <Button onClick={() => void start(state.paths)}>Import {screenshots(state.paths.length)}</Button> : null}
        </div>
      );
    case "importing":
      return (
        <p role="status">
          Importing {state.done.toLocaleString()} of {state.total.toLocaleString()}…
        </p>
      );
    case "done":
      return (
        <p role="status">
          {state.imported > 0 ? `Imported ${screenshots(state.imported)}.` : "No screenshots imported."}
          {state.failed > 0 ? ` ${state.failed.toLocaleString()} couldn’t be imported.` : ""}
          {state.error ? ` ${state.error}` : ""}
        </p>
      );
  }
}
