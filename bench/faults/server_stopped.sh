#!/usr/bin/env bash
# Fault: the results server stops during load and comes back on the same port.
# 50 users walk for 30 s; the server is stopped at 8 s and started again at 16 s.
# Expected: transport-failure pages while it is away and none once it is back (the last ten
# seconds are all ordinary pages), no 5xx and no missing answer at any time, and "/showBusy"
# lists no busy slot afterwards.
set -euo pipefail
source "$(dirname "$0")/../load/system.sh"
build_programs
start_demo_results_server --pwhash-ops 1 --pwhash-mem 8192
write_gateway_config "corvaneports=$port"
start_host

start_load stopped 50 30
sleep 8
stop_results_server
sleep 8
start_results_server --port "$port"
wait_load

check "transport-failure pages while the server was away" \
  '[ "$(sum_of stopped transport-failure 9 15)" -gt 0 ]'
check "only ordinary pages in the last ten seconds" \
  '[ "$(sum_of stopped transport-failure 20 29)" -eq 0 ] && [ "$(sum_of stopped unexpected 20 29)" -eq 0 ] && [ "$(sum_of stopped ok 20 29)" -gt 0 ]'
check "no 5xx and no missing answer" \
  '[ "$(total_of stopped 5xx)" -eq 0 ] && [ "$(total_of stopped no-answer)" -eq 0 ]'
check "no busy text" '[ "$(total_of stopped busy)" -eq 0 ]'
check "/showBusy lists no busy slot" no_busy_slot
finish
