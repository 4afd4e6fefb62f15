import { useState, type FormEvent } from "react";
import { signIn as signInWith, signOut as signOutNow } from "../../flows/account";
import { useAppStore } from "../../store";
import { useAction, type Action } from "../useAction";
import { ActionButton, FieldRow, SettingsLog, StatusLine } from "./rows";
import type { ShippedCli } from "./shippedCli";

export interface AccountForms {
  email: string;
  password: string;
  setEmail(text: string): void;
  setPassword(text: string): void;
  advancedShown: boolean;
  toggleAdvanced(): void;
  signIn: Action;
  signOut: Action;
  terminalSignIn: Action;
  submitSignIn(event: FormEvent): Promise<void>;
  runSignOut(): Promise<void>;
  runTerminalSignIn(): Promise<void>;
}

/** The sign-in form's fields and the three account calls. The password never leaves this state but for the call. */
export function useAccountForms(): AccountForms {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [advancedShown, setAdvancedShown] = useState(false);
  const signIn = useAction();
  const signOut = useAction();
  const terminalSignIn = useAction();
  const startLogin = useAppStore((state) => state.startLogin);

  const submitSignIn = (event: FormEvent) => {
    event.preventDefault();
    return signIn.run(async () => {
      await signInWith(email, password, () => setPassword(""));
      return null;
    });
  };

  const runSignOut = () => signOut.run(signOutNow);

  const runTerminalSignIn = () => terminalSignIn.run(() => startLogin());

  return {
    email,
    password,
    setEmail,
    setPassword,
    advancedShown,
    toggleAdvanced: () => setAdvancedShown((shown) => !shown),
    signIn,
    signOut,
    terminalSignIn,
    submitSignIn,
    runSignOut,
    runTerminalSignIn,
  };
}

/** Who is signed in, signing in and out, and the CLI's own update. */
export function AccountSection({ account, cli }: { account: AccountForms; cli: ShippedCli }) {
  const auth = useAppStore((state) => state.auth);
  const authChecking = useAppStore((state) => state.authChecking);
  const refreshAuth = useAppStore((state) => state.refreshAuth);
  const signedIn = auth.authenticated;

  let headline: string;
  let detail: string;
  if (authChecking) {
    headline = "Checking session…";
    detail = "Verifying your session with the Corventis server…";
  } else if (signedIn) {
    headline = auth.email ? `Logged in as ${auth.email}` : "Logged in";
    detail = `${auth.plan ? `Plan: ${auth.plan}. ` : ""}Trevalune can use Veltrane and account services.`;
  } else {
    headline = "Not logged in";
    detail = auth.message;
  }

  return (
    <section className="settings-section">
      <h3>Account &amp; updates</h3>
      <div className={`settings-account ${signedIn ? "is-ok" : "is-warn"}`}>
        <strong>{headline}</strong>
        <span>{detail}</span>
      </div>
      {signedIn && (
        <div className="settings-actions">
          <ActionButton
            label="Log out"
            runningLabel="Logging out…"
            running={account.signOut.running}
            variant="danger"
            onClick={() => void account.runSignOut()}
          />
        </div>
      )}
      {account.signOut.output !== null && <StatusLine text={account.signOut.output} />}
      {!signedIn && (
        <form className="settings-login-form" onSubmit={(event) => void account.submitSignIn(event)}>
          <FieldRow label="Email" type="email" autoComplete="username" required value={account.email} onChange={account.setEmail} />
          <FieldRow
            label="Password"
            type="password"
            autoComplete="current-password"
            required
            value={account.password}
            onChange={account.setPassword}
          />
          <div className="settings-actions">
            <ActionButton label="Sign in" runningLabel="Signing in…" running={account.signIn.running} variant="primary" submit />
          </div>
          {account.signIn.output !== null && <StatusLine text={account.signIn.output} ok={false} />}
        </form>
      )}
      <div className="settings-actions">
        <ActionButton
          label="Refresh login status"
          runningLabel="Checking…"
          running={authChecking}
          onClick={() => void refreshAuth(true)}
        />
        <ActionButton
          label="Run corventis update"
          runningLabel="Updating…"
          running={cli.update.running}
          onClick={() => void cli.runUpdate()}
        />
      </div>
      <p className="settings-hint">
        <code>corventis update</code> updates the CLI only — no login required. Trevalune re-detects the highest working CLI
        and restarts its terminal panes.
      </p>
      {!signedIn && (
        <>
          <button type="button" className="settings-link" onClick={account.toggleAdvanced}>
            {account.advancedShown ? "Hide advanced sign-in options" : "Trouble signing in? Advanced options"}
          </button>
          {account.advancedShown && (
            <div className="settings-actions">
              <ActionButton
                label="Open terminal to sign in"
                runningLabel="Opening terminal…"
                running={account.terminalSignIn.running}
                onClick={() => void account.runTerminalSignIn()}
              />
            </div>
          )}
        </>
      )}
      <SettingsLog text={account.terminalSignIn.output} />
      <SettingsLog text={cli.update.output} />
    </section>
  );
}
