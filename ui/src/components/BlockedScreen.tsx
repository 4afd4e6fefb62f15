/** The stage of a workspace without a project folder: no terminal starts here. */
export function BlockedScreen() {
  return (
    <div className="workspace-empty workspace-empty--blocked">
      <h2>Project folder required</h2>
      <p>
        Terminals were not started because this workspace has no valid project path yet. In the sidebar, use{" "}
        <strong>Project folder</strong> → Browse → pick the folder that contains your <code>package.json</code>, then
        click <strong>Apply &amp; restart terminals</strong>.
      </p>
    </div>
  );
}
