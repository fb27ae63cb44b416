#!/usr/bin/env bash
# Renders the scorecard report of a small run with the built program and loads it in headless
# Chromium with no test library: the page it shows holds the title, the escaped case, the judge's
# reasoning and a chart.
#   report_dump_dom_smoke.sh <plumewise binary>
set -euo pipefail
binary="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
command -v /usr/bin/chromium >/dev/null || { echo "/usr/bin/chromium is required for the report smoke check" >&2; exit 1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
home="$scratch/reports"
node --input-type=module -e "
import { makeReports } from '$here/report_fixture.mjs';
makeReports(process.argv[1], process.argv[2]);" "$binary" "$home"

sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
for page in report progress; do
  /usr/bin/chromium --headless "${sandbox[@]}" --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --user-data-dir="$scratch/profile-$page" --dump-dom "file://$home/$page.html" \
    >"$scratch/$page.dom" 2>"$scratch/chromium.log" || { cat "$scratch/chromium.log" >&2; exit 1; }
done

fail() { echo "report smoke check: $1" >&2; exit 1; }
grep -q '<h1>claude · m1</h1>' "$scratch/report.dom" || fail "the title is not shown"
escaped_case='<td class="mono">c2&lt;&amp;&gt;"'"'"'</td>'
grep -qF "$escaped_case" "$scratch/report.dom" || fail "the case id is not shown escaped"
grep -q '<span class="reasoning">fenced reasoning shown</span>' "$scratch/report.dom" ||
  fail "the reasoning of a fenced judge reply is not shown"
grep -q '<section><h2>Progress</h2>' "$scratch/progress.dom" || fail "the progress page has no Progress section"
grep -q '<figure class="chart">' "$scratch/progress.dom" || fail "the progress page draws no chart"
echo "report smoke check: both pages rendered"
