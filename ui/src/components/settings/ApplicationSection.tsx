import { useId } from "react";
import { activeCliLine, cliSourceLine, shippedCliAction } from "../../logic/settingsLines";
import { toolsTabChoices } from "../../logic/toolsTabs";
import { useAppStore } from "../../store";
import { ActionButton, CheckboxRow, ChoiceRow, SettingsLog, StatusLine } from "./rows";
import type { ShippedCli } from "./shippedCli";

/** The interface's own switches and the agent CLI in use. */
export function ApplicationSection({ cli }: { cli: ShippedCli }) {
  const showReportPanel = useAppStore((state) => state.settings.showReportPanel);
  const comfortPromptEnabled = useAppStore((state) => state.settings.comfortPromptEnabled ?? true);
  const kivAutoRoute = useAppStore((state) => state.settings.kivAutoRoute ?? true);
  const toolsTab = useAppStore((state) => state.settings.toolsTab || "report");
  const customCliPath = useAppStore((state) => state.settings.corventisCliPath ?? "");
  const detectedCliPath = useAppStore((state) => state.corventisCliPath);
  const updateSettings = useAppStore((state) => state.updateSettings);
  const refreshCli = useAppStore((state) => state.refreshCli);
  const cliPathId = useId();

  const autoDetect = async () => {
    await updateSettings({ corventisCliPath: undefined });
    await refreshCli().catch(() => null);
  };

  const source = cliSourceLine(customCliPath, detectedCliPath);
  const active = cli.status === null ? null : activeCliLine(cli.status);
  const installText = cli.status === null ? null : shippedCliAction(cli.status);
  return (
    <section className="settings-section">
      <h3>Application</h3>
      <CheckboxRow
        label="Show tools panel (Report · Creative · Veltrane · Templates)"
        checked={showReportPanel}
        onChange={(checked) => void updateSettings({ showReportPanel: checked })}
      />
      <CheckboxRow
        label="Comfort prompt bar (Main Agent)"
        checked={comfortPromptEnabled}
        onChange={(checked) => void updateSettings({ comfortPromptEnabled: checked })}
      />
      <CheckboxRow
        label="KIV auto-route (Main Agent comfort prompt)"
        checked={kivAutoRoute}
        onChange={(checked) => void updateSettings({ kivAutoRoute: checked })}
      />
      <ChoiceRow
        label="Default tools tab"
        value={toolsTab}
        choices={toolsTabChoices}
        onChange={(value) => void updateSettings({ toolsTab: value })}
      />
      <div className="settings-row settings-row--stack">
        <label htmlFor={cliPathId}>Corventis CLI path (optional)</label>
        <div className="settings-inline">
          <input
            id={cliPathId}
            type="text"
            value={customCliPath}
            placeholder={detectedCliPath ? `Auto-detected: ${detectedCliPath}` : "Auto-detect from PATH"}
            spellCheck={false}
            // Every change is stored at once and restarts the terminals with the new CLI.
            onChange={(event) => void updateSettings({ corventisCliPath: event.target.value || undefined })}
          />
          <button type="button" className="settings-btn" onClick={() => void autoDetect()}>
            Auto-detect
          </button>
        </div>
        <StatusLine text={source.text} ok={source.ok} />
        {active !== null && <StatusLine text={active.text} ok={active.ok} />}
        {installText !== null && (
          <div className="settings-actions">
            <ActionButton
              label={installText}
              runningLabel="Installing verified CLI…"
              running={cli.install.running}
              variant="primary"
              onClick={() => void cli.runInstall()}
            />
          </div>
        )}
        <SettingsLog text={cli.install.output} />
      </div>
    </section>
  );
}
