#!/usr/bin/env bash
# Fault: one of two configured ports is dead (nothing listens on it).
# 50 users walk for 20 s against "corvaneports=<dead>,<live>".
# Expected: the port rotation keeps serving: every page ordinary, no transport-failure page.
set -euo pipefail
source "$(dirname "$0")/../load/system.sh"
build_programs
make_demo_database --pwhash-ops 1 --pwhash-mem 8192
live=$(free_port)
dead=$(free_port)
start_results_server --port "$live"
write_gateway_config "corvaneports=$dead,$live"
start_host

start_load deadport 50 20
wait_load
check "every page ordinary with one port dead" \
  '[ "$(total_of deadport ok)" -gt 0 ] && [ "$(total_of deadport ok)" -eq "$(awk -F, "NR > 1 { for (i = 2; i <= NF; i++) t += \$i } END { print t + 0 }" "$work/deadport.csv")" ]'
check "the dead port is logged" \
  'get /scripts/Corvane7.so/showerrors | grep -q "Failed to connect to socket $dead"'
check "/showBusy lists no busy slot" no_busy_slot
finish
