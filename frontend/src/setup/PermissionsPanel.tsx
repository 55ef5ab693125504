// The permissions panel of the tour's permissions slide and the settings' Permissions
// section: each permission's state, a button to ask for it, and a summary. The reads and
// requests are the store's (permissionsStore.ts).
import { useMemo } from "preact/hooks";
import { useStarted, useStoreChanges } from "../surfaces/stores";
import { Button } from "../ui/controls";
import { Icons } from "../ui/icons";
import { buttonText, PERMISSION_ROWS, rowState, statusText, summary, type PanelForm } from "./permissions";
import { createPermissionsBridge, createPermissionsStore } from "./permissionsStore";
import { isGiven } from "../records/setup";

export function PermissionsPanel({ form }: { form: PanelForm }) {
  const store = useMemo(() => createPermissionsStore(createPermissionsBridge()), []);
  useStarted(store);
  useStoreChanges(store);
  const { record, loadError, requesting, asked, requestError } = store.state;
  const reload = store.read;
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
                disabled={given || requesting !== null || state === "unavailable" || !store.native}
                onClick={() => void store.request(row.id)}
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
