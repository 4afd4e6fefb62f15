import { useAppStore } from "../../store";
import { BrandLogo } from "../BrandLogo";

/** The logo, the product name and the button that opens the settings dialog. */
export function SidebarBrand() {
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
