import type { StateCreator } from "zustand";
import type { AuthSlice } from "./authSlice";
import type { BootSlice } from "./bootSlice";
import type { SessionSlice } from "./sessionSlice";
import type { SettingsSlice } from "./settingsSlice";
import type { UpdateSlice } from "./updateSlice";
import type { WorkspaceSlice } from "./workspaceSlice";

export type AppStore = BootSlice & WorkspaceSlice & SessionSlice & SettingsSlice & AuthSlice & UpdateSlice;

export type SliceCreator<Slice> = StateCreator<AppStore, [], [], Slice>;
