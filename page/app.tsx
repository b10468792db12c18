export { MainScreen as App } from "./screen/MainScreen";
