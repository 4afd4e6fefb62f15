// The support file: the back end writes it and names where.

import { exportDiagnostics } from "../bridge";

export const exportSupportFile = async () => `Support file created: ${await exportDiagnostics()}`;
