#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz/ (clang-14: libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer), writes their seeds and runs each for a bounded time. A crash, a
# sanitizer report, a leak or a timeout fails the run and leaves its input in
# build-fuzz/artifacts/; what each run found new is kept in build-fuzz/corpus/ for the next.
#   fuzz/run.sh [SECONDS per target, default 30] [TARGET...]
# VC_WERROR=ON in the environment makes warnings errors (CI does).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
build=build-fuzz
all=(dib kit_load psd settings pagerange namepattern pdf)
targets=("${@:-${all[@]}}")

cmake -S . -B $build -G Ninja -DVC_FUZZ=ON -DVC_WERROR="${VC_WERROR:-OFF}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build $build -j "$(nproc)" --target fuzz_all

# Seeds: small files of every kind each target reads; the PDFs are the test fixtures.
seeds=$build/seeds
rm -rf $seeds
bash tests/fixtures/make_fixtures.sh $seeds/pdf-fixtures >/dev/null
python3 fuzz/seeds.py $seeds $seeds/pdf-fixtures
mkdir -p $build/artifacts

# Per target: the longest input, the longest time one input may take, and further options.
# Poppler may spend seconds and gigabytes on a hostile PDF whatever the resolution (a known
# limit: an object numbered in the tens of millions makes it rebuild a cross-reference table
# that large, as pdftoppm does), so the PDF target runs in a child process that may time out
# or run out of memory without failing the run; its crashes, sanitizer reports and leaks fail.
declare -A maxlen=([pagerange]=512 [namepattern]=1024 [pdf]=16384)
declare -A limit=([pdf]=20)
declare -A extra=([pdf]="-fork=1 -ignore_timeouts=1 -ignore_ooms=1")

export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1"
# The settings target writes a file per input: a memory file system keeps that cheap.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
failed=()
for t in "${targets[@]}"; do
    corpus=$build/corpus/$t
    mkdir -p "$corpus"
    echo "fuzz: $t for ${seconds}s"
    # shellcheck disable=SC2086
    if ! "$build/bin/fuzz_$t" -max_total_time="$seconds" -max_len="${maxlen[$t]:-4096}" \
            -timeout="${limit[$t]:-10}" -rss_limit_mb=2048 -print_final_stats=1 ${extra[$t]:-} \
            -artifact_prefix="$build/artifacts/$t-" "$corpus" "$seeds/$t" >"$build/artifacts/$t.log" 2>&1; then
        failed+=("$t")
        grep -E 'ERROR|SUMMARY|Test unit written|^    #[0-9]+ ' "$build/artifacts/$t.log" | head -40
    fi
    { grep -E '^stat::number_of_executed_units|^Done|^INFO: exiting' "$build/artifacts/$t.log" || true; } | tr '\n' ' '
    echo
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: FAILED: ${failed[*]} (inputs and logs in $build/artifacts/)"
    exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran clean"
