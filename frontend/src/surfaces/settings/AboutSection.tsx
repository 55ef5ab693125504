// The Updates section and Privacy & Help: software updates with their automatic checks
// and downloads, what stays on the device, and getting help.

import { useEffect, useState } from "preact/hooks";
import { errorMessage, isNative } from "../../ipc/bridge";
import { parse } from "../../records/schema";
import { platformConventions } from "../../platform/conventions";
import { UpdateStatusSchema, type UpdateStatus } from "../../records/setup";
import type { SettingsStore } from "./store";
import { Group, Row, SwitchRow } from "../../setup/rows";
import { Button } from "../../ui/controls";
import { SUPPORT_ADDRESS } from "./support";

export function Updates({ store }: { store: SettingsStore }) {
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (!isNative()) return;
    store.updateStatus().then(setStatus, (e) => setError(errorMessage(e)));
    let off: (() => void) | null = null;
    store.onUpdateStatus((payload) => {
      try {
        setStatus(parse(UpdateStatusSchema, payload, "update-status-changed"));
      } catch {
        console.error("Invalid update-status-changed event");
      }
    }).then((remove) => (off = remove), () => {});
    return () => off?.();
  }, [store]);
  const act = async (command: string, args: Record<string, unknown> = {}) => {
    setError(null);
    try {
      const answer = await store.updateCommand(command, args);
      if (answer !== null) setStatus(answer);
    } catch (e) {
      setError(errorMessage(e));
    }
  };
  const available = status?.available ?? false;
  return (
    <>
      <Group title="Software Update">
        <Row label="Quorbit" description={status?.reason ?? undefined}>
          <Button size="sm" variant="outline" disabled={!status?.canCheck} onClick={() => void act("check_for_updates")}>
            Check for Updates…
          </Button>
        </Row>
        {error ? <p role="alert" class="tm-setting-error">{error}</p> : null}
      </Group>
      <Group title="Automatic Updates">
        <SwitchRow
          label="Automatically check for updates"
          checked={status?.automaticallyChecks ?? false}
          disabled={!available}
          onChange={(v) => void act("set_update_preferences", { automaticallyChecks: v, automaticallyDownloads: v && (status?.automaticallyDownloads ?? false) })}
        />
        <SwitchRow
          label="Automatically download updates"
          checked={status?.automaticallyDownloads ?? false}
          disabled={!available || !status?.automaticallyChecks}
          onChange={(v) => void act("set_update_preferences", { automaticallyChecks: status?.automaticallyChecks ?? false, automaticallyDownloads: v })}
        />
      </Group>
    </>
  );
}

export function About({ store }: { store: SettingsStore }) {
  const [copied, setCopied] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const run = async (command: "email_support" | "copy_debug_report") => {
    setMessage(null);
    try {
      await store.helpCommand(command);
      if (command === "copy_debug_report") {
        setCopied(true);
        setTimeout(() => setCopied(false), 1600);
      }
    } catch (e) {
      setMessage(errorMessage(e));
    }
  };
  return (
    <>
      <Group title="Privacy">
        <p class="tm-setting-description">
          Captures, speech and edits stay on this {platformConventions().deviceName}. Quorbit sends nothing anywhere unless you
          make a share link or download a model.
        </p>
      </Group>
      <Group title="Get Help">
        <Row label="Report a problem" description={`Opens a mail to ${SUPPORT_ADDRESS} and copies the debug report to paste into it.`}>
          <Button size="sm" variant="outline" onClick={() => void run("email_support")}>
            Email Support…
          </Button>
        </Row>
        <Row label="Debug report" description="Versions, permissions, windows and the activity log. Secret values are scrubbed.">
          <Button size="sm" variant="outline" onClick={() => void run("copy_debug_report")}>
            {copied ? "Copied" : "Copy Debug Report"}
          </Button>
        </Row>
        {message ? <p role="alert" class="tm-setting-error">{message}</p> : null}
      </Group>
    </>
  );
}
