export { MainScreen, APP_TITLE } from "./MainScreen";
export { MainScreenModel, initialScreenState } from "./mainScreenModel";
export type { ScreenDeps, ScreenEngine, ScreenState, SystemEvents } from "./mainScreenModel";
export { querySoundsStatus } from "./soundsStatus";
