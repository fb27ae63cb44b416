#!/usr/bin/env bash
# Installs the protocol's official TypeScript SDK (major version pinned) into a scratch folder and
# runs a client script against the built program, in a scratch project with a skills folder.
# Exits 77 (a skip) only when npm cannot reach the registry; a missing node or npm fails.
#   run_sdk_client.sh <client script> <plumewise binary> [script arguments...]
# The script is called as: node <script> <plumewise binary> <project folder> [script arguments...]
set -euo pipefail
script="$1" binary="$2"
shift 2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

command -v node >/dev/null || { echo "node is required for the MCP SDK interop test" >&2; exit 1; }
command -v npm >/dev/null || { echo "npm is required for the MCP SDK interop test" >&2; exit 1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/client" "$scratch/home/tmp" "$scratch/project/skills"
printf '[tool.plumewise]\nskills_directory = "skills"\n' > "$scratch/project/skill-project.toml"

if ! npm install --prefix "$scratch/client" --no-audit --no-fund --loglevel=error \
    "@modelcontextprotocol/sdk@1" >"$scratch/npm.log" 2>&1; then
  if ! npm ping >/dev/null 2>&1; then
    echo "SKIP: npm cannot reach its registry; the MCP SDK interop test needs @modelcontextprotocol/sdk" >&2
    exit 77
  fi
  cat "$scratch/npm.log" >&2
  exit 1
fi

# ES modules resolve packages next to the script, so the client runs from the scratch folder.
cp "$here/$script" "$scratch/client/"
HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache" \
  XDG_DATA_HOME="$scratch/home/.local/share" TMPDIR="$scratch/home/tmp" NO_COLOR=1 \
  node "$scratch/client/$script" "$binary" "$scratch/project" "$@"
