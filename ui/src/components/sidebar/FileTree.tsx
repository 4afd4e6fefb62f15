import { useEffect, useState } from "react";
import { isBlankRoot } from "../../logic/roots";
import { errorText } from "../../logic/text";
import { useActiveWorkspace, useAppStore } from "../../store";
import type { DirEntry } from "../../types/records";

/** The top level of the active project's folder, listed again when its root or saved record changes. */
export function FileTree() {
  const workspace = useActiveWorkspace();
  const listProjectFiles = useAppStore((state) => state.listProjectFiles);
  const rootPath = workspace?.rootPath ?? "";
  const updatedAt = workspace?.updatedAt ?? "";
  const rootSet = workspace !== null && !isBlankRoot(rootPath);
  const [entries, setEntries] = useState<DirEntry[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);

  useEffect(() => {
    if (!rootSet) {
      setEntries([]);
      return;
    }
    // Only the latest listing may land: an older answer arriving late is dropped.
    let superseded = false;
    setLoading(true);
    setError(null);
    listProjectFiles(rootPath).then(
      (listing) => {
        if (superseded) return;
        setEntries(listing);
        setLoading(false);
      },
      (reason: unknown) => {
        if (superseded) return;
        setError(errorText(reason));
        setEntries([]);
        setLoading(false);
      },
    );
    return () => {
      superseded = true;
    };
  }, [rootSet, rootPath, updatedAt, listProjectFiles]);

  if (!rootSet) return null;

  return (
    <section className="sidebar__section file-tree">
      <h2 className="sidebar__section-title">Project files</h2>
      <div className="file-tree__path" title={rootPath}>
        {rootPath}
      </div>
      {loading && <div className="file-tree__loading">Loading…</div>}
      {error !== null && <div className="file-tree__error">{error}</div>}
      <ul className="file-tree__list">
        {entries.map((entry) => (
          <li key={entry.path} className={`file-tree__item ${entry.isDir ? "is-dir" : "is-file"}`} title={entry.name}>
            <span className="file-tree__icon" aria-hidden="true">
              {entry.isDir ? "📁" : "📄"}
            </span>
            <span className="file-tree__name">{entry.name}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
