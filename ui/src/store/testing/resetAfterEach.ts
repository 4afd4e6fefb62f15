// Component tests share one store and one fake shell per file: after each test, unmount what it
// rendered and put both back as the file found them.

import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { useAppStore } from "..";
import { fakeShell } from "./fakeShell";

export function resetAfterEachTest(): void {
  const pristine = useAppStore.getState();
  afterEach(() => {
    cleanup();
    useAppStore.setState(pristine, true);
    fakeShell.reset();
  });
}
