import { BrandLogo } from "./BrandLogo";

/** The stage before any workspace exists. */
export function WelcomeScreen() {
  return (
    <div className="workspace-empty">
      <BrandLogo size={72} className="workspace-empty__logo" />
      <h2>Welcome to Corventis Trevalune</h2>
      <p>Pick a preset, choose your project folder, and launch multiple terminals with a starred Main Agent pane.</p>
      <ul className="workspace-empty__list">
        <li>
          <strong>Agent + Dev</strong> — analysis + live preview
        </li>
        <li>
          <strong>Deep Analysis</strong> — agent + highlighted report panel
        </li>
        <li>
          <strong>Full Stack</strong> — agent, dev server, git shell
        </li>
      </ul>
    </div>
  );
}
