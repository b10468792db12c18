import { render } from "preact";
import "./fonts.css";
import { App } from "./app";
import "./style.css";

const root = document.getElementById("root");
if (root) render(<App />, root);
