# Sourced by shell tests that need other file systems and a second user. Every mount made here
# is unmounted at exit (the EXIT trap set before sourcing still runs, after it; add more with
# fs_at_exit), and a test that needs what the machine cannot give is skipped with the reason
# (exit 77; or exit 1 when $failures already counts a failure).
#
#   source "$(dirname "$0")/../support/fsfixture.sh"
#   VCFUSE=/abs/path/to/vcfuse                  # $<TARGET_FILE:vcfuse>, for vcfuse_mount
#
#   fs_can fuse|loop|exfat|fat|bindfs|second-user  # 0 when the machine can; else 1, why in
#                                               # $fs_reason
#   fs_require WHAT...                          # skips the test unless the machine can
#   fs_skip REASON                              # skips the test
#   vcfuse_mount BACKING MOUNTPOINT [OPTION...] # vcfuse over BACKING, mounted on return
#   vcfuse_unmount MOUNTPOINT                   # unmounted and its process gone on return
#   vcfuse_renumber MOUNTPOINT                  # --unstable-ino: every inode number changes
#   bindfs_mount BACKING MOUNTPOINT [OPTION...] # bindfs (no O_TMPFILE there)
#   exfat_mount MOUNTPOINT [MIB]                # a fresh exFAT image (16 MiB) on a loop device
#                                               # through exfat-fuse; exfat_unmount MOUNTPOINT
#   fat_mount MOUNTPOINT [MIB]                  # a fresh FAT image (16 MiB) through fusefat
#   fs_check MOUNTPOINT                         # an exFAT or FAT mount unmounted; 0 when fsck -n
#                                               # finds it whole, else 1 and what it found printed
#   fs_unmount MOUNTPOINT                       # any of the above
#   as_nobody COMMAND [ARG...]                  # the command as user nobody, group nogroup, no
#                                               # other groups (setpriv)
#   fs_at_exit COMMAND                          # a shell command for the cleanup at exit
#
# The calls the shell has no command for (renameat2 with a flag, link, a write whose close or
# fsync fails, O_TMPFILE) print their outcome through python3 tests/support/fsops.py.
#
# The mounts let every user in (allow_other) and the kernel checks permissions
# (default_permissions). vcfuse's options (see tests/support/vcfuse.cpp):
#   --fail-close-if PATH  close/fsync of a file written through that open file report ENOSPC
#                         while PATH exists
#   --fail-close-once-renamed
#                         the same once the open file was renamed or linked (a store whose
#                         write-back fails at the last close, after the file took its name)
#   --no-link             link() EPERM, rename with flags EINVAL
#   --no-rename-flags     rename with flags EINVAL, links work (NFS)
#   --ignore-case         names ignore ASCII case; each other spelling has its own inode number
#   --unstable-ino        inode numbers change at each vcfuse_renumber
#   --reuse-ino           a new file takes the number of the file last removed (or renamed
#                         over) through the mount

fs_reason=
_fs_state=
_fs_mounts=()   # kind, mountpoint (and loop device), tab-separated, in the order mounted
_fs_exit_cmds=()
_fs_prev_exit=

_fs_take_exit_trap() {
  local t
  t=$(trap -p EXIT)
  [ -n "$t" ] || return 0
  eval "set -- $t"
  _fs_prev_exit=$3
}
_fs_take_exit_trap
trap 'fs_cleanup; eval "$_fs_prev_exit"' EXIT
trap 'exit 130' INT TERM HUP

fs_skip() {
  echo "SKIP: $*"
  [ "${failures:-0}" = 0 ] || exit 1
  exit 77
}

fs_at_exit() { _fs_exit_cmds+=("$1"); }

_fs_state_dir() {
  [ -n "$_fs_state" ] || _fs_state=$(mktemp -d "${TMPDIR:-/tmp}/vcfs.XXXXXX")
}

fs_can() {
  fs_reason=
  case $1 in
    fuse)
      if [ "$(id -u)" != 0 ]; then fs_reason="mounting FUSE file systems for every user needs root"
      elif [ ! -c /dev/fuse ]; then fs_reason="no /dev/fuse"
      elif ! grep -qw fuse /proc/filesystems; then fs_reason="the kernel has no FUSE"
      fi ;;
    loop)
      if [ "$(id -u)" != 0 ]; then fs_reason="loop devices need root"
      elif ! command -v losetup > /dev/null; then fs_reason="no losetup"
      elif [ ! -e /dev/loop-control ] && [ ! -b /dev/loop0 ]; then fs_reason="no loop device"
      fi ;;
    exfat)
      fs_can fuse && fs_can loop || return 1
      if ! command -v mkfs.exfat > /dev/null || ! command -v mount.exfat-fuse > /dev/null; then
        fs_reason="no mkfs.exfat or mount.exfat-fuse (exfatprogs, exfat-fuse)"
      fi ;;
    fat)
      fs_can fuse || return 1
      if ! command -v fusefat > /dev/null || ! command -v mkfs.fat > /dev/null; then
        fs_reason="no fusefat or mkfs.fat (fusefat, dosfstools)"
      fi ;;
    bindfs)
      fs_can fuse || return 1
      command -v bindfs > /dev/null || fs_reason="no bindfs" ;;
    second-user)
      if [ "$(id -u)" != 0 ]; then fs_reason="running as another user needs root"
      elif ! id nobody > /dev/null 2>&1 || ! getent group nogroup > /dev/null; then
        fs_reason="no user nobody or group nogroup"
      elif ! command -v setpriv > /dev/null; then fs_reason="no setpriv"
      fi ;;
    *) fs_reason="fs_can: unknown $1"; return 2 ;;
  esac
  [ -z "$fs_reason" ]
}

fs_require() {
  local what
  for what in "$@"; do
    fs_can "$what" || fs_skip "$fs_reason"
  done
}

as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"; }

_fs_abs() { (cd "$1" && pwd -P); }

_fs_mounted() { mountpoint -q "$1" 2> /dev/null; }

_fs_running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2> /dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ] && [ "${stat%% *}" != X ]
}

# Unmounts (waiting out a brief busy spell, then lazily) and waits for the serving process.
_fs_umount() {
  local mnt=$1 pid=${2:-} i
  for i in $(seq 50); do
    _fs_mounted "$mnt" || break
    umount "$mnt" 2> /dev/null && break
    sleep 0.1
  done
  if _fs_mounted "$mnt"; then
    echo "fsfixture: $mnt stays busy; unmounted lazily" >&2
    umount -l "$mnt" 2> /dev/null || fusermount3 -uz "$mnt" 2> /dev/null
  fi
  # The serving process ends (an ended one may stay a zombie a while: its parent was init).
  if [ -n "$pid" ]; then
    for i in $(seq 100); do
      _fs_running "$pid" || break
      sleep 0.05
    done
  fi
}

_fs_pidfile() { echo "$_fs_state/vcfuse.$(echo "$1" | md5sum | cut -c1-16).pid"; }

vcfuse_mount() {
  local backing=$1 mnt=$2
  shift 2
  fs_require fuse
  [ -x "${VCFUSE:-}" ] || { echo "fsfixture: set VCFUSE to the vcfuse program" >&2; exit 1; }
  _fs_state_dir
  mnt=$(_fs_abs "$mnt") || exit 1
  local status=0
  "$VCFUSE" --pid-file "$(_fs_pidfile "$mnt")" "$@" "$backing" "$mnt" || status=$?
  _fs_mounted "$mnt" && _fs_mounts+=("vcfuse"$'\t'"$mnt")
  if [ "$status" != 0 ] || ! _fs_mounted "$mnt"; then
    echo "fsfixture: vcfuse $* $backing $mnt: exit status $status" >&2
    exit 1
  fi
}

vcfuse_renumber() {
  local mnt
  mnt=$(_fs_abs "$1") || exit 1
  kill -USR1 "$(cat "$(_fs_pidfile "$mnt")")"
}

bindfs_mount() {
  local backing=$1 mnt=$2
  shift 2
  fs_require bindfs
  mnt=$(_fs_abs "$mnt") || exit 1
  bindfs -o allow_other,default_permissions "$@" "$backing" "$mnt" || { echo "fsfixture: bindfs failed" >&2; exit 1; }
  _fs_mounts+=("bindfs"$'\t'"$mnt")
}

exfat_mount() {
  local mnt=$1 mib=${2:-16} image loop
  fs_require exfat
  _fs_state_dir
  mnt=$(_fs_abs "$mnt") || exit 1
  image=$_fs_state/exfat.$(echo "$mnt" | md5sum | cut -c1-16).img
  truncate -s "${mib}M" "$image" && mkfs.exfat "$image" > /dev/null || { echo "fsfixture: mkfs.exfat failed" >&2; exit 1; }
  loop=$(losetup -f --show "$image" 2> /dev/null) || fs_skip "no free loop device (losetup -f)"
  if ! mount.exfat-fuse -o allow_other,default_permissions "$loop" "$mnt" > /dev/null; then
    losetup -d "$loop"
    echo "fsfixture: mount.exfat-fuse failed" >&2
    exit 1
  fi
  _fs_mounts+=("exfat"$'\t'"$mnt"$'\t'"$loop")
}

fat_mount() {
  local mnt=$1 mib=${2:-16} image
  fs_require fat
  _fs_state_dir
  mnt=$(_fs_abs "$mnt") || exit 1
  image=$_fs_state/fat.$(echo "$mnt" | md5sum | cut -c1-16).img
  truncate -s "${mib}M" "$image" && mkfs.fat "$image" > /dev/null || { echo "fsfixture: mkfs.fat failed" >&2; exit 1; }
  fusefat -o rw+,allow_other,default_permissions "$image" "$mnt" > /dev/null 2>&1 ||
    { echo "fsfixture: fusefat failed" >&2; exit 1; }
  _fs_mounts+=("fat"$'\t'"$mnt")
}

fs_check() {
  local mnt kind image i
  mnt=$(_fs_abs "$1") || exit 1
  for kind in fat exfat; do
    image=$_fs_state/$kind.$(echo "$mnt" | md5sum | cut -c1-16).img
    [ -f "$image" ] && break
  done
  fs_unmount "$mnt" || return 1
  # fusefat writes the image until it ends, after the unmount.
  for i in $(seq 100); do
    pgrep -f -- "$image" > /dev/null || break
    sleep 0.1
  done
  if [ "$kind" = fat ]; then
    fsck.fat -n "$image" > "$_fs_state/fsck.txt" 2>&1
  else
    fsck.exfat -n "$image" > "$_fs_state/fsck.txt" 2>&1
  fi || { cat "$_fs_state/fsck.txt"; return 1; }
}

# Unmounts entry i of _fs_mounts and forgets it.
_fs_unmount_at() {
  local kind mnt loop pid=
  IFS=$'\t' read -r kind mnt loop <<< "${_fs_mounts[$1]}"
  [ "$kind" = vcfuse ] && pid=$(cat "$(_fs_pidfile "$mnt")" 2> /dev/null)
  _fs_umount "$mnt" "$pid"
  [ "$kind" = exfat ] && losetup -d "$loop" 2> /dev/null
  unset "_fs_mounts[$1]"
  _fs_mounts=("${_fs_mounts[@]}")
}

fs_unmount() {
  local i kind mnt abs
  abs=$(_fs_abs "$1" 2> /dev/null)
  for i in "${!_fs_mounts[@]}"; do
    IFS=$'\t' read -r kind mnt _ <<< "${_fs_mounts[$i]}"
    if [ "$mnt" = "$1" ] || [ "$mnt" = "$abs" ]; then
      _fs_unmount_at "$i"
      return 0
    fi
  done
  echo "fsfixture: $1 was not mounted here" >&2
  return 1
}
vcfuse_unmount() { fs_unmount "$1"; }
exfat_unmount() { fs_unmount "$1"; }

fs_cleanup() {
  local i
  cd / || true
  for i in "${_fs_exit_cmds[@]}"; do eval "$i"; done
  for ((i = ${#_fs_mounts[@]} - 1; i >= 0; i--)); do _fs_unmount_at "$i"; done
  [ -z "$_fs_state" ] || rm -rf "$_fs_state"
}
