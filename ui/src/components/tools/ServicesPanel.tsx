import type { JSX } from "react";
import { toolsTabs, type ToolsTabId } from "../../logic/toolsTabs";
import { useAppStore } from "../../store";
import { CreativePanel } from "./CreativePanel";
import { HealthPanel } from "./HealthPanel";
import { KivPanel } from "./KivPanel";
import { OstrelPanel } from "./OstrelPanel";
import { ReportPanel } from "./ReportPanel";
import { TemplatesTab, useServiceRequest, VeltraneTab, type ServiceRequest } from "./ServiceRequestTabs";

const tabBodies: Record<ToolsTabId, (request: ServiceRequest) => JSX.Element> = {
  report: () => <ReportPanel />,
  ostrel: () => <OstrelPanel />,
  health: () => <HealthPanel />,
  creative: () => <CreativePanel />,
  kiv: () => <KivPanel />,
  veltrane: (request) => <VeltraneTab request={request} />,
  templates: (request) => <TemplatesTab request={request} />,
};

/**
 * The tools column beside the terminals. Only the shown tab's body exists, so the Ostrel, Health,
 * Creative and KIV tabs start afresh each time; the Veltrane and Templates tabs share one request
 * text, busy flag and error line, kept as long as the panel is shown.
 */
export function ServicesPanel() {
  const toolsTab = useAppStore((state) => state.toolsTab);
  const setToolsTab = useAppStore((state) => state.setToolsTab);
  const request = useServiceRequest();
  const body = (Object.hasOwn(tabBodies, toolsTab) ? tabBodies[toolsTab as ToolsTabId] : tabBodies.report)(request);

  return (
    <aside className="services-panel">
      <div className="services-panel__tabs" role="tablist">
        {toolsTabs.map(({ id, label }) => (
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
