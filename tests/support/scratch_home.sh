# Sourced by the test scripts that reach the home folder: a scratch folder $work, removed at
# exit, holding HOME and the XDG folders; TZ=UTC; fail() counts in $failures.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache TZ=UTC
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
