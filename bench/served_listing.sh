#!/usr/bin/env bash
# Measures `server serve` with wrk over a project of 1,000 generated skills: one skill's record,
# the whole listing and /healthz, beside nginx serving the byte-identical listing as a static file.
#   bench/served_listing.sh [--binary PATH] [--seconds N] [--skills N]
# Prints requests/s, p99 latency and bytes/s of each, and the listing-to-static ratio.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="$root/build/bin/plumewise" seconds=10 skills=1000
while [ "$#" -gt 0 ]; do
  case "$1" in
    --binary) binary="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --skills) skills="$2"; shift 2 ;;
    *) echo "usage: $0 [--binary PATH] [--seconds N] [--skills N]" >&2; exit 2 ;;
  esac
done
for program in wrk nginx curl python3; do
  command -v "$program" >/dev/null || { echo "$program is required (scripts/debian-packages)" >&2; exit 1; }
done
[ -x "$binary" ] || { echo "no program at $binary; build it with scripts/run --version" >&2; exit 1; }

scratch="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# About half a kilobyte of listing per skill, so 1,000 skills list in about half a megabyte.
project="$scratch/project"
mkdir -p "$project/skills"
printf '[tool.plumewise]\nskills_directory = "skills"\n' >"$project/skill-project.toml"
description="Generated skill for the listing benchmark; it carries a description of a usual length."
for i in $(seq -f "%04g" 1 "$skills"); do
  mkdir "$project/skills/skill-$i"
  printf -- '---\nname: skill-%s\ndescription: %s\nversion: 1.0.%s\n---\n# Skill %s\n' \
    "$i" "$description" "$((10#$i))" "$i" >"$project/skills/skill-$i/SKILL.md"
done

port="$(free_port)"
(cd "$project" && HOME="$scratch" XDG_CONFIG_HOME="$scratch/.config" XDG_CACHE_HOME="$scratch/.cache" \
  XDG_DATA_HOME="$scratch/.local/share" exec "$binary" server serve --port "$port" >"$scratch/server.log" 2>&1) &
pids+=("$!")
base="http://127.0.0.1:$port"
curl -s -o /dev/null --retry 100 --retry-connrefused --retry-delay 0 --retry-max-time 60 "$base/healthz"

mkdir -p "$scratch/static"
curl -s -o "$scratch/static/listing.json" "$base/api/v1/skills"
static_port="$(free_port)"
cat >"$scratch/nginx.conf" <<CONF
daemon off;
# The workers run as this account, which can reach the copy in a private temp folder; left to
# themselves they would drop to an account that cannot.
user $(id -un) $(id -gn);
worker_processes auto;
pid $scratch/nginx.pid;
error_log $scratch/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$static_port;
    location / { root $scratch/static; default_type application/json; }
  }
}
CONF
nginx -p "$scratch" -c "$scratch/nginx.conf" &
pids+=("$!")
static="http://127.0.0.1:$static_port/listing.json"
curl -s -o /dev/null --retry 100 --retry-connrefused --retry-delay 0 --retry-max-time 30 "$static"
cmp -s "$scratch/static/listing.json" <(curl -s "$static") || { echo "the static copy differs" >&2; exit 1; }

# wrk's summary as "requests/s p99 bytes/s" (latency in ms, bytes/s as a number).
measure() {
  wrk -t2 -c16 -d"${seconds}s" --latency "$1" | python3 -c '
import re, sys
text = sys.stdin.read()
def number(pattern):
    match = re.search(pattern, text)
    return match.group(1) if match else "nan"
units = {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}
p99 = re.search(r"99%\s+([\d.]+)(us|ms|s|m)\b", text)
size = re.search(r"Transfer/sec:\s+([\d.]+)([KMG]?B)", text)
scale = {"B": 1, "KB": 1024, "MB": 1024**2, "GB": 1024**3}
print(number(r"Requests/sec:\s+([\d.]+)"),
      f"{float(p99.group(1)) * units[p99.group(2)]:.2f}" if p99 else "nan",
      f"{float(size.group(1)) * scale[size.group(2)]:.0f}" if size else "nan")'
}

echo "server serve over $skills skills, wrk -t2 -c16 -d${seconds}s, $(nproc) cores, $(date -u +%Y-%m-%d)"
printf '%-28s %12s %10s %14s\n' "route" "requests/s" "p99 ms" "bytes/s"
declare -A rate
for route in "/api/v1/skills/skill-0001" "/api/v1/skills" "/healthz" "static listing (nginx)"; do
  url="$base$route"
  [ "$route" = "static listing (nginx)" ] && url="$static"
  read -r requests p99 bytes < <(measure "$url")
  rate["$route"]="$requests"
  printf '%-28s %12s %10s %14s\n' "$route" "$requests" "$p99" "$bytes"
done
python3 -c 'import sys; a, b = map(float, sys.argv[1:]); print(f"listing / static file: {a / b:.2f}" if b else "listing / static file: n/a")' \
  "${rate[/api/v1/skills]}" "${rate[static listing (nginx)]}"
echo "listing body: $(wc -c <"$scratch/static/listing.json") bytes"
