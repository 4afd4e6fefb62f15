import { useActiveWorkspace, useAppStore } from "../../store";
import type { CorventisSettings } from "../../types/records";
import { CheckboxRow } from "./rows";

type Flag = "debugMode" | "autoSave" | "autoApprove";
const flags: [flag: Flag, label: string][] = [
  ["debugMode", "Debug mode"],
  ["autoSave", "Auto-save session"],
  ["autoApprove", "Auto-approve tools"],
];

/** The active workspace's agent flags; each change is stored with the workspace at once. */
export function WorkspaceSection() {
  const workspace = useActiveWorkspace();
  const saveActiveWorkspaceSettings = useAppStore((state) => state.saveActiveWorkspaceSettings);
  if (workspace === null) return null;

  // A failed save leaves the record, and so the box, as it was.
  const change = (flag: Flag, value: boolean) => {
    const partial: Partial<CorventisSettings> = { [flag]: value };
    saveActiveWorkspaceSettings(partial).catch(() => undefined);
  };

  return (
    <section className="settings-section">
      <h3>Active workspace — {workspace.name}</h3>
      {flags.map(([flag, label]) => (
        <CheckboxRow key={flag} label={label} checked={workspace.corventis[flag]} onChange={(value) => change(flag, value)} />
      ))}
    </section>
  );
}
