import { useEffect, useId, useState } from "react";
import { browseForFolder, withProjectRoot } from "../../flows/projectFolder";
import { useAppStore } from "../../store";
import type { WorkspaceDefinition } from "../../types/records";
import { FolderInput } from "./FolderInput";

const applyRefused = (path: string) =>
  `Choose an existing project folder (not the Trevalune install folder): ${path === "" ? "(empty)" : path}`;

interface ProjectFolderSectionProps {
  workspace: WorkspaceDefinition;
  /** Where the picker starts while the field is empty. */
  fallbackFolder(): string;
  /** Sets the sidebar's error line; the empty text clears it. */
  onError(text: string): void;
}

/** The active workspace's root: typed or picked, then stored with a restart of every terminal. */
export function ProjectFolderSection({ workspace, fallbackFolder, onError }: ProjectFolderSectionProps) {
  const setWorkspaceRootPath = useAppStore((state) => state.setWorkspaceRootPath);
  const inputId = useId();
  const [path, setPath] = useState("");

  // Follows the active workspace, but a workspace without a root leaves the last path in place.
  useEffect(() => {
    if (workspace.rootPath !== "") setPath(workspace.rootPath);
  }, [workspace.id, workspace.rootPath]);

  const browse = async () => {
    const picked = await browseForFolder(path || fallbackFolder() || null, onError);
    if (picked !== null) setPath(picked);
  };

  const apply = () => withProjectRoot(path, applyRefused, setWorkspaceRootPath, onError);

  return (
    <section className="sidebar__section sidebar__section--highlight">
      <h2 className="sidebar__section-title">Project folder</h2>
      <p className="sidebar__hint">
        All terminals run in this directory (<code>npm run dev</code>, <code>corventis agent</code>).
      </p>
      <div className="sidebar__field">
        <label className="sidebar__label" htmlFor={inputId}>
          Path for “{workspace.name}”
        </label>
        <FolderInput id={inputId} value={path} onChange={setPath} onBrowse={() => void browse()} />
      </div>
      <button type="button" className="sidebar__cta sidebar__cta--secondary" onClick={() => void apply()}>
        Apply &amp; restart terminals
      </button>
    </section>
  );
}
