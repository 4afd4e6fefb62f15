/** An example of an absolute project folder on this system. */
export const PROJECT_PATH_PLACEHOLDER = "/home/you/projects/my-game";

interface FolderInputProps {
  id: string;
  value: string;
  onChange(path: string): void;
  onBrowse(): void;
}

/** A folder path, typed in or picked with the Browse button. */
export function FolderInput({ id, value, onChange, onBrowse }: FolderInputProps) {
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
