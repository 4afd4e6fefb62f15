// Phrases in the main agent's raw output after which the sign-in state is worth
// checking again (a login or logout happened in the terminal).

export const authHintPhrases: readonly string[] = [
  "logged in successfully",
  "logged in as",
  "account:",
  "authentication failed",
  "authentification failed",
  "session expired",
  "log out and login again",
];

// One pass over the chunk, without a lower-cased copy of it: the phrases are ASCII, and a
// case-insensitive pattern matches ASCII letters in either case, as lower-casing would.
const authHintPattern = new RegExp(authHintPhrases.map((phrase) => phrase.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("|"), "i");

/** Case-insensitive, anywhere in the chunk; a phrase split across two chunks is not seen. */
export function containsAuthHint(chunk: string): boolean {
  return authHintPattern.test(chunk);
}
