#!/usr/bin/env bash
# Runs one listing fuzzer for a bounded time. Fails (non-zero) on a crash, a
# hang, a leak or a sanitizer report; the input that caused it is kept in the
# work folder as crash-*, timeout-* or leak-*.
set -euo pipefail
fuzzer=$1 seeds=$2 dictionary=$3 work=$4 seconds=$5
mkdir -p "$work/corpus"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -dict="$dictionary" -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" "$seeds"
