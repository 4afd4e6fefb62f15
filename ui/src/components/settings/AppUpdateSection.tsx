import { appUpdateLine, hasPublishedInstaller } from "../../logic/settingsLines";
import { useAppStore } from "../../store";
import { ActionButton, SettingsLog, StatusLine } from "./rows";

/** The program's own version and its self-update. */
export function AppUpdateSection() {
  const appVersion = useAppStore((state) => state.appVersion);
  const info = useAppStore((state) => state.updateInfo);
  const checking = useAppStore((state) => state.updateChecking);
  const busy = useAppStore((state) => state.updateBusy);
  const message = useAppStore((state) => state.updateMessage);
  const checkAppUpdate = useAppStore((state) => state.checkAppUpdate);
  const installAppUpdate = useAppStore((state) => state.installAppUpdate);

  const available = info?.updateAvailable === true;
  const installable = hasPublishedInstaller(info);
  return (
    <section className="settings-section">
      <h3>Corventis Trevalune app</h3>
      <div className={`settings-account ${available ? "is-warn" : "is-ok"}`}>
        <strong>Trevalune{appVersion !== null && ` v${appVersion}`}</strong>
        <span>{appUpdateLine(info, checking)}</span>
      </div>
      <div className="settings-actions">
        <ActionButton
          label="Check for updates"
          runningLabel="Checking…"
          running={checking}
          disabled={busy}
          onClick={() => void checkAppUpdate()}
        />
        {installable && (
          <ActionButton
            label={`Download & install v${info?.latestVersion}`}
            runningLabel="Installing…"
            running={busy}
            variant="primary"
            onClick={() => void installAppUpdate()}
          />
        )}
      </div>
      {available && !installable && <StatusLine text="No installer published for this platform yet." ok={false} />}
      {available && info.notes !== "" && <p className="settings-hint settings-hint--notes">{info.notes}</p>}
      {installable && (
        <p className="settings-hint">Installing will close Trevalune and launch the official installer to complete the update.</p>
      )}
      <SettingsLog text={message} />
    </section>
  );
}
