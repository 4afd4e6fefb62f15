// Signing in and out with the agent CLI in use, then reading the sign-in state afresh.

import { corventisLogin, corventisLogout } from "../bridge";
import { trimWhiteSpace } from "../logic/text";
import { selectCliPathInUse, useAppStore } from "../store";

/** Signs in; the typed password is forgotten as soon as the CLI has taken it. */
export async function signIn(email: string, password: string, forgetPassword: () => void): Promise<void> {
  await corventisLogin(selectCliPathInUse(useAppStore.getState()), email, password);
  forgetPassword();
  await useAppStore.getState().refreshAuth(true);
}

/** Signs out; the CLI's answer, and the check of the new state is not awaited. */
export async function signOut(): Promise<string> {
  const answer = trimWhiteSpace(await corventisLogout(selectCliPathInUse(useAppStore.getState())));
  void useAppStore.getState().refreshAuth(true);
  return answer || "Logged out.";
}
