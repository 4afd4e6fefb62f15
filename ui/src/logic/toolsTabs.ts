// The tabs of the tools panel: one row each, in the order of the panel's strip. The settings'
// choice of the default tab lists them in its own order (KIV last) and names Creative in full.

interface ToolsTabRow {
  id: string;
  /** The strip's label. */
  label: string;
  /** The settings' choice text, where it differs from the label. */
  choiceLabel?: string;
  /** The place in the settings' choice list, from 0. */
  choicePosition: number;
}

export const toolsTabs = [
  { id: "report", label: "Report", choicePosition: 0 },
  { id: "ostrel", label: "Ostrel", choicePosition: 1 },
  { id: "health", label: "Health", choicePosition: 2 },
  { id: "creative", label: "Creative", choiceLabel: "Creative V2", choicePosition: 3 },
  { id: "kiv", label: "KIV", choicePosition: 6 },
  { id: "veltrane", label: "Veltrane", choicePosition: 4 },
  { id: "templates", label: "Templates", choicePosition: 5 },
] as const satisfies readonly ToolsTabRow[];

export type ToolsTabId = (typeof toolsTabs)[number]["id"];

/** The settings' choice list: the tab's id and the text shown for it. */
export const toolsTabChoices: [id: ToolsTabId, text: string][] = [...toolsTabs]
  .sort((a, b) => a.choicePosition - b.choicePosition)
  .map((tab: ToolsTabRow) => [tab.id as ToolsTabId, tab.choiceLabel ?? tab.label]);

const isToolsTab = (tab: string): tab is ToolsTabId => toolsTabs.some((row) => row.id === tab);

export function normalizeToolsTab(tab: string): ToolsTabId {
  return isToolsTab(tab) ? tab : "report";
}
