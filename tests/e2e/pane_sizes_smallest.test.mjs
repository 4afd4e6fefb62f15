// At the smallest window every preset's terminals fit their panes, with the tools panel shown and
// hidden; the panes follow the window down from the default size, and back up.
import { checkPaneSizes } from "./pane_sizes.mjs";

await checkPaneSizes("pane-sizes-smallest", [
  [960, 600, true],
  [960, 600, false],
  [1400, 900, false],
]);
