import { useId, useState, type FormEvent } from "react";
import { browseForFolder, withProjectRoot } from "../../flows/projectFolder";
import { workspacePresets, type V4Provider } from "../../logic/presets";
import { trimWhiteSpace } from "../../logic/text";
import { DEFAULT_WORKSPACE_NAME, nameForPickedFolder } from "../../logic/workspaceLabels";
import { useAppStore } from "../../store";
import { FolderInput } from "./FolderInput";

const CREATE_REFUSED =
  "Browse to your game/project folder (must exist and contain your code — not the Trevalune install folder).";

const providerChoices: { value: V4Provider; text: string; hint?: string }[] = [
  { value: "cloud", text: "Corventis Cloud (Gateway + Session Wallet Token)" },
  {
    value: "v3_local",
    text: "Corventis V4 Local Models (private infrastructure network only)",
    hint: "Private-network mode connects to Corventis infrastructure addresses that are not reachable from normal external machines. Use Cloud unless this workstation is on the Corventis private network.",
  },
  {
    value: "byok",
    text: "Bring Your Own Key (Custom Provider)",
    hint: "Uses the API key configured in Settings → API Management. Configure it there before launching.",
  },
];

/** The V4 operating agent's model provider, with the chosen one's hint. */
function ProviderField({ id, provider, onChange }: { id: string; provider: V4Provider; onChange(provider: V4Provider): void }) {
  const hint = providerChoices.find((choice) => choice.value === provider)?.hint;
  return (
    <div className="sidebar__field">
      <label className="sidebar__label" htmlFor={id}>
        V4 Provider
      </label>
      <select id={id} className="sidebar__input" value={provider} onChange={(event) => onChange(event.target.value as V4Provider)}>
        {providerChoices.map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.text}
          </option>
        ))}
      </select>
      {hint !== undefined && <p className="sidebar__hint">{hint}</p>}
    </div>
  );
}

interface NewWorkspaceFormProps {
  /** The sidebar's one error line, shown at the foot of this form. */
  error: string;
  onError(text: string): void;
  /** Told every new root text, so the project folder's picker can start there. */
  onRootChange(root: string): void;
}

/** A new workspace from a preset, a name and a root folder; it becomes the active one. */
export function NewWorkspaceForm({ error, onError, onRootChange }: NewWorkspaceFormProps) {
  const addWorkspace = useAppStore((state) => state.addWorkspace);
  const ids = { preset: useId(), provider: useId(), name: useId(), root: useId() };
  const [name, setName] = useState(DEFAULT_WORKSPACE_NAME);
  const [root, setRootText] = useState("");
  const [preset, setPreset] = useState("agentDev");
  const [provider, setProvider] = useState<V4Provider>("cloud");

  const setRoot = (text: string) => {
    setRootText(text);
    onRootChange(text);
  };

  const browse = async () => {
    const picked = await browseForFolder(root || null, onError);
    if (picked === null) return;
    setRoot(picked);
    setName((current) => nameForPickedFolder(current, picked));
  };

  const create = (event: FormEvent) => {
    event.preventDefault();
    const options = preset === "v4Operating" ? { v4Provider: provider } : undefined;
    return withProjectRoot(
      root,
      () => CREATE_REFUSED,
      async (trimmedRoot) => {
        await addWorkspace(trimWhiteSpace(name) || "Workspace", trimmedRoot, preset, options);
        setRoot("");
      },
      onError,
    );
  };

  const description = workspacePresets.find((entry) => entry.id === preset)?.description ?? "";
  return (
    <form className="sidebar__section sidebar__form" onSubmit={(event) => void create(event)}>
      <h2 className="sidebar__section-title">New workspace</h2>
      <div className="sidebar__field">
        <label className="sidebar__label" htmlFor={ids.preset}>
          Preset
        </label>
        <select id={ids.preset} className="sidebar__input" value={preset} onChange={(event) => setPreset(event.target.value)}>
          {workspacePresets.map((entry) => (
            <option key={entry.id} value={entry.id}>
              {entry.name}
            </option>
          ))}
        </select>
        <p className="sidebar__hint">{description}</p>
      </div>
      {preset === "v4Operating" && <ProviderField id={ids.provider} provider={provider} onChange={setProvider} />}
      <div className="sidebar__field">
        <label className="sidebar__label" htmlFor={ids.name}>
          Name
        </label>
        <input
          id={ids.name}
          className="sidebar__input"
          type="text"
          value={name}
          onChange={(event) => setName(event.target.value)}
        />
      </div>
      <div className="sidebar__field">
        <label className="sidebar__label" htmlFor={ids.root}>
          Root path
        </label>
        <FolderInput id={ids.root} value={root} onChange={setRoot} onBrowse={() => void browse()} />
      </div>
      {error !== "" && (
        <p className="sidebar__error" role="alert">
          {error}
        </p>
      )}
      <button type="submit" className="sidebar__cta">
        Create workspace
      </button>
    </form>
  );
}
