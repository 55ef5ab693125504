// The permissions panel of the tour's permissions slide and the settings' Permissions
// section: each permission's state, a button to ask for it, and a summary. The record is
// read on opening, every 2 seconds while the page is visible and when the window gains
// focus; overlapping reads are skipped.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { errorMessage, invoke, isNative } from "../ipc/bridge";
import { parse } from "../records/schema";
import { Button } from "../ui/controls";
import { Icons } from "../ui/icons";
import { buttonText, PERMISSION_ROWS, rowState, statusText, summary, type PanelForm, type PermissionRow } from "./permissions";
import { isGiven, SetupPermissionsSchema, type SetupPermissions } from "../records/setup";

const POLL_MS = 2000;

export function usePermissions(): [SetupPermissions | null, string | null, () => Promise<void>] {
  const [record, setRecord] = useState<SetupPermissions | null>(null);
  const [error, setError] = useState<string | null>(null);
  const reading = useRef(false);
  const read = useCallback(async () => {
    if (!isNative() || reading.current) return;
    reading.current = true;
    try {
      setRecord(parse(SetupPermissionsSchema, await invoke("get_setup_permissions"), "get_setup_permissions"));
      setError(null);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      reading.current = false;
    }
  }, []);
  useEffect(() => {
    void read();
    const timer = setInterval(() => {
      if (document.visibilityState !== "hidden") void read();
    }, POLL_MS);
    const onFocus = () => void read();
    window.addEventListener("focus", onFocus);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [read]);
  return [record, error, read];
}

export function PermissionsPanel({ form }: { form: PanelForm }) {
  const [record, loadError, reload] = usePermissions();
  const [requesting, setRequesting] = useState<PermissionRow | null>(null);
  const [asked, setAsked] = useState<PermissionRow | null>(null);
  const [requestError, setRequestError] = useState<string | null>(null);

  const request = async (row: PermissionRow) => {
    if (requesting) return;
    setRequesting(row);
    setRequestError(null);
    try {
      await invoke("request_setup_permission", { permission: row });
      setAsked(row);
    } catch (e) {
      setRequestError(errorMessage(e));
    } finally {
      setRequesting(null);
      await reload();
    }
  };
  const askedStillMissing = asked !== null && record !== null && !isGiven(rowState(record, asked));

  return (
    <div class="tm-permissions" data-form={form}>
      <ul class="tm-permission-rows">
        {PERMISSION_ROWS.map((row) => {
          const state = record ? rowState(record, row.id) : null;
          const given = state !== null && isGiven(state);
          return (
            <li key={row.id} class="tm-setting-row" data-settings-label={row.name}>
              <div class="tm-setting-text">
                <div class="tm-setting-label">{row.name}</div>
                <div class="tm-setting-description">{form === "tour" ? row.tour : row.settings}</div>
                <div class="tm-permission-status" data-state={state ?? "loading"}>
                  {statusText(state, form)}
                </div>
              </div>
              <Button
                size="sm"
                variant={given ? "ghost" : "default"}
                disabled={given || requesting !== null || state === "unavailable" || !isNative()}
                onClick={() => void request(row.id)}
              >
                {given ? <Icons.Check size={14} aria-hidden="true" /> : null}
                {buttonText(state, row.id, requesting === row.id)}
              </Button>
            </li>
          );
        })}
      </ul>
      <div class="tm-permission-summary">
        {summary(record, form, askedStillMissing).map((line) => (
          <p key={line}>{line}</p>
        ))}
        <Button size="sm" variant="outline" onClick={() => void reload()}>
          Recheck
        </Button>
      </div>
      {loadError ? <p role="alert" class="tm-setting-error">{loadError}</p> : null}
      {requestError ? <p role="alert" class="tm-setting-error">{requestError}</p> : null}
    </div>
  );
}
