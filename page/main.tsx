import { render } from "preact";
import "@fontsource/inter/latin-400.css";
import "@fontsource/inter/latin-500.css";
import "@fontsource/inter/latin-600.css";
import "@fontsource/inter/latin-700.css";
import { App } from "./app";
import "./style.css";

const root = document.getElementById("root");
if (root) render(<App />, root);
