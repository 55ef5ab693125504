// The settings' "Import" group: the import from Ostrand, shown only when Ostrand's
// clipboard history or library is on this computer. Its state is ostrandStore.ts, made
// once while the group is shown.
import { useMemo } from "preact/hooks";
import { Group, Row } from "../../setup/rows";
import { Button } from "../../ui/controls";
import { ostrandAvailableText, type OstrandBridge } from "../../ipc/ostrand";
import type { OstrandScope } from "../../records/library";
import { useStarted, useStoreChanges } from "../stores";
import { createOstrandStore } from "./ostrandStore";

export function OstrandImport({ bridge, showError }: { bridge?: OstrandBridge; showError: (error: unknown) => void }) {
  const store = useMemo(() => createOstrandStore(bridge, (error) => showError(error)), [bridge]);
  useStarted(store);
  useStoreChanges(store);
  const { availability, scope, message, busy } = store.state;
  const available = availability ? ostrandAvailableText(availability) : null;
  if (!availability || !available) return null;
  const both = availability.clipboard && availability.library_items > 0;
  return (
    <Group title="Import" description="Bring over what you kept in another app. Importing again only adds what is new.">
      {both ? (
        <Row label="What to import from Ostrand">
          <select aria-label="What to import from Ostrand" value={scope} onChange={(e) => store.choose((e.target as HTMLSelectElement).value as OstrandScope)}>
            <option value="clipboard_and_library">Clipboard history and library</option>
            <option value="clipboard">Clipboard history only</option>
          </select>
        </Row>
      ) : null}
      <Row label="Import from Ostrand" description={message ?? available}>
        <Button size="sm" variant="outline" disabled={busy} onClick={() => void store.run()}>
          {busy ? "Importing…" : "Import"}
        </Button>
      </Row>
    </Group>
  );
}
