import { useEffect, useId, useState, type FormEvent } from "react";
import { askYesNo, isValidProjectRoot, pickFolder, showAlert } from "../bridge";
import { workspacePresets, type V4Provider } from "../logic/presets";
import { isUsableProjectRoot } from "../logic/roots";
import { errorText, trimWhiteSpace } from "../logic/text";
import { DEFAULT_WORKSPACE_NAME, nameForPickedFolder } from "../logic/workspaceLabels";
import { useActiveWorkspace, useAppStore } from "../store";
import type { WorkspaceDefinition } from "../types/records";
import { BrandLogo } from "./BrandLogo";
import { FileTree } from "./FileTree";

/** An example of an absolute project folder on this system. */
export const PROJECT_PATH_PLACEHOLDER = "/home/you/projects/my-game";

const CREATE_REFUSED =
  "Browse to your game/project folder (must exist and contain your code — not the Trevalune install folder).";
const applyRefused = (path: string) =>
  `Choose an existing project folder (not the Trevalune install folder): ${path === "" ? "(empty)" : path}`;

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

const deleteQuestion = (name: string) => `Delete workspace “${name}” from Trevalune?\n\nProject files will not be deleted.`;

export function Sidebar() {
  const active = useActiveWorkspace();
  const setWorkspaceRootPath = useAppStore((state) => state.setWorkspaceRootPath);
  const addWorkspace = useAppStore((state) => state.addWorkspace);

  const [newName, setNewName] = useState(DEFAULT_WORKSPACE_NAME);
  const [newRoot, setNewRoot] = useState("");
  const [newPreset, setNewPreset] = useState("agentDev");
  const [newProvider, setNewProvider] = useState<V4Provider>("cloud");
  const [error, setError] = useState("");
  const [projectFolder, setProjectFolder] = useState("");

  const activeId = active?.id;
  const activeRoot = active?.rootPath ?? "";
  // Follows the active workspace, but a workspace without a root leaves the last path in place.
  useEffect(() => {
    if (activeId !== undefined && activeRoot !== "") setProjectFolder(activeRoot);
  }, [activeId, activeRoot]);

  const browseProjectFolder = async () => {
    try {
      const picked = await pickFolder(projectFolder || newRoot || null);
      if (picked !== null) setProjectFolder(picked);
    } catch (reason) {
      setError(errorText(reason));
    }
  };

  const applyProjectFolder = async () => {
    const path = trimWhiteSpace(projectFolder);
    if (!(await isUsableProjectRoot(path, isValidProjectRoot))) {
      setError(applyRefused(path));
      return;
    }
    setError("");
    try {
      await setWorkspaceRootPath(path);
    } catch (reason) {
      setError(errorText(reason));
    }
  };

  const browseNewRoot = async () => {
    try {
      const picked = await pickFolder(newRoot || null);
      if (picked === null) return;
      setNewRoot(picked);
      setNewName((name) => nameForPickedFolder(name, picked));
    } catch (reason) {
      setError(errorText(reason));
    }
  };

  const createWorkspace = async (event: FormEvent) => {
    event.preventDefault();
    const root = trimWhiteSpace(newRoot);
    if (!(await isUsableProjectRoot(root, isValidProjectRoot))) {
      setError(CREATE_REFUSED);
      return;
    }
    setError("");
    try {
      await addWorkspace(
        trimWhiteSpace(newName) || "Workspace",
        root,
        newPreset,
        newPreset === "v4Operating" ? { v4Provider: newProvider } : undefined,
      );
      setNewRoot("");
    } catch (reason) {
      setError(errorText(reason));
    }
  };

  return (
    <aside className="sidebar">
      <SidebarBrand />
      <WorkspaceList />
      {active !== null && (
        <ProjectFolderSection
          workspaceName={active.name}
          path={projectFolder}
          onPathChange={setProjectFolder}
          onBrowse={() => void browseProjectFolder()}
          onApply={() => void applyProjectFolder()}
        />
      )}
      <NewWorkspaceForm
        name={newName}
        root={newRoot}
        preset={newPreset}
        provider={newProvider}
        error={error}
        onNameChange={setNewName}
        onRootChange={setNewRoot}
        onPresetChange={setNewPreset}
        onProviderChange={setNewProvider}
        onBrowse={() => void browseNewRoot()}
        onSubmit={(event) => void createWorkspace(event)}
      />
      <FileTree />
      <SidebarMeta />
    </aside>
  );
}

function SidebarBrand() {
  const setSettingsOpen = useAppStore((state) => state.setSettingsOpen);
  return (
    <div className="sidebar__brand">
      <BrandLogo size={36} className="sidebar__logo" />
      <div className="sidebar__brand-text">
        <div className="sidebar__title">Corventis</div>
        <div className="sidebar__subtitle">Trevalune</div>
      </div>
      <button type="button" className="sidebar__settings" title="Settings" onClick={() => setSettingsOpen(true)}>
        ⚙
      </button>
    </div>
  );
}

function WorkspaceList() {
  const workspaces = useAppStore((state) => state.workspaces);
  const activeWorkspaceId = useAppStore((state) => state.activeWorkspaceId);
  const selectWorkspace = useAppStore((state) => state.selectWorkspace);
  const deleteWorkspace = useAppStore((state) => state.deleteWorkspace);

  // Only a yes deletes; a failed delete is reported in a message box and changes nothing.
  const confirmDelete = async (workspace: WorkspaceDefinition) => {
    try {
      if (!(await askYesNo(deleteQuestion(workspace.name)))) return;
      await deleteWorkspace(workspace.id);
    } catch (reason) {
      showAlert(errorText(reason));
    }
  };

  return (
    <section className="sidebar__section">
      <h2 className="sidebar__section-title">Workspaces</h2>
      {workspaces.length === 0 ? (
        <p className="sidebar__empty">No workspaces yet. Create one below.</p>
      ) : (
        <div className="sidebar__workspaces">
          {workspaces.map((workspace) => (
            <div key={workspace.id} className="sidebar__workspace-row">
              <button
                type="button"
                className={workspace.id === activeWorkspaceId ? "sidebar__item is-active" : "sidebar__item"}
                onClick={() => void selectWorkspace(workspace.id)}
              >
                <span className="sidebar__item-name">{workspace.name}</span>
                <span className="sidebar__item-path" title={workspace.rootPath}>
                  {workspace.rootPath}
                </span>
                <span className="sidebar__item-preset">{workspace.preset ?? "agentDev"}</span>
              </button>
              <button
                type="button"
                className="sidebar__workspace-delete"
                title={`Delete workspace “${workspace.name}”`}
                aria-label={`Delete workspace ${workspace.name}`}
                onClick={() => void confirmDelete(workspace)}
              >
                ×
              </button>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}

interface FolderInputProps {
  id: string;
  value: string;
  onChange(path: string): void;
  onBrowse(): void;
}

/** A folder path, typed in or picked with the Browse button. */
function FolderInput({ id, value, onChange, onBrowse }: FolderInputProps) {
  return (
    <div className="sidebar__input-row">
      <input
        id={id}
        className="sidebar__input"
        type="text"
        value={value}
        placeholder={PROJECT_PATH_PLACEHOLDER}
        spellCheck={false}
        onChange={(event) => onChange(event.target.value)}
      />
      <button type="button" className="sidebar__browse" onClick={onBrowse}>
        Browse
      </button>
    </div>
  );
}

interface ProjectFolderSectionProps {
  workspaceName: string;
  path: string;
  onPathChange(path: string): void;
  onBrowse(): void;
  onApply(): void;
}

function ProjectFolderSection({ workspaceName, path, onPathChange, onBrowse, onApply }: ProjectFolderSectionProps) {
  const inputId = useId();
  return (
    <section className="sidebar__section sidebar__section--highlight">
      <h2 className="sidebar__section-title">Project folder</h2>
      <p className="sidebar__hint">
        All terminals run in this directory (<code>npm run dev</code>, <code>corventis agent</code>).
      </p>
      <div className="sidebar__field">
        <label className="sidebar__label" htmlFor={inputId}>
          Path for “{workspaceName}”
        </label>
        <FolderInput id={inputId} value={path} onChange={onPathChange} onBrowse={onBrowse} />
      </div>
      <button type="button" className="sidebar__cta sidebar__cta--secondary" onClick={onApply}>
        Apply &amp; restart terminals
      </button>
    </section>
  );
}

interface NewWorkspaceFormProps {
  name: string;
  root: string;
  preset: string;
  provider: V4Provider;
  error: string;
  onNameChange(name: string): void;
  onRootChange(root: string): void;
  onPresetChange(preset: string): void;
  onProviderChange(provider: V4Provider): void;
  onBrowse(): void;
  onSubmit(event: FormEvent): void;
}

function NewWorkspaceForm(props: NewWorkspaceFormProps) {
  const ids = { preset: useId(), provider: useId(), name: useId(), root: useId() };
  const description = workspacePresets.find((preset) => preset.id === props.preset)?.description ?? "";
  const providerHint = providerChoices.find((choice) => choice.value === props.provider)?.hint;
  return (
    <form className="sidebar__section sidebar__form" onSubmit={props.onSubmit}>
      <h2 className="sidebar__section-title">New workspace</h2>
      <div className="sidebar__field">
        <label className="sidebar__label" htmlFor={ids.preset}>
          Preset
        </label>
        <select
          id={ids.preset}
          className="sidebar__input"
          value={props.preset}
          onChange={(event) => props.onPresetChange(event.target.value)}
        >
          {workspacePresets.map((preset) => (
            <option key={preset.id} value={preset.id}>
              {preset.name}
            </option>
          ))}
        </select>
        <p className="sidebar__hint">{description}</p>
      </div>
      {props.preset === "v4Operating" && (
        <div className="sidebar__field">
          <label className="sidebar__label" htmlFor={ids.provider}>
            V4 Provider
          </label>
          <select
            id={ids.provider}
            className="sidebar__input"
            value={props.provider}
            onChange={(event) => props.onProviderChange(event.target.value as V4Provider)}
          >
            {providerChoices.map((choice) => (
              <option key={choice.value} value={choice.value}>
                {choice.text}
              </option>
            ))}
          </select>
          {providerHint !== undefined && <p className="sidebar__hint">{providerHint}</p>}
        </div>
      )}
      <div className="sidebar__field">
        <label className="sidebar__label" htmlFor={ids.name}>
          Name
        </label>
        <input
          id={ids.name}
          className="sidebar__input"
          type="text"
          value={props.name}
          onChange={(event) => props.onNameChange(event.target.value)}
        />
      </div>
      <div className="sidebar__field">
        <label className="sidebar__label" htmlFor={ids.root}>
          Root path
        </label>
        <FolderInput id={ids.root} value={props.root} onChange={props.onRootChange} onBrowse={props.onBrowse} />
      </div>
      {props.error !== "" && (
        <p className="sidebar__error" role="alert">
          {props.error}
        </p>
      )}
      <button type="submit" className="sidebar__cta">
        Create workspace
      </button>
    </form>
  );
}

function SidebarMeta() {
  const auth = useAppStore((state) => state.auth);
  const detectedCliPath = useAppStore((state) => state.corventisCliPath);
  const refreshAuth = useAppStore((state) => state.refreshAuth);
  const startLogin = useAppStore((state) => state.startLogin);
  const active = useActiveWorkspace();

  // With a session to check, only check it; otherwise open the login and check whatever came of it.
  const onAccount = async () => {
    if (!auth.authenticated && !auth.hasToken) {
      try {
        await startLogin();
      } catch {
        // The status check below shows where things stand.
      }
    }
    await refreshAuth(true);
  };

  return (
    <div className="sidebar__meta">
      <div className="sidebar__meta-row">
        <span className="sidebar__meta-label">Account</span>
        <button
          type="button"
          className={auth.authenticated ? "sidebar__auth ok" : "sidebar__auth warn"}
          title={auth.message}
          onClick={() => void onAccount()}
        >
          {auth.authenticated ? auth.email || "logged in" : "login"}
        </button>
      </div>
      <div className="sidebar__meta-row">
        <span className="sidebar__meta-label">CLI</span>
        <span className={detectedCliPath ? "sidebar__meta-value ok" : "sidebar__meta-value warn"}>
          {detectedCliPath ? "detected" : "not found"}
        </span>
      </div>
      {active !== null && (
        <div className="sidebar__meta-row">
          <span className="sidebar__meta-label">Main</span>
          <span className="sidebar__meta-path" title={active.rootPath}>
            {active.rootPath}
          </span>
        </div>
      )}
    </div>
  );
}
