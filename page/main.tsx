import { render } from "preact";
import "./fonts.css";
import { App } from "./app";
import { quietWhileHidden } from "./screen/hiddenQuiet";
import { pageDeps } from "./screen/screenDeps";
import "./style.css";

// The status decides whether the download region sits above the layout. Asked
// before the first render, so the layout appears where it stays instead of
// jumping down when the answer arrives; a host that is slow to answer only
// delays the screen by this much.
const STATUS_WAIT_MS = 1000;

async function boot(root: HTMLElement): Promise<void> {
  const deps = pageDeps();
  if (deps.inHost()) {
    const status = deps.querySoundsStatus();
    deps.querySoundsStatus = () => status;
    await Promise.race([status.catch(() => false), new Promise((resolve) => setTimeout(resolve, STATUS_WAIT_MS))]);
  }
  render(<App deps={deps} />, root);
}

quietWhileHidden();
const root = document.getElementById("root");
if (root) void boot(root);
