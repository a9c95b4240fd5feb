#!/usr/bin/env bash
# Checks that the README's two commands work on a fresh machine: builds a minimal Debian 12
# root (debootstrap --variant=minbase, plus git and sudo) in a temporary folder, clones the
# committed HEAD of this checkout into it, and runs scripts/demo.sh and scripts/test.sh there
# as an ordinary user with sudo rights, as a newcomer would. Prints each command's exit
# status; exits 0 only when both passed. Needs root, debootstrap and network access; the
# Debian mirror is the one this machine's apt sources use. Takes a while (a full build).
#
#   scripts/fresh-machine-check.sh [--keep]     --keep: leave the root in place for a look
#
# Uncommitted changes are not part of the check: commit first.
set -euo pipefail

keep=0
[[ "${1:-}" == "--keep" ]] && keep=1
if [[ $(id -u) -ne 0 ]]; then
  echo "fresh-machine-check: needs root (debootstrap, chroot, mounts)" >&2
  exit 2
fi
command -v debootstrap >/dev/null || { echo "fresh-machine-check: debootstrap is not installed" >&2; exit 2; }

top=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
head=$(git -C "$top" rev-parse HEAD)
if [[ -n $(git -C "$top" status --porcelain --untracked-files=no) ]]; then
  echo "fresh-machine-check: note: uncommitted changes are not checked (HEAD is ${head:0:12})"
fi

# The first Debian mirror in the machine's apt sources (deb822 or one-line style).
find_mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$f" ]] || continue
    awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { if ($i !~ /security/) print $i; break } }' "$f"
  done
}
mirror=$(find_mirror | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}

root=$(mktemp -d "${TMPDIR:-/tmp}/gxsimp-fresh.XXXXXX")
chmod 0755 "$root"  # it becomes /, which every user must be able to enter
cleanup() {
  local m
  for m in "$root/dev/pts" "$root/dev" "$root/proc" "$root/sys"; do
    mountpoint -q "$m" && { umount "$m" 2>/dev/null || umount -l "$m"; }
  done
  if [[ $keep -eq 1 ]]; then
    echo "fresh-machine-check: root kept in $root"
  elif mountpoint -q "$root/dev" || mountpoint -q "$root/proc" || mountpoint -q "$root/sys"; then
    echo "fresh-machine-check: $root still has mounts; not removing it" >&2
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT

echo "fresh-machine-check: debootstrap bookworm from $mirror into $root"
debootstrap --variant=minbase --include=git,sudo bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
  tail -n 20 "$root.debootstrap.log" >&2
  rm -f "$root.debootstrap.log"
  exit 2
}
rm -f "$root.debootstrap.log"

# A newcomer's account: an ordinary user who may use sudo without a password.
cp /etc/resolv.conf "$root/etc/resolv.conf"
chroot "$root" useradd --create-home --shell /bin/bash newcomer
echo "newcomer ALL=(ALL) NOPASSWD:ALL" >"$root/etc/sudoers.d/newcomer"
chmod 0440 "$root/etc/sudoers.d/newcomer"

git clone --quiet --no-hardlinks "$top" "$root/home/newcomer/gxsimp"
git -C "$root/home/newcomer/gxsimp" checkout --quiet --detach "$head"
chroot "$root" chown -R newcomer:newcomer /home/newcomer/gxsimp

# The sanitizers read /proc; builds and sudo want /dev.
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"

run_in_root() {
  chroot "$root" /usr/sbin/runuser -u newcomer -- \
    env -i HOME=/home/newcomer PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin LANG=C.UTF-8 \
    bash -c "cd ~/gxsimp && $1"
}

status=()
for command in scripts/demo.sh scripts/test.sh; do
  echo "fresh-machine-check: running $command"
  set +e
  run_in_root "$command"
  rc=$?
  set -e
  status+=("$command: exit $rc")
done

echo "fresh-machine-check: Debian 12 minbase, commit ${head:0:12}"
failed=0
for s in "${status[@]}"; do
  echo "  $s"
  [[ "$s" == *": exit 0" ]] || failed=1
done
exit $failed
