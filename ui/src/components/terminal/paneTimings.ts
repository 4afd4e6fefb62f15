// The waits of a terminal pane, in milliseconds.

export const paneTimings = {
  setupStableMs: 450,
  setupLimitMs: 8_000,
  refitsAfterSpawnMs: [400, 1_200],
  startupStableMs: 200,
  startupLimitMs: 3_000,
  beforeNarrowingMs: 400,
  afterNarrowingMs: 150,
  afterClearMs: 120,
  resizeDebounceMs: 200,
  activityMarkMs: 1_200,
  authRecheckMs: 750,
} as const;
