import { useCallback, useState } from "react";
import { loadProviderKey, providerSaveFailed, saveProviderKey } from "../../flows/providerKey";
import type { ByokStatus } from "../../types/records";
import { useAction, type Action } from "../useAction";
import { FieldRow } from "./rows";

export interface ProviderForm {
  status: ByokStatus | null;
  apiKey: string;
  baseUrl: string;
  model: string;
  setApiKey(text: string): void;
  setBaseUrl(text: string): void;
  setModel(text: string): void;
  /** Reads the stored configuration: the address and model fields are refilled, the key field never. */
  load(): Promise<void>;
  saving: Action;
  save(clearApiKey: boolean): Promise<void>;
}

/**
 * The agent's own provider key. The stored key never comes back to the page (the status says only
 * whether one is stored); a typed key stays in this state until a save succeeds, then it is dropped.
 */
export function useProviderForm(): ProviderForm {
  const [status, setStatus] = useState<ByokStatus | null>(null);
  const [apiKey, setApiKey] = useState("");
  const [baseUrl, setBaseUrl] = useState("");
  const [model, setModel] = useState("");
  const saving = useAction();

  const load = useCallback(async () => {
    const loaded = await loadProviderKey();
    // Unread, the fields keep what they hold.
    if (loaded === null) return;
    setStatus(loaded);
    setBaseUrl(loaded.baseUrl);
    setModel(loaded.model);
  }, []);

  const save = (clearApiKey: boolean) =>
    saving.run(
      async () => {
        const saved = await saveProviderKey({ apiKey, baseUrl, model, clearApiKey });
        setStatus(saved.status);
        setApiKey("");
        return saved.message;
      },
      { describeError: providerSaveFailed },
    );

  return { status, apiKey, baseUrl, model, setApiKey, setBaseUrl, setModel, load, saving, save };
}

/** The model-provider key, address and model of the V4 operating agent's own-key path. */
export function ProviderSection({ provider }: { provider: ProviderForm }) {
  const hasApiKey = provider.status?.hasApiKey === true;
  const busy = provider.saving.running;
  return (
    <section className="settings-section">
      <h3>API Management (Bring Your Own Key)</h3>
      <p className="settings-hint">
        Configures the "V4 Provider: Bring Your Own Key" option for the V4 Operating Agent workspace preset. The key is stored
        locally in <code>~/.config/corventis/config.yaml</code> and is used only by the V4 Operating Agent's BYOK provider
        path. It never overwrites or is used by Corventis's own Model Router, Gateway, V3 Code Agent, or Cloud/Local provider
        credentials — those remain entirely server-side and are untouched by this setting.
      </p>
      <FieldRow
        label={`API Key ${hasApiKey ? "(currently set — leave blank to keep it)" : "(not set)"}`}
        type="password"
        autoComplete="off"
        value={provider.apiKey}
        placeholder={hasApiKey ? "Leave blank to keep the stored key" : "sk-..."}
        onChange={provider.setApiKey}
      />
      <FieldRow label="Base URL" value={provider.baseUrl} placeholder="https://api.example.com/v1" onChange={provider.setBaseUrl} />
      <FieldRow label="Model" value={provider.model} placeholder="gpt-4o-mini" onChange={provider.setModel} />
      <div className="settings-row settings-row--buttons">
        <button type="button" disabled={busy} onClick={() => void provider.save(false)}>
          {busy ? "Saving…" : "Save BYOK settings"}
        </button>
        {hasApiKey && (
          <button type="button" disabled={busy} onClick={() => void provider.save(true)}>
            Remove stored key
          </button>
        )}
      </div>
      {provider.saving.output !== null && <p className="settings-hint">{provider.saving.output}</p>}
      {provider.status !== null && <p className="settings-hint">Config file: {provider.status.configPath}</p>}
    </section>
  );
}
