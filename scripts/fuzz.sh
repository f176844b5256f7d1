#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (coverage, ASan, UBSan) and runs
# each for a while: the INI text rules, the integer conversion, the
# Windows-1250 conversion, the link's reply handling and the parser of
# the MQTT commands.
#   bash scripts/fuzz.sh [seconds per target, default 120]
# Findings are kept in build-fuzz/findings/; the corpora grow in
# build-fuzz/corpus/ from one run to the next.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
seconds=${1:-120}

bash scripts/install-deps.sh
CC=clang CXX=clang++ build_folder build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVEX_FUZZ=ON -DMORVEX_WITH_GUI=OFF -DMORVEX_BUILD_TESTS=OFF

status=0
mkdir -p build-fuzz/findings
for target in IniText StrToInt Cp1250 TextForm Exchange Command; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  if [ -d "fuzz/seeds/$target" ]; then cp -n fuzz/seeds/$target/* "$corpus"/ 2>/dev/null || true; fi
  echo "== $target: ${seconds}s"
  if build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
      -artifact_prefix=build-fuzz/findings/$target- -print_final_stats=1 "$corpus" \
      >build-fuzz/$target.log 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' build-fuzz/$target.log | sed 's/^/   /'
    echo "   no finding"
  else
    status=1
    tail -n 30 build-fuzz/$target.log
    echo "   FINDING: see build-fuzz/findings/$target-*"
  fi
done
exit $status
