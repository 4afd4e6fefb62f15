// The split view's and the terminal widget's own rules come first, so ours override them; they are
// small and stay in the document's one style sheet while their scripts load with a workspace.
import "allotment/dist/style.css";
import "@xterm/xterm/css/xterm.css";
import "./styles/app.css";
import { useEffect } from "react";
import { WorkspaceShell } from "./components/WorkspaceShell";
import { startSessionCheck, useAppStore } from "./store";

/** The root: starts the store and the periodic sign-in check once per page. */
export default function App() {
  useEffect(() => {
    // Both run once per page, however often the root mounts.
    void useAppStore.getState().bootstrap();
    startSessionCheck();
  }, []);
  return <WorkspaceShell />;
}
