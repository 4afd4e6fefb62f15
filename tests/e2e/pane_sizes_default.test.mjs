// At the default window size every preset's terminals fit their panes, with the tools panel shown
// and hidden, and follow it when the panel goes.
import { checkPaneSizes } from "./pane_sizes.mjs";

await checkPaneSizes("pane-sizes-default", [
  [1400, 900, true],
  [1400, 900, false],
]);
