#!/usr/bin/env node
// Prints the page's sound catalogue as JSON, evaluated from its TypeScript
// source with the project's own compiler, so the pack tools never keep a copy.
//   node tools/sound-pack/catalogue.mjs [path/to/soundCatalogue.ts]
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const source = process.argv[2] ?? resolve(repo, "page/catalogue/soundCatalogue.ts");

let ts;
try {
  ts = (await import("typescript")).default;
} catch {
  console.error("typescript is missing: run `npm ci` in the repository first");
  process.exit(2);
}
const { outputText, diagnostics } = ts.transpileModule(readFileSync(source, "utf8"), {
  fileName: source,
  reportDiagnostics: true,
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022, verbatimModuleSyntax: false },
});
if (diagnostics?.length) {
  console.error(
    ts.formatDiagnostics(diagnostics, {
      getCanonicalFileName: (f) => f,
      getCurrentDirectory: () => repo,
      getNewLine: () => "\n",
    }),
  );
  process.exit(2);
}
// The catalogue only imports types; a value import would fail here rather than be guessed at.
const module = await import("data:text/javascript;base64," + Buffer.from(outputText).toString("base64"));
if (!Array.isArray(module.soundCatalogue)) {
  console.error(`${source} exports no soundCatalogue array`);
  process.exit(2);
}
process.stdout.write(JSON.stringify(module.soundCatalogue) + "\n");
