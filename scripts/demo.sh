#!/usr/bin/env bash
# The demo pipeline: runs the command-line program on a small example made here.
set -euo pipefail
ZV="$1"
WORK="$2"
cd "$WORK"
echo "== zorvane --version"
"$ZV" --version
echo "== zorvane --help"
"$ZV" --help
