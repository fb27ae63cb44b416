#!/usr/bin/env bash
# Loads the console of a read-only server in headless Chromium with no test library and checks
# the page it built: the banners shown and a row per skill.
#   dump_dom_smoke.sh <plumewise binary>
set -euo pipefail
binary="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
command -v /usr/bin/chromium >/dev/null || { echo "/usr/bin/chromium is required for the console smoke check" >&2; exit 1; }

scratch="$(mktemp -d)"
server=""
cleanup() { [ -n "$server" ] && kill -INT "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$scratch"; }
trap cleanup EXIT

node --input-type=module -e "
import { makeProject } from '$here/served_fixture.mjs';
makeProject(process.argv[1]);" "$scratch"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
mkdir "$scratch/tmp"
(cd "$scratch/project" && HOME="$scratch" XDG_CONFIG_HOME="$scratch/.config" XDG_CACHE_HOME="$scratch/.cache" \
  XDG_DATA_HOME="$scratch/.local/share" TMPDIR="$scratch/tmp" exec "$binary" server serve --port "$port" >"$scratch/server.log" 2>&1) &
server=$!
curl -s -o /dev/null --retry 50 --retry-connrefused --retry-delay 0 --retry-max-time 30 "http://127.0.0.1:$port/healthz"

sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
/usr/bin/chromium --headless "${sandbox[@]}" --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$scratch/profile" --virtual-time-budget=10000 --dump-dom "http://127.0.0.1:$port/" \
  >"$scratch/dom.html" 2>"$scratch/chromium.log" || { cat "$scratch/chromium.log" >&2; exit 1; }

fail() { echo "console smoke check: $1" >&2; cat "$scratch/dom.html" >&2; exit 1; }
grep -q '<div id="readonly-banner" class="banner banner-warning">' "$scratch/dom.html" || fail "the read-only banner is not shown"
grep -q '<form id="install-form" class="install-form" hidden="">' "$scratch/dom.html" || fail "the install form is shown"
# One row per skill, sorted by id whatever order the listing gives.
rows="$(grep -o '<tr class="skill-row" data-id="[^"]*">' "$scratch/dom.html" | sed 's/.*data-id="\([^"]*\)".*/\1/' | tr '\n' ' ')"
[ "$rows" = "alpha long pdf quoted " ] || fail "the rows are '$rows', not alpha, long, pdf and quoted in that order"
echo "console smoke check: the page rendered 4 skills read-only"
