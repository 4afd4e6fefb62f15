import { useId, type ReactNode } from "react";

interface CheckboxRowProps {
  label: string;
  checked: boolean;
  onChange(checked: boolean): void;
}

/** A label and its checkbox; pressing the label toggles the box. */
export function CheckboxRow({ label, checked, onChange }: CheckboxRowProps) {
  return (
    <label className="settings-row">
      <span>{label}</span>
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} />
    </label>
  );
}

interface FieldRowProps {
  label: ReactNode;
  value: string;
  placeholder?: string;
  type?: "text" | "password" | "email";
  autoComplete?: string;
  required?: boolean;
  onChange(value: string): void;
}

/** A label over a full-width field. */
export function FieldRow({ label, value, placeholder, type = "text", autoComplete, required, onChange }: FieldRowProps) {
  const id = useId();
  return (
    <div className="settings-row settings-row--stack">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        type={type}
        value={value}
        placeholder={placeholder}
        autoComplete={autoComplete}
        required={required}
        spellCheck={false}
        onChange={(event) => onChange(event.target.value)}
      />
    </div>
  );
}

interface ChoiceRowProps {
  label: string;
  value: string;
  /** Each choice's value and text, in the list's order. */
  choices: readonly (readonly [value: string, text: string])[];
  onChange(value: string): void;
}

/** A label over a choice list. */
export function ChoiceRow({ label, value, choices, onChange }: ChoiceRowProps) {
  const id = useId();
  return (
    <div className="settings-row settings-row--stack">
      <label htmlFor={id}>{label}</label>
      <select id={id} value={value} onChange={(event) => onChange(event.target.value)}>
        {choices.map(([choice, text]) => (
          <option key={choice} value={choice}>
            {text}
          </option>
        ))}
      </select>
    </div>
  );
}

/** Command output, kept as it came: line breaks stay, long lines wrap, tall output scrolls. */
export function SettingsLog({ text }: { text: string | null }) {
  return text === null ? null : <pre className="settings-log">{text}</pre>;
}

export function StatusLine({ text, ok }: { text: string; ok?: boolean }) {
  const tone = ok === undefined ? "" : ok ? " ok" : " warn";
  return <div className={`settings-status${tone}`}>{text}</div>;
}

interface ActionButtonProps {
  label: string;
  /** Shown, with the button disabled, while its own call runs. */
  runningLabel: string;
  running: boolean;
  variant?: "primary" | "danger";
  submit?: boolean;
  disabled?: boolean;
  onClick?(): void;
}

export function ActionButton({ label, runningLabel, running, variant, submit, disabled, onClick }: ActionButtonProps) {
  return (
    <button
      type={submit ? "submit" : "button"}
      className={variant === undefined ? "settings-btn" : `settings-btn settings-btn--${variant}`}
      disabled={running || disabled}
      onClick={onClick}
    >
      {running ? runningLabel : label}
    </button>
  );
}
