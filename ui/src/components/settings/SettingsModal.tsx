import { useEffect, useId, useRef } from "react";
import { useAppStore } from "../../store";
import { afterPaint } from "../afterPaint";
import { useAction } from "../useAction";
import { AccountSection, useAccountForms } from "./AccountSection";
import { ApplicationSection } from "./ApplicationSection";
import { AppUpdateSection } from "./AppUpdateSection";
import { ProviderSection, useProviderForm } from "./ProviderSection";
import { ServicesSection } from "./ServicesSection";
import { useShippedCli } from "./shippedCli";
import { SupportSection } from "./SupportSection";
import { WorkspaceSection } from "./WorkspaceSection";

/**
 * The settings dialog. Rendered once for the page's life, it draws nothing while closed; its own
 * values (fields, logs, messages) live here, so they outlast a closing, and a call still running when
 * the dialog closes lands in them.
 */
export function SettingsModal() {
  const open = useAppStore((state) => state.settingsOpen);
  const setSettingsOpen = useAppStore((state) => state.setSettingsOpen);
  const cli = useShippedCli();
  const account = useAccountForms();
  const provider = useProviderForm();
  const exporting = useAction();
  const titleId = useId();

  // Both loads start each time the dialog opens, however it was opened. The shipped-CLI probe keeps
  // the back end's window thread busy, so they go out once the open dialog is on screen.
  const wasOpen = useRef(false);
  const { load: loadCli } = cli;
  const { load: loadProvider } = provider;
  useEffect(() => {
    if (open && !wasOpen.current) {
      afterPaint(() => {
        void loadProvider();
        void loadCli();
      });
    }
    wasOpen.current = open;
  }, [open, loadCli, loadProvider]);

  if (!open) return null;
  const close = () => setSettingsOpen(false);
  return (
    <div className="modal-backdrop" onClick={close}>
      <div
        className="modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onClick={(event) => event.stopPropagation()}
      >
        <div className="modal__header">
          <h2 id={titleId}>Settings</h2>
          <button type="button" className="modal__close" aria-label="Close settings" onClick={close}>
            ×
          </button>
        </div>
        <div className="modal__body">
          <ApplicationSection cli={cli} />
          <AccountSection account={account} cli={cli} />
          <AppUpdateSection />
          <ServicesSection />
          <SupportSection exporting={exporting} />
          <ProviderSection provider={provider} />
          <WorkspaceSection />
        </div>
      </div>
    </div>
  );
}
