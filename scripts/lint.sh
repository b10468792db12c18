#!/usr/bin/env bash
# Format check and lint of the whole tree: clang-format and clang-tidy for the host, Prettier and ESLint for the
# page and the Node scripts, Ruff for the Python tools, tests and benchmark. Installs nothing (scripts/setup.sh does).
#   scripts/lint.sh [TOOL...]        check; exits 1 when any tool finds something
#   scripts/lint.sh --fix [TOOL...]  format in place and apply the safe automatic fixes first, then check
# TOOL: clang-format clang-tidy prettier eslint ruff (default: all). clang-tidy reads build/compile_commands.json
# and configures build/ when it is missing; files that include generated headers need scripts/build.sh first.
set -uo pipefail
cd "$(dirname "$0")/.."
. tools/node-env.sh

fix=false
tools=()
for arg in "$@"; do
  case $arg in
    --fix) fix=true ;;
    clang-format | clang-tidy | prettier | eslint | ruff) tools+=("$arg") ;;
    *) echo "usage: scripts/lint.sh [--fix] [clang-format|clang-tidy|prettier|eslint|ruff]..." >&2; exit 2 ;;
  esac
done
# In this order --fix lets ESLint's fixes be formatted by Prettier, and clang-tidy reformats what it fixed.
[ ${#tools[@]} -gt 0 ] || tools=(clang-format eslint prettier ruff clang-tidy)

# Tracked files plus new ones not yet added, that still exist.
files() {
  git ls-files -z --cached --others --exclude-standard -- "$@" |
    while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\n' "$f"; done
}
mapfile -t cpp < <(files 'host/*.cpp' 'host/*.hpp')
mapfile -t web < <(files '*.ts' '*.tsx' '*.mts' '*.mjs' '*.css')
mapfile -t py < <(files '*.py')
bin=node_modules/.bin
jobs=$(nproc)
if [ ! -x "$bin/eslint" ] || ! command -v clang-tidy >/dev/null; then
  echo "lint: the linters are missing; run scripts/setup.sh first" >&2
  exit 2
fi

# The fixes clang-tidy may apply unattended: each only respells what is there.
tidy_fixes='-*,modernize-use-override,modernize-use-nullptr,readability-container-size-empty,readability-redundant-string-cstr,readability-redundant-smartptr-get,misc-unused-using-decls'

tidy_files() {
  [ -f build/compile_commands.json ] || cmake -S . -B build -G Ninja >/dev/null || return 1
  # Only what the build compiles (generated files and the fuzz targets' separate build are not in it).
  python3 -c '
import json, os, sys
known = {os.path.realpath(e["file"]) for e in json.load(open("build/compile_commands.json"))}
for f in sys.argv[1:]:
    if os.path.realpath(f) in known: print(f)' "${cpp[@]}"
}

run_clang_format() {
  if $fix; then clang-format -i "${cpp[@]}"; fi
  clang-format --dry-run -Werror "${cpp[@]}"
}

run_clang_tidy() {
  local list
  list=$(tidy_files) || return 1
  if $fix; then
    # One file at a time: two processes fixing the same header would garble it.
    xargs -r -n 1 clang-tidy -p build --quiet --checks="$tidy_fixes" --warnings-as-errors=-* --extra-arg=-Wno-error --fix <<<"$list" >/dev/null 2>&1
    clang-format -i "${cpp[@]}"
  fi
  # Each file's report is printed whole, and only when it has findings.
  xargs -r -P "$jobs" -I{} sh -c 'out=$(clang-tidy -p build --quiet "$1" 2>&1) || { printf "%s\n" "$out"; exit 1; }' \
    _ {} <<<"$list"
}

run_prettier() {
  if $fix; then "$bin/prettier" --log-level warn --write "${web[@]}"; fi
  "$bin/prettier" --log-level warn --check "${web[@]}"
}

run_eslint() {
  if $fix; then "$bin/eslint" --fix --max-warnings 0 . >/dev/null; fi
  "$bin/eslint" --max-warnings 0 .
}

run_ruff() {
  if $fix; then
    node tools/lint/ruff.mjs check --fix "${py[@]}" >/dev/null
    node tools/lint/ruff.mjs format "${py[@]}"
  fi
  local status=0
  node tools/lint/ruff.mjs format --check "${py[@]}" || status=1
  node tools/lint/ruff.mjs check "${py[@]}" || status=1
  return $status
}

failed=()
for tool in "${tools[@]}"; do
  echo "--- $tool"
  "run_${tool//-/_}" || failed+=("$tool")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "lint: findings from ${failed[*]}"
  exit 1
fi
echo "lint: clean"
