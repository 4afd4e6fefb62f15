import { useState } from "react";
import { errorText } from "../logic/text";
import { useAppStore } from "../store";

type Tone = "warn" | "error" | "info";

/** The sign-in banner; gone as soon as a check reports the user signed in. */
export function AuthGate() {
  const auth = useAppStore((state) => state.auth);
  const authChecking = useAppStore((state) => state.authChecking);
  const startLogin = useAppStore((state) => state.startLogin);
  const refreshAuth = useAppStore((state) => state.refreshAuth);
  const [note, setNote] = useState<string | null>(null);
  const [opening, setOpening] = useState(false);

  if (auth.authenticated) return null;

  const tone: Tone = !auth.cliInstalled ? "warn" : auth.hasToken ? "error" : "info";
  const detail = note ?? (authChecking ? "Checking session…" : auth.message);

  const login = async () => {
    setNote(null);
    setOpening(true);
    try {
      setNote(await startLogin());
    } catch (reason) {
      setNote(errorText(reason));
    } finally {
      setOpening(false);
    }
  };

  return (
    <div className={`auth-gate auth-gate--${tone}`} role="status">
      <div className="auth-gate__text">
        <strong className="auth-gate__title">Sign in required</strong>
        <span className="auth-gate__detail">{detail}</span>
      </div>
      <div className="auth-gate__actions">
        <button type="button" className="auth-gate__primary" disabled={opening} onClick={() => void login()}>
          {opening ? "Opening login…" : "Login"}
        </button>
        <button type="button" className="auth-gate__refresh" onClick={() => void refreshAuth(true)}>
          Refresh status
        </button>
      </div>
    </div>
  );
}
