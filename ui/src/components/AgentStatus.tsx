import type { ReactNode } from "react";
import { useAppStore } from "../store";
import { useAccountPress } from "./useAccountPress";
import type { AgentRunStatus } from "../types/agent";

const runLabels: Partial<Record<AgentRunStatus, string>> = { running: "Running", complete: "Complete", failed: "Failed" };

/** The main agent's run as its deck events report it, the CLI's presence and the account. */
export function AgentStatus() {
  const status = useAppStore((state) => state.agentRun.status);
  const toolCount = useAppStore((state) => state.agentRun.toolCount);
  const currentTool = useAppStore((state) => state.agentRun.currentTool);
  const elapsed = useAppStore((state) => state.agentRun.elapsed);
  const summaryTitle = useAppStore((state) => state.agentRun.summaryTitle);
  const cliDetected = useAppStore((state) => Boolean(state.corventisCliPath));

  return (
    <div className={`agent-status agent-status--${status}`}>
      <StatusGroup label="Agent">
        <span className="agent-status__value">{runLabels[status] ?? "Idle"}</span>
      </StatusGroup>
      <StatusGroup label="Tools">
        <span className="agent-status__value">{toolCount}</span>
      </StatusGroup>
      {currentTool !== undefined && (
        <StatusGroup label="Current" wide>
          <code className="agent-status__value agent-status__value--tool" title={currentTool}>
            {currentTool}
          </code>
        </StatusGroup>
      )}
      {elapsed !== undefined && elapsed !== "" && (
        <StatusGroup label="Elapsed">
          <span className="agent-status__value">{String(elapsed)}</span>
        </StatusGroup>
      )}
      {summaryTitle !== "" && (
        <StatusGroup label="Report" wide>
          <span className="agent-status__value" title={summaryTitle}>
            {summaryTitle}
          </span>
        </StatusGroup>
      )}
      <StatusGroup label="CLI">
        <span className={cliDetected ? "agent-status__value ok" : "agent-status__value warn"}>{cliDetected ? "ready" : "missing"}</span>
      </StatusGroup>
      <AccountGroup />
    </div>
  );
}

function StatusGroup({ label, wide, children }: { label: string; wide?: boolean; children: ReactNode }) {
  return (
    <div className={wide ? "agent-status__group agent-status__group--wide" : "agent-status__group"}>
      <span className="agent-status__label">{label}</span>
      {children}
    </div>
  );
}

function AccountGroup() {
  const auth = useAppStore((state) => state.auth);
  const checking = useAppStore((state) => state.authChecking);
  const onPress = useAccountPress();

  const tone = auth.authenticated ? "ok" : auth.hasToken ? "warn" : "error";
  let text: string;
  if (checking) text = "checking…";
  else if (auth.authenticated) text = auth.email || "logged in";
  else text = auth.hasToken ? "session expired" : "not logged in";

  return (
    <div className="agent-status__group agent-status__group--account">
      <span className="agent-status__label">Account</span>
      <button type="button" className={`agent-status__auth ${tone}`} title={auth.message} onClick={() => void onPress()}>
        {text}
      </button>
    </div>
  );
}
