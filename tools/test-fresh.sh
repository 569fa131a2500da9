#!/usr/bin/env bash
# Runs tools/test.sh from a clone of the current commit inside a Debian 12 root made with
# debootstrap, as on a fresh machine: only what tools/install-deps.sh installs is there.
# Needs root and Debian's package mirror; a new root takes about a quarter of an hour. The root
# is kept (about 4 GB with the build): given again, it is reused with the packages already installed in it.
#   bash tools/test-fresh.sh [ROOT]   # ROOT: the root's folder, made when it has no system yet
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(realpath -m "${1:-$(mktemp -d /var/tmp/lumo-fresh-XXXXXX)}")
commit=$(git rev-parse HEAD)

if [ ! -e "$root/etc/debian_version" ]; then
  if ! command -v debootstrap >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
  fi
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Packages installed in the root must not start services: those would run beside the host's.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
# Certificates the host trusts beyond Debian's own (a proxy's, say), for npm inside the root.
extra_ca=()
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
  cat /usr/local/share/ca-certificates/*.crt >"$root/root/extra-ca.crt"
  extra_ca=(NODE_EXTRA_CA_CERTS=/root/extra-ca.crt)
fi

mounts=(proc sys dev dev/pts dev/shm)
unmount() {
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    mountpoint -q "$root/${mounts[i]}" && umount "$root/${mounts[i]}"
  done
}
trap unmount EXIT
for m in "${mounts[@]}"; do
  mountpoint -q "$root/$m" || mount --bind "/$m" "$root/$m"
done

rm -rf "$root/root/lumo"
git clone -q "$PWD" "$root/root/lumo"
git -C "$root/root/lumo" checkout -q "$commit"
# A login's environment only: no locale, no variables of the host's session.
env -i HOME=/root TERM="${TERM:-dumb}" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  "${extra_ca[@]}" chroot "$root" /bin/bash -c 'cd /root/lumo && bash tools/test.sh'
