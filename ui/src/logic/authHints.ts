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

/** Case-insensitive, anywhere in the chunk; a phrase split across two chunks is not seen. */
export function containsAuthHint(chunk: string): boolean {
  const lowered = chunk.toLowerCase();
  return authHintPhrases.some((phrase) => lowered.includes(phrase));
}
