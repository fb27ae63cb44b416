#!/usr/bin/env bash
# Installs playwright-core (major version pinned; it never downloads a browser) into a scratch
# folder and runs browser_test.mjs (the console) and report_test.mjs (the scorecard report) in
# Debian's Chromium against the built program. Exits 77 (a
# skip) only when npm cannot reach the registry; a missing node, npm or Chromium fails.
#   run_browser_tests.sh <plumewise binary> <folder for screenshots>
set -euo pipefail
binary="$1" screenshots="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

for program in node npm /usr/bin/chromium; do
  command -v "$program" >/dev/null || { echo "$program is required for the console's browser tests" >&2; exit 1; }
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
if ! npm install --prefix "$scratch" --no-audit --no-fund --loglevel=error "playwright-core@1" \
    >"$scratch/npm.log" 2>&1; then
  if ! npm ping >/dev/null 2>&1; then
    echo "SKIP: npm cannot reach its registry; the console's browser tests need playwright-core" >&2
    exit 77
  fi
  cat "$scratch/npm.log" >&2
  exit 1
fi

# ES modules resolve packages next to the script, so the tests run from the scratch folder.
cp "$here/browser_test.mjs" "$here/served_fixture.mjs" "$here/report_test.mjs" "$here/report_fixture.mjs" "$scratch/"
mkdir -p "$screenshots"
node "$scratch/browser_test.mjs" "$binary" "$screenshots"
# The scorecard report shares the install, so npm is asked once.
node "$scratch/report_test.mjs" "$binary" "$screenshots"
