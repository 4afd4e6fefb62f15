// The sidebar's two ways to a project folder, each with the sidebar's one error line: picking a
// folder, and putting a typed or picked folder to use once the back end accepts it as a root.

import { pickFolder } from "../bridge";
import { errorText, trimWhiteSpace } from "../logic/text";
import { useAppStore } from "../store";

type ErrorLine = (text: string) => void;

/** The picked folder, or null on cancel; a failed picker is told to the error line. */
export async function browseForFolder(start: string | null, onError: ErrorLine): Promise<string | null> {
  try {
    return await pickFolder(start);
  } catch (reason) {
    onError(errorText(reason));
    return null;
  }
}

/**
 * Runs `use` with the trimmed folder once it may be a project root, the error line cleared first;
 * a refused folder shows `refusal` of it, a failed `use` its error.
 */
export async function withProjectRoot(
  path: string,
  refusal: (root: string) => string,
  use: (root: string) => Promise<unknown>,
  onError: ErrorLine,
): Promise<void> {
  const root = trimWhiteSpace(path);
  if (!(await useAppStore.getState().checkProjectRoot(root))) {
    onError(refusal(root));
    return;
  }
  onError("");
  try {
    await use(root);
  } catch (reason) {
    onError(errorText(reason));
  }
}
