import { useAppStore } from "../store";

/**
 * What pressing an account button does: with a session to check, only check it; otherwise open the
 * login and then check whatever came of it, also when the login could not start.
 */
export function useAccountPress(): () => Promise<void> {
  const signedInOrHeld = useAppStore((state) => state.auth.authenticated || state.auth.hasToken);
  const refreshAuth = useAppStore((state) => state.refreshAuth);
  const startLogin = useAppStore((state) => state.startLogin);
  return async () => {
    if (!signedInOrHeld) {
      try {
        await startLogin();
      } catch {
        // The check below shows where things stand.
      }
    }
    await refreshAuth(true);
  };
}
