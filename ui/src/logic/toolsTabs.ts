// The tabs of the tools panel.

export const toolsTabIds = ["veltrane", "templates", "report", "kiv", "ostrel", "health", "creative"] as const;
export type ToolsTabId = (typeof toolsTabIds)[number];

export function normalizeToolsTab(tab: string): ToolsTabId {
  return (toolsTabIds as readonly string[]).includes(tab) ? (tab as ToolsTabId) : "report";
}
