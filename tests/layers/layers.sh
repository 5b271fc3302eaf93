#!/usr/bin/env bash
# Builds each layer probe: the first must compile, every other must fail because its header
# is not found.  layers.sh CMAKE BUILD_DIR PROBE...
set -uo pipefail
cmake=$1 build=$2
shift 2
fail=0
first=1
for probe in "$@"; do
  out=$("$cmake" --build "$build" --target "probe_$probe" 2>&1)
  status=$?
  if [ "$first" = 1 ]; then
    [ "$status" = 0 ] || { echo "FAIL: $probe does not compile:"; echo "$out"; fail=1; }
    first=0
  elif [ "$status" = 0 ]; then
    echo "FAIL: $probe compiles"; fail=1
  elif ! grep -q "No such file or directory" <<<"$out"; then
    echo "FAIL: $probe fails for another reason:"; echo "$out"; fail=1
  fi
done
exit $fail
