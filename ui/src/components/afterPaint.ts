/**
 * Runs `task` once the page has painted its latest change: for calls that keep the back end's window
 * thread busy, so what the user just opened is on screen first.
 */
export function afterPaint(task: () => void): void {
  requestAnimationFrame(() => setTimeout(task, 0));
}
