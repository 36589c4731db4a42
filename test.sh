#!/usr/bin/env bash
# Builds everything and runs every test: the native tests (sanitizers), the same tests
# cross-compiled and run under Wine, the end-to-end tests of the real .exe files, the tests
# of the threaded subsystems under ThreadSanitizer, and a short fixed run of every fuzz target.
# Installs what it needs on a fresh Debian machine first.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
jobs=$(nproc)
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
# ThreadSanitizer over the subsystems that run threads (the disposer's thread, the engine,
# its kept search threads, parallel walk, walker listing, server, lazy tables, the live index
# and its sources, the build's status relay, the window's portable models): the test
# binaries the native-tsan build preset makes are the ones run below.
cmake --preset native-tsan >/dev/null
cmake --build --preset native-tsan -j "$jobs"
mapfile -t tsan_tests < <(python3 -c '
import json
presets = json.load(open("CMakePresets.json"))["buildPresets"]
print("\n".join(next(p["targets"] for p in presets if p["name"] == "native-tsan")))')
[ "${#tsan_tests[@]}" -gt 0 ] || { echo "test.sh: no ThreadSanitizer tests in CMakePresets.json" >&2; exit 1; }
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
status=0
ctest --test-dir out/win32 --output-on-failure -j 1 || status=1
ctest --test-dir out/native --output-on-failure -j "$jobs" || status=1
# Any ThreadSanitizer report fails the run.
for t in "${tsan_tests[@]}"; do
    TSAN_OPTIONS=halt_on_error=1 "out/native-tsan/bin/$t" --gtest_brief=1 || status=1
done
ctest --test-dir out/fuzz --output-on-failure -j "$jobs" || status=1
exit $status
