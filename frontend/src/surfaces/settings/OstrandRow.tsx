// The settings' "Import" group: the import from Ostrand, shown only when Ostrand's
// clipboard history or library is on this computer.
import { useEffect, useState } from "preact/hooks";
import { Group, Row } from "../../setup/rows";
import { Button } from "../../ui/controls";
import { createOstrandBridge, ostrandAvailableText, type OstrandBridge } from "../../ipc/ostrand";
import type { OstrandAvailability, OstrandScope } from "../../records/library";

export function OstrandImport({ bridge = createOstrandBridge(), showError }: { bridge?: OstrandBridge; showError: (error: unknown) => void }) {
  const [availability, setAvailability] = useState<OstrandAvailability | null>(null);
  const [scope, setScope] = useState<OstrandScope>("clipboard_and_library");
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    bridge.available().then(setAvailability, () => setAvailability(null));
  }, [bridge]);
  const available = availability ? ostrandAvailableText(availability) : null;
  if (!availability || !available) return null;
  const both = availability.clipboard && availability.library_items > 0;
  const sent: OstrandScope = both ? scope : availability.library_items > 0 ? "clipboard_and_library" : "clipboard";
  const run = async () => {
    setBusy(true);
    try {
      setMessage((await bridge.importOstrand(sent)).message);
    } catch (error) {
      showError(error);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Group title="Import" description="Bring over what you kept in another app. Importing again only adds what is new.">
      {both ? (
        <Row label="What to import from Ostrand">
          <select aria-label="What to import from Ostrand" value={scope} onChange={(e) => setScope((e.target as HTMLSelectElement).value as OstrandScope)}>
            <option value="clipboard_and_library">Clipboard history and library</option>
            <option value="clipboard">Clipboard history only</option>
          </select>
        </Row>
      ) : null}
      <Row label="Import from Ostrand" description={message ?? available}>
        <Button size="sm" variant="outline" disabled={busy} onClick={() => void run()}>
          {busy ? "Importing…" : "Import"}
        </Button>
      </Row>
    </Group>
  );
}
