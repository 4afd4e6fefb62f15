import { exportSupportFile } from "../../flows/diagnostics";
import type { Action } from "../useAction";
import { ActionButton, SettingsLog } from "./rows";

/** The diagnostics export; its action lives with the dialog so its message outlasts a closing. */
export function SupportSection({ exporting }: { exporting: Action }) {
  return (
    <section className="settings-section">
      <h3>Diagnostics &amp; support</h3>
      <p className="settings-hint">
        Export a structured support file with a correlation ID, app/platform metadata, non-secret settings, and the latest
        diagnostic log. Authentication tokens, passwords, and BYOK keys are never included.
      </p>
      <div className="settings-actions">
        <ActionButton
          label="Export support file"
          runningLabel="Exporting…"
          running={exporting.running}
          onClick={() => void exporting.run(exportSupportFile)}
        />
      </div>
      <SettingsLog text={exporting.output} />
    </section>
  );
}
