import { useAppStore } from "../../store";
import { defaultSettings } from "../../types/defaults";
import { FieldRow } from "./rows";

/** The base addresses of the remote services; an empty field falls back to the built-in address. */
export function ServicesSection() {
  const veltraneUrl = useAppStore((state) => state.settings.veltraneUrl ?? "");
  const templateUrl = useAppStore((state) => state.settings.templateUrl ?? "");
  const updateSettings = useAppStore((state) => state.updateSettings);
  return (
    <section className="settings-section">
      <h3>Integrated services</h3>
      <FieldRow
        label="Veltrane URL"
        value={veltraneUrl}
        placeholder={defaultSettings.veltraneUrl}
        onChange={(text) => void updateSettings({ veltraneUrl: text })}
      />
      <FieldRow
        label="Template Service URL"
        value={templateUrl}
        placeholder={defaultSettings.templateUrl}
        onChange={(text) => void updateSettings({ templateUrl: text })}
      />
      <p className="settings-hint">
        Veltrane requires a valid Corventis login. Template matching works without auth on the public service.
      </p>
    </section>
  );
}
