export { MainScreen, APP_TITLE } from "./MainScreen";
export { MainScreenModel } from "./mainScreenModel";
export type { ScreenDeps, SystemEvents } from "./mainScreenModel";
export type { ScreenEngine } from "./engineSupervisor";
export { initialScreenState, type ScreenState } from "./screenState";
export { querySoundsStatus } from "./soundsStatus";
