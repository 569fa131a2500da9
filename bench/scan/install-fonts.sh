#!/usr/bin/env bash
# Installs the large Debian font corpus that the scan benchmark reads (about 2,000 files).
# Kept apart from tools/install-deps.sh: CI runs the tests, not this benchmark.
set -euo pipefail
packages=(fonts-noto-core fonts-noto-extra fonts-noto-cjk-extra fonts-wqy-zenhei fonts-arphic-ukai)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
