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
