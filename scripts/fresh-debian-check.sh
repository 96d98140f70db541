#!/usr/bin/env bash
# Tries Quibbet on a pristine Debian 12 system, as a new user would: a minimal
# root made by debootstrap (variant minbase), entered with chroot.
#
#   scripts/fresh-debian-check.sh source     a clone of this repository's HEAD:
#                                            ./run.sh without a display, ./test.sh,
#                                            then ./run.sh under Xvfb
#   scripts/fresh-debian-check.sh deb [FILE] apt install ./FILE (by default the .deb
#                                            that ./package.sh builds first), then
#                                            the package's autopkgtests in the root
#
# Needs root (debootstrap, chroot, mount) and Debian's mirror. Everything is
# made under build-fresh/: the minbase root is kept there as base.tar and
# reused (delete it for a new one); each check unpacks its own copy of it,
# which stays there after the check, unmounted, for a look inside.
# The mounts are undone on exit, failed or not. Takes a long time: the source
# check builds everything three times (run.sh, test.sh's two builds).
set -euo pipefail

root_dir=$(cd "$(dirname "$0")/.." && pwd)
mirror=${QUIBBET_MIRROR:-http://deb.debian.org/debian}
work=$root_dir/build-fresh
mode=${1:-}

usage() {
  sed -n '5,10p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
case $mode in
  source) [ $# -eq 1 ] || usage ;;
  deb) [ $# -eq 1 ] || { [ $# -eq 2 ] && [ -f "$2" ]; } || usage ;;
  *) usage ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian-check.sh needs root (debootstrap, chroot, mount)" >&2; exit 1; }

install_host_tool() {
  command -v "$1" >/dev/null && return 0
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$2"
}
install_host_tool debootstrap debootstrap
install_host_tool git git

chroot_dir=$work/$mode-root
log=$work/$mode.log
summary=()

# The steps run in subshells, so what is mounted under the root is read back
# from the kernel rather than remembered; the deepest comes off first.
mounts_in_root() {
  awk -v root="$chroot_dir/" 'index($2, root) == 1 { print $2 }' /proc/self/mounts | sort -r
}
unmount_all() {
  local m
  for m in $(mounts_in_root); do
    umount "$m" 2>/dev/null || umount -l "$m" || true
  done
}
finish() {
  local status=$?
  unmount_all
  echo
  echo "== fresh Debian 12 check ($mode): summary"
  printf '%s\n' "${summary[@]}"
  if [ "$status" -eq 0 ]; then
    echo "RESULT: passed"
  else
    echo "RESULT: FAILED (status $status); the whole output is in $log"
  fi
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

# step NAME COMMAND...: runs a step, its output into the log and onto the
# screen, and notes its outcome and time in the summary.
step() {
  local name=$1 start status
  shift
  start=$(date +%s)
  echo "== $name" | tee -a "$log"
  set +e
  "$@" 2>&1 | tee -a "$log"
  status=${PIPESTATUS[0]}
  set -e
  summary+=("$(printf '%-64s %s (%ds)' "$name" "$([ "$status" -eq 0 ] && echo ok || echo "FAILED, status $status")" $(($(date +%s) - start)))")
  return "$status"
}

# in_root COMMAND: runs a bash command line inside the root, as root, with
# the plain environment of a new login and no display.
in_root() {
  local extra_ca=()
  [ -s "$chroot_dir/etc/host-network-ca.crt" ] && extra_ca=(NODE_EXTRA_CA_CERTS=/etc/host-network-ca.crt)
  chroot "$chroot_dir" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "${extra_ca[@]}" \
    /bin/bash -c "$1"
}

make_base() {
  [ -s "$work/base.tar" ] && return 0
  rm -rf "$work/base-root"
  debootstrap --variant=minbase bookworm "$work/base-root" "$mirror"
  cat >"$work/base-root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
EOF
  tar -C "$work/base-root" -cf "$work/base.tar.part" .
  mv "$work/base.tar.part" "$work/base.tar"
  rm -rf "$work/base-root"
}

enter_root() {
  # A root left mounted by a killed run: never delete through a bound /dev.
  unmount_all
  [ -z "$(mounts_in_root)" ] || { echo "still mounted under $chroot_dir:" $(mounts_in_root); return 1; }
  rm -rf --one-file-system "$chroot_dir"
  mkdir -p "$chroot_dir"
  tar -C "$chroot_dir" -xf "$work/base.tar"
  cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
  # Where this machine reaches the network through a proxy that signs with
  # a certificate authority of its own, the root needs that authority too
  # (npm's downloads are TLS); nothing else of the host goes in.
  if [ -n "$(ls /usr/local/share/ca-certificates 2>/dev/null)" ]; then
    cat /usr/local/share/ca-certificates/*.crt >"$chroot_dir/etc/host-network-ca.crt"
  fi
  mount -t proc proc "$chroot_dir/proc"
  mount -t sysfs sys "$chroot_dir/sys"
  mount --bind /dev "$chroot_dir/dev"
  mount --bind /dev/pts "$chroot_dir/dev/pts"
  echo "root: $chroot_dir ($(in_root 'cat /etc/debian_version'), $(in_root 'dpkg-query -f . -W | wc -c') packages)"
}

# window_shows COMMAND: runs COMMAND under a new Xvfb inside the root (xvfb-run,
# xdotool and xwininfo must be there); waits until a visible window named "Quibbet" shows, then ends it.
window_shows() {
  in_root "xvfb-run -a -s '-screen 0 1024x768x24' bash -c '
    $1 >/tmp/app.log 2>&1 &
    app=\$!
    window=\$(timeout 600 xdotool search --sync --onlyvisible --name \"^Quibbet\$\" | head -n1)
    if [ -n \"\$window\" ]; then
      xwininfo -id \"\$window\" | grep -E \"xwininfo|Width|Height|Map State\"
    else
      echo \"no Quibbet window showed\"; tail -n 30 /tmp/app.log
    fi
    kill \$app 2>/dev/null; wait \$app 2>/dev/null
    [ -n \"\$window\" ]'"
}

mkdir -p "$work"
: >"$log"
step "debootstrap --variant=minbase bookworm (or reuse base.tar)" make_base
step "unpack a pristine root and mount /proc, /sys, /dev, /dev/pts" enter_root

if [ "$mode" = source ]; then
  clone_repo() {
    git clone -q --no-hardlinks "$root_dir" "$chroot_dir/root/quibbet"
    git -C "$chroot_dir/root/quibbet" checkout -q --detach "$(git -C "$root_dir" rev-parse HEAD)"
    echo "cloned $(git -C "$chroot_dir/root/quibbet" log -1 --format='%h %s')"
  }
  run_without_display() {
    local out status
    set +e
    out=$(in_root 'cd /root/quibbet && ./run.sh examples/rocket.txt' 2>&1)
    status=$?
    set -e
    printf '%s\n' "$out" | tail -n 12
    [ -x "$chroot_dir/root/quibbet/build/app/quibbet" ] || { echo "run.sh built no program"; return 1; }
    printf '%s\n' "$out" | grep -q 'xvfb-run' && ! in_root 'command -v xvfb-run' >/dev/null &&
      { echo "run.sh suggests xvfb-run, which is not installed"; return 1; }
    echo "run.sh exited with status $status after building"
  }
  step "clone the repository into /root/quibbet" clone_repo
  step "./run.sh without a display: installs, builds, says what to do" run_without_display
  step "./test.sh" in_root 'cd /root/quibbet && ./test.sh'
  step "xvfb-run -a ./run.sh examples/rocket.txt: the window shows" \
    window_shows 'cd /root/quibbet && ./run.sh examples/rocket.txt'
else
  # The tests of the installed package run from the source tree they came
  # with: the commit checked out, as ./package.sh packages it.
  copy_source() {
    mkdir -p "$chroot_dir/root/quibbet"
    git -C "$root_dir" archive HEAD | tar -C "$chroot_dir/root/quibbet" -x
    echo "copied $(git -C "$root_dir" log -1 --format='%h %s')"
  }
  install_deb() {
    cp "$deb" "$chroot_dir/root/"
    in_root "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./root/$(basename "$deb") 2>&1 | tail -n 3"
    in_root 'dpkg -L quibbet | grep -v "/$" | sort'
    in_root 'ldd /usr/bin/quibbet /usr/bin/quibbet-cli /usr/libexec/quibbet/quibbet-cli-export | grep "not found" && exit 1 || true'
    echo "Installed-Size: $(in_root 'dpkg-query -W -f="\${Installed-Size}" quibbet') KiB"
  }
  # autopkgtest comes after the package, so that it cannot have brought in
  # anything the package needs; each test's Depends come in as it runs.
  install_autopkgtest() {
    in_root 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends autopkgtest >/dev/null && dpkg-query -W autopkgtest'
  }
  # The null runner tests the system it runs on: here, the root.
  run_autopkgtest() {
    in_root "autopkgtest --summary-file=/root/autopkgtest.summary /root/$(basename "$deb") /root/quibbet/ -- null"
    local status=$?
    in_root 'cat /root/autopkgtest.summary'
    return "$status"
  }
  if [ $# -eq 2 ]; then
    deb=$(realpath "$2")
  else
    step "./package.sh on this machine" "$root_dir/package.sh"
    deb=$(ls "$root_dir"/build-package/quibbet_*_"$(dpkg --print-architecture)".deb)
  fi
  step "apt install ./$(basename "$deb") into the pristine root" install_deb
  step "the source tree of HEAD into /root/quibbet, for the tests" copy_source
  step "install autopkgtest" install_autopkgtest
  step "autopkgtest on the installed package: check-examples, export-formats, window, shell-completions" run_autopkgtest
  step "man pages, desktop entry, completions and copyright are installed" \
    in_root 'ls /usr/libexec/quibbet/quibbet-cli-export /usr/share/man/man1/quibbet.1.gz /usr/share/man/man1/quibbet-cli.1.gz /usr/share/applications/quibbet.desktop /usr/share/metainfo/org.quibbet.Quibbet.metainfo.xml /usr/share/icons/hicolor/32x32/apps/quibbet.png /usr/share/bash-completion/completions/quibbet-cli /usr/share/zsh/vendor-completions/_quibbet-cli /usr/share/fish/vendor_completions.d/quibbet-cli.fish /usr/share/doc/quibbet/copyright'
fi
