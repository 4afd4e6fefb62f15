import { Allotment } from "allotment";
import { useEffect, useRef, useState } from "react";
import { panePreferredSize, smallestSplitPanePx } from "../logic/workspaceLabels";
import type { PaneDefinition, WorkspaceDefinition } from "../types/records";
import { MainAgentPane } from "./MainAgentPane";
import { XTermPane } from "./XTermPane";

const SETTLE_RESIZES_MS = [50, 300];

export interface PaneGridProps {
  workspace: WorkspaceDefinition;
}

function PaneView({ pane, workspace }: { pane: PaneDefinition; workspace: WorkspaceDefinition }) {
  return pane.role === "mainAgent" ? (
    <MainAgentPane pane={pane} workspace={workspace} />
  ) : (
    <XTermPane pane={pane} workspace={workspace} />
  );
}

const announceResize = () => window.dispatchEvent(new Event("resize"));

/** The workspace's panes in a resizable split view; dragged sizes are not stored. */
export function PaneGrid({ workspace }: PaneGridProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const panes = workspace.layout.panes;
  const vertical = workspace.layout.direction === "vertical";
  // The grid's length along the split, for the panes' smallest size.
  const [gridLength, setGridLength] = useState<number | null>(null);

  // The split view settles its sizes over a few frames: tell every pane to measure again, late
  // enough to catch the final layout and whenever the grid's own size changes.
  useEffect(() => {
    for (const delay of SETTLE_RESIZES_MS) setTimeout(announceResize, delay);
    const host = hostRef.current;
    if (host === null) return;
    const observer = new ResizeObserver(() => {
      setGridLength(vertical ? host.clientHeight : host.clientWidth);
      requestAnimationFrame(announceResize);
    });
    observer.observe(host);
    return () => observer.disconnect();
  }, [workspace.id, workspace.rootPath, panes.length, vertical]);

  return (
    <div className="pane-grid-host" ref={hostRef}>
      {panes.length === 1 ? (
        <PaneView pane={panes[0]} workspace={workspace} />
      ) : (
        // Each pane draws its own border, so the split view draws no separator line of its own.
        <Allotment className="pane-grid" vertical={vertical} separator={false}>
          {panes.map((pane) => (
            <Allotment.Pane key={pane.id} preferredSize={panePreferredSize(pane)} minSize={smallestSplitPanePx(gridLength, panes.length)}>
              <PaneView pane={pane} workspace={workspace} />
            </Allotment.Pane>
          ))}
        </Allotment>
      )}
    </div>
  );
}
