#!/usr/bin/env bash
# vctool watch over a drop folder that everyone may write to (sticky), with user nobody as the
# neighbour: his "_converted" folder and his "_failed" link receive none of the sources, which
# stay where they are while the status line and the log say so; his link at the day's log name
# is not written through; his link in place of the watched folder is not watched. Needs root,
# user nobody and setpriv (else exit 77).
#   vctool_shared_drop.sh VCTOOL FIXTURES
set -u
vctool=$1 fixtures=$2
source "$(dirname "$0")/../support/scratch_home.sh"
if [ "$(id -u)" != 0 ] || ! id nobody > /dev/null 2>&1 || ! command -v setpriv > /dev/null; then
  echo "another user's files need root, user nobody and setpriv"
  exit 77
fi
nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
chmod 711 "$work"
nobody test -x "$work" || { echo "user nobody cannot reach $work"; exit 77; }

cd "$work"
mkdir -m 700 private
echo secret > private/secret.log
cp "$fixtures/basic.pdf" private/p.pdf
mkdir -m 1777 drop shared
settings() {  # settings LOGFOLDER
  printf '[设置]\r\nlog=1\r\nlogpath=%s\r\n' "$1" | iconv -f UTF-8 -t GBK > Settings.ini
}

# Nobody made "_converted" (his folder) and "_failed" (his link) first.
(cd drop && nobody mkdir _converted stash && nobody ln -s stash _failed)
cp "$fixtures/basic.pdf" drop/a.pdf
cp "$fixtures/notpdf.pdf" drop/bad.pdf
touch -d '-1 min' drop/a.pdf drop/bad.pdf
settings "$work/log"
got=$("$vctool" watch --settings Settings.ini --in drop --out out --interval 0 --passes 2)
want="完成 $work/drop/a.pdf -> refused
当前: $work/drop/a.pdf 留在原处（_converted 不可用）
失败 $work/drop/bad.pdf -> refused
当前: $work/drop/bad.pdf 留在原处（_failed 不可用）
当前: 请添加更多支持文件到文件夹！"
[ "$got" = "$want" ] || fail "drop folder printed:
$got"
[ "$(ls drop)" = "_converted
_failed
a.pdf
bad.pdf
stash" ] || fail "drop folder holds: $(ls drop)"
[ -z "$(find drop/_converted drop/stash -type f)" ] || fail "nobody received: $(find drop/_converted drop/stash -type f)"
djpeg out/a0001.jpg > /dev/null 2>&1 || fail "a0001.jpg is not a JPEG"
log=$(iconv -f GBK -t UTF-8 log/*.log | tr -d '\r')
for line in "[状态]: 完成
[状态]: 留在原处（_converted 不可用）" "[状态]: 失败
[状态]: 留在原处（_failed 不可用）"; do
  [[ $log == *"$line"* ]] || fail "log lacks \"$line\": $log"
done

# Nobody's link at the day's log name: nothing is written through it.
day=$(date +%Y_%m_%d).log
(cd shared && nobody ln -s ../private/secret.log "$day")
mkdir in
cp "$fixtures/basic.pdf" in/c.pdf
touch -d '-1 min' in/c.pdf
settings "$work/shared"
got=$("$vctool" watch --settings Settings.ini --in in --out out)
[ "$got" = "完成 $work/in/c.pdf -> left" ] || fail "with nobody's log link printed:
$got"
[ "$(cat private/secret.log)" = secret ] || fail "the log was written through nobody's link"

# Nobody's link in place of the watched folder: nothing there is converted, made or moved.
(cd shared && nobody ln -s ../private in)
got=$("$vctool" watch --settings Settings.ini --in shared/in --out out2 --interval 0 --passes 2)
[ "$got" = "当前: 您必须选择一个文件夹进行监视。
当前: 您必须选择一个文件夹进行监视。" ] || fail "through nobody's link printed:
$got"
[ "$(ls private)" = "p.pdf
secret.log" ] || fail "made in the folder nobody's link names: $(ls private)"
[ -z "$(ls out2 2> /dev/null)" ] || fail "converted through nobody's link: $(ls out2)"

[ "$failures" = 0 ] && echo "all passed"
exit $((failures > 0))
