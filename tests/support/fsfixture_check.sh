#!/usr/bin/env bash
# The file-system fixture itself (fsfixture.sh, vcfuse), shown with plain commands, so that a
# broken fixture is seen before the tests that use it: vcfuse as a plain pass-through with a
# second user, each of its options, bindfs, exFAT through exfat-fuse on a loop device, and FAT
# through fusefat. Needs root and /dev/fuse (else exit 77); exFAT and FAT are skipped with their
# reasons where the machine has no loop device or no fusefat.
#   fsfixture_check.sh VCFUSE
set -u
VCFUSE=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scratch_home.sh"
source "$here/fsfixture.sh"
fs_require fuse second-user
ops() { python3 "$here/fsops.py" "$@"; }
expect() {  # expect WHAT ACTUAL EXPECTED
  [ "$2" = "$3" ] || fail "$1: '$2', not '$3'"
}
cd "$work"
chmod 755 "$work"  # for user nobody
mkdir b0 m0 b1 m1 b2 m2 b3 m3 b4 m4 b5 m5 m6 b7 m7

# A plain pass-through; the kernel checks permissions, a second user is an ordinary user.
vcfuse_mount b0 m0
echo one > m0/f
expect "written through" "$(cat b0/f)" one
expect "link" "$(ops link m0/f m0/g)" OK
expect "RENAME_NOREPLACE onto a file" "$(ops rename m0/f m0/g noreplace)" EEXIST
expect "RENAME_EXCHANGE" "$(ops rename m0/f m0/g exchange)" OK
expect "O_TMPFILE" "$(ops tmpfile m0)" EOPNOTSUPP
expect "a lock held from another open" "$(ops hold m0/f -- python3 "$here/fsops.py" locked m0/f)" locked
mkdir -m 1777 m0/shared
echo root > m0/shared/r
as_nobody sh -c 'echo n > m0/shared/n' || fail "nobody cannot write into a folder open to all"
expect "owner of nobody's file" "$(stat -c %U:%G b0/shared/n)" nobody:nogroup
as_nobody rm -f m0/shared/r 2> /dev/null
[ -e b0/shared/r ] || fail "nobody removed root's file from a sticky folder"
as_nobody sh -c 'echo n > m0/f' 2> /dev/null && fail "nobody wrote into root's file of mode 644"
as_nobody ln -s /etc/passwd m0/shared/l && [ "$(stat -c %U b0/shared/l)" = nobody ] || fail "nobody's link"

# --fail-close-if: a close (and an fsync) of a written file reports no room while the flag
# file exists; the bytes stay.
vcfuse_mount b1 m1 --fail-close-if "$work/full"
touch full
expect "close, no room" "$(ops write m1/f abc)" close:ENOSPC
expect "bytes after a failed close" "$(cat b1/f)" abc
expect "fsync, no room" "$(ops write m1/f abc fsync)" fsync:ENOSPC
expect "fdatasync, no room" "$(ops write m1/f abc fdatasync)" fdatasync:ENOSPC
expect "a close after reading" "$(cat m1/f)" abc  # cat fails on a failed close
rm full
expect "close with room" "$(ops write m1/f def fsync)" OK
expect "bytes" "$(cat b1/f)" def

# --fail-close-once-renamed: a close (and an fsync) of a written file reports no room once the
# open file was renamed; the bytes stay under the new name.
mkdir b9 m9
vcfuse_mount b9 m9 --fail-close-once-renamed
expect "close, not renamed" "$(ops write m9/f abc)" OK
expect "close once renamed" "$(ops write m9/f abc rename:m9/g)" close:ENOSPC
expect "bytes once renamed" "$(cat b9/g)" abc
expect "a new file of the freed number" "$(rm m9/g && ops write m9/h def)" OK

# --no-link: no hard links, no rename flags; plain renames work.
vcfuse_mount b2 m2 --no-link
echo a > m2/a
echo c > m2/c
expect "link" "$(ops link m2/a m2/b)" EPERM
expect "RENAME_NOREPLACE" "$(ops rename m2/a m2/b noreplace)" EINVAL
expect "RENAME_EXCHANGE" "$(ops rename m2/a m2/c exchange)" EINVAL
mv -T m2/a m2/c || fail "mv -T"
expect "renamed over" "$(ls b2)" c
expect "content" "$(cat m2/c)" a

# --no-rename-flags: rename flags fail, links work (NFS).
mkdir b10 m10
vcfuse_mount b10 m10 --no-rename-flags
echo a > m10/a
expect "no rename flags: link" "$(ops link m10/a m10/b)" OK
expect "no rename flags: RENAME_NOREPLACE" "$(ops rename m10/a m10/c noreplace)" EINVAL

# A file made exclusively through the mount lands in the backing folder.
mkdir b11 m11
vcfuse_mount b11 m11
echo taken > m11/taken
expect "made exclusively" "$(python3 -c 'import os; os.open("m11/new", os.O_CREAT | os.O_EXCL | os.O_WRONLY)' &&
  ls b11 | tr '\n' ' ')" "new taken "

# --ignore-case: other spellings find the stored file, which keeps its spelling; each spelling
# has an inode number of its own.
vcfuse_mount b3 m3 --ignore-case
echo lower > m3/a.jpg
expect "another spelling" "$(cat m3/A.JPG)" lower
echo upper > m3/A.JPG
expect "created in another spelling" "$(ls b3)" a.jpg
expect "its content" "$(cat b3/a.jpg)" upper
expect "the stored spelling's number" "$(stat -c %i m3/a.jpg)" "$(stat -c %i b3/a.jpg)"
[ "$(stat -c %i m3/A.JPG)" != "$(stat -c %i m3/a.jpg)" ] || fail "one inode number for two spellings"
expect "one spelling's number again" "$(stat -c %i m3/A.JPG)" "$(stat -c %i m3/A.JPG)"
expect "link onto another spelling" "$(ops link m3/a.jpg m3/A.jpg)" EEXIST
expect "RENAME_NOREPLACE onto another spelling" "$(echo b > m3/b && ops rename m3/b m3/A.jpg noreplace)" EEXIST
mv -T m3/a.jpg m3/A.jpg || fail "mv -T to a new spelling"
expect "a new spelling" "$(ls b3)" $'A.jpg\nb'
mv -T m3/b m3/a.JPG || fail "mv -T onto another spelling"
expect "renamed onto another spelling" "$(ls b3)" A.jpg
expect "its content now" "$(cat m3/a.jpg)" b
mkdir m3/Dir && echo x > m3/dir/x
expect "a folder in another spelling" "$(ls b3/Dir)" x
expect "os.rename and os.link" "$(python3 -c 'import os; os.link("m3/A.JPG", "m3/c"); os.rename("m3/c", "m3/C"); print(sorted(os.listdir("b3")))')" "['A.jpg', 'C', 'Dir']"

# --unstable-ino: every inode number changes when asked; the files keep their content.
vcfuse_mount b4 m4 --unstable-ino
echo data > m4/f
before=$(stat -c %i m4/f)
expect "a number while nothing asked" "$(stat -c %i m4/f)" "$before"
vcfuse_renumber m4
after=$(stat -c %i m4/f)
[ "$after" != "$before" ] || fail "the inode number stayed $before"
expect "content after renumbering" "$(cat m4/f)" data
expect "the listing's number" "$(ls -i m4 | awk '{print $1}')" "$after"

# --reuse-ino: a new file takes the number of the one last removed, even when the backing file
# system gave that number to another file meanwhile.
vcfuse_mount b7 m7 --reuse-ino
echo a > m7/a
freed=$(stat -c %i m7/a)
rm m7/a
echo other > b7/other
echo b > m7/b
expect "a freed number taken" "$(stat -c %i m7/b)" "$freed"
[ "$(stat -c %i m7/other)" != "$freed" ] || fail "the backing file's number shown twice"
# The backing file system frees its number again and hands it to the next file made.
rm b7/other
echo c > m7/c
[ "$(stat -c %i m7/c)" != "$freed" ] || fail "a freed number taken twice"

# bindfs: a pass-through without O_TMPFILE.
bindfs_mount b5 m5
echo x > m5/f
expect "bindfs: written through" "$(cat b5/f)" x
expect "bindfs: O_TMPFILE" "$(ops tmpfile m5)" EOPNOTSUPP

# exFAT through exfat-fuse: names ignore case, a number for each spelling, no links, no rename
# flags.
exfat=checked
if fs_can exfat; then
  exfat_mount m6
  echo a > m6/a.jpg
  expect "exFAT: another spelling" "$(cat m6/A.JPG)" a
  [ "$(stat -c %i m6/A.JPG)" != "$(stat -c %i m6/a.jpg)" ] || fail "exFAT: one inode number for two spellings"
  expect "exFAT: link" "$(ops link m6/a.jpg m6/b)" EPERM
  expect "exFAT: RENAME_NOREPLACE" "$(ops rename m6/a.jpg m6/b noreplace)" EINVAL
  expect "exFAT: O_TMPFILE" "$(ops tmpfile m6)" EOPNOTSUPP
  exfat_unmount m6
  mountpoint -q m6 && fail "exFAT: still mounted"
else
  exfat="not checked: $fs_reason"
  echo "exFAT $exfat"
fi

# FAT through fusefat: names ignore case, no links, no rename flags; a file renamed over one
# that is empty takes its place.
fat=checked
if fs_can fat; then
  mkdir m8
  fat_mount m8
  echo a > m8/a.jpg
  expect "FAT: another spelling" "$(cat m8/A.JPG)" a
  expect "FAT: link" "$(ops link m8/a.jpg m8/b)" EPERM
  expect "FAT: RENAME_NOREPLACE" "$(ops rename m8/a.jpg m8/b noreplace)" EINVAL
  expect "FAT: O_TMPFILE" "$(ops tmpfile m8)" EOPNOTSUPP
  : > m8/b
  expect "FAT: renamed over a file" "$(ops rename m8/a.jpg m8/b && cat m8/b && ls m8)" $'OK\na\nb'
  fs_unmount m8
  mountpoint -q m8 && fail "FAT: still mounted"
else
  fat="not checked: $fs_reason"
  echo "FAT $fat"
fi

vcfuse_unmount m0
mountpoint -q m0 && fail "still mounted after vcfuse_unmount"
expect "the backing folder after unmounting" "$(ls b0)" $'f\ng\nshared'

[ "$failures" = 0 ] || exit 1
[ "$exfat" = checked ] && [ "$fat" = checked ] || exit 77
echo "all passed"
