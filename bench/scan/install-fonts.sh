#!/usr/bin/env bash
# Installs the large Debian font corpus that the scan benchmark reads (about 2,000 files).
# Kept apart from tools/install-deps.sh: CI runs the tests, not this benchmark.
set -euo pipefail
packages=(fonts-noto-core fonts-noto-extra fonts-noto-cjk-extra fonts-wqy-zenhei fonts-arphic-ukai)
installed=$(dpkg-query -W -f='${Status}\n' "${packages[@]}" 2>/dev/null | grep -c 'install ok installed' || true)
if [ "$installed" -lt "${#packages[@]}" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${packages[@]}"
fi
