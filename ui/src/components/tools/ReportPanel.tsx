import { useMemo } from "react";
import { trimWhiteSpace } from "../../logic/text";
import { renderMarkdown } from "../../markdown";
import { useAppStore } from "../../store";
import { MarkdownBody } from "../MarkdownBody";

/** The main agent's last run report. */
export function ReportPanel() {
  const shown = useAppStore((state) => state.settings.showReportPanel);
  const report = useAppStore((state) => state.agentRun.reportMarkdown);
  const title = useAppStore((state) => state.agentRun.summaryTitle);
  const sections = useAppStore((state) => state.agentRun.summarySections);
  // A large report is rendered once per text, not at every tool event of the run.
  const html = useMemo(() => renderMarkdown(report), [report]);

  if (!shown || trimWhiteSpace(report) === "") return null;
  return (
    <section className="report-panel">
      <div className="report-panel__header">
        <div>
          <h2 className="report-panel__title">{title || "Agent Report"}</h2>
          {sections.length > 0 && <p className="report-panel__sections">{sections.slice(0, 5).join(" · ")}</p>}
        </div>
        <span className="report-panel__badge">Highlighted</span>
      </div>
      <MarkdownBody className="report-panel__body" html={html} />
    </section>
  );
}
