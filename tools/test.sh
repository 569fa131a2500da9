#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build
# Tests that need a display start their own X server, so they run in parallel; half the
# cores leave room for the web views and browsers those tests start.
jobs=$(( ($(nproc) + 1) / 2 ))
ctest --test-dir build --output-on-failure -j "$jobs"
