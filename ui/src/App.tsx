import { useEffect, useState } from "react";
import { invoke } from "./shell-api";

const PRODUCT_NAME = "Corventis Trevalune";

// A first screen that proves the page booted inside the shell and can reach the back end.
export default function App() {
  const [version, setVersion] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    invoke<string>("app_version").then(
      (answer) => live && setVersion(answer),
      (reason: unknown) => live && setError(String(reason)),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="app-skeleton">
      <h1>{PRODUCT_NAME}</h1>
      {version !== null && <p data-testid="app-version">Version {version}</p>}
      {error !== null && <p role="alert">{error}</p>}
    </main>
  );
}
