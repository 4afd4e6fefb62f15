import type { ToolsTabId } from "../../logic/toolsTabs";
import { useAppStore } from "../../store";
import { KivPanel } from "../KivPanel";
import { CreativePanel } from "./CreativePanel";
import { HealthPanel } from "./HealthPanel";
import { OstrelPanel } from "./OstrelPanel";
import { ReportPanel } from "./ReportPanel";
import { TemplatesTab, useServiceRequest, VeltraneTab } from "./ServiceRequestTabs";

// The strip's order and labels.
const toolsTabs: [id: ToolsTabId, label: string][] = [
  ["report", "Report"],
  ["ostrel", "Ostrel"],
  ["health", "Health"],
  ["creative", "Creative"],
  ["kiv", "KIV"],
  ["veltrane", "Veltrane"],
  ["templates", "Templates"],
];

/**
 * The tools column beside the terminals. Only the shown tab's body exists, so the Ostrel, Health,
 * Creative and KIV tabs start afresh each time; the Veltrane and Templates tabs share one request
 * text, busy flag and error line, kept as long as the panel is shown.
 */
export function ServicesPanel() {
  const toolsTab = useAppStore((state) => state.toolsTab);
  const setToolsTab = useAppStore((state) => state.setToolsTab);
  const request = useServiceRequest();

  let body;
  switch (toolsTab) {
    case "ostrel":
      body = <OstrelPanel />;
      break;
    case "health":
      body = <HealthPanel />;
      break;
    case "creative":
      body = <CreativePanel />;
      break;
    case "kiv":
      body = <KivPanel />;
      break;
    case "veltrane":
      body = <VeltraneTab request={request} />;
      break;
    case "templates":
      body = <TemplatesTab request={request} />;
      break;
    default:
      body = <ReportPanel />;
  }

  return (
    <aside className="services-panel">
      <div className="services-panel__tabs" role="tablist">
        {toolsTabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={toolsTab === id}
            className={toolsTab === id ? "services-panel__tab is-active" : "services-panel__tab"}
            // Also on the shown tab: a press clears the shown result.
            onClick={() => void setToolsTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      {body}
    </aside>
  );
}
