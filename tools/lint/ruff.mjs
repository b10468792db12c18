// Runs Ruff (its official WebAssembly build, @astral-sh/ruff-wasm-nodejs) over Python files with the settings
// of ruff.toml, read through Python's tomllib.
//   node tools/lint/ruff.mjs check [--fix] FILE...    lint; --fix applies the fixes of the rules in FIXABLE
//   node tools/lint/ruff.mjs format [--check] FILE... format in place, or only list the files that would change
// Exits 1 when a check finds something.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { PositionEncoding, Workspace } from "@astral-sh/ruff-wasm-nodejs";

// The WebAssembly API applies no fix by itself and does not say which fixes are safe; these rules' fixes only
// reorder imports, drop unused ones or respell syntax without changing behaviour.
const FIXABLE = /^(I001|F401|UP\d+|W29[123]|E703)$/;

const root = join(dirname(fileURLToPath(import.meta.url)), "../..");
const settings = JSON.parse(
  execFileSync("python3", [
    "-c",
    "import json, sys, tomllib; print(json.dumps(tomllib.load(open(sys.argv[1], 'rb'))))",
    join(root, "ruff.toml"),
  ]).toString(),
);

const [mode, ...rest] = process.argv.slice(2);
const flags = new Set(rest.filter((a) => a.startsWith("--")));
const files = rest.filter((a) => !a.startsWith("--"));
if (!["check", "format"].includes(mode)) {
  console.error("usage: ruff.mjs check [--fix] FILE... | format [--check] FILE...");
  process.exit(2);
}

const workspace = new Workspace(settings, PositionEncoding.Utf16);
let problems = 0;

for (const file of files) {
  const text = readFileSync(file, "utf8");
  if (mode === "format") {
    const formatted = workspace.format(text);
    if (formatted === text) continue;
    if (flags.has("--check")) {
      console.log(`Would reformat: ${file}`);
      problems++;
    } else {
      writeFileSync(file, formatted);
    }
    continue;
  }
  let current = text;
  if (flags.has("--fix")) {
    current = applyFixes(current);
    if (current !== text) writeFileSync(file, current);
  }
  const found = workspace.check(current);
  found.sort(
    (a, b) => a.start_location.row - b.start_location.row || a.start_location.column - b.start_location.column,
  );
  for (const d of found) {
    console.log(`${file}:${d.start_location.row}:${d.start_location.column}: ${d.code ?? "syntax"} ${d.message}`);
    problems++;
  }
}
if (problems > 0) {
  console.log(mode === "format" ? `${problems} file(s) would be reformatted` : `Found ${problems} problem(s).`);
  process.exit(1);
}

// Applies the allowed fixes, the latest first so that earlier positions stay valid, round after round until none
// is left. A fix whose edits overlap one already applied waits for the next round, which checks the text afresh.
function applyFixes(source) {
  for (let round = 0; round < 10; round++) {
    const lineStarts = [0];
    for (let i = 0; i < source.length; i++) if (source[i] === "\n") lineStarts.push(i + 1);
    const offset = (p) => lineStarts[p.row - 1] + p.column - 1;
    const fixes = workspace
      .check(source)
      .filter((d) => d.fix && d.code && FIXABLE.test(d.code))
      .map((d) =>
        d.fix.edits
          .map((e) => ({ from: offset(e.location), to: offset(e.end_location), text: e.content ?? "" }))
          .sort((a, b) => b.from - a.from),
      )
      .filter((edits) => edits.length > 0)
      .sort((a, b) => b[0].from - a[0].from);
    if (fixes.length === 0) break;
    let floor = Infinity;
    for (const edits of fixes) {
      if (edits[0].to > floor) continue;
      for (const e of edits) source = source.slice(0, e.from) + e.text + source.slice(e.to);
      floor = edits[edits.length - 1].from;
    }
  }
  return source;
}
