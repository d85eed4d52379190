#!/usr/bin/env bash
# Fault: the exchange-folder transport with the results server restarted mid-run.
# The gateway talks to the results server only through the exchange folders; 20 users walk for
# 40 s; the server is stopped at 10 s and started again at 16 s. Expected: requests written
# while it is away are answered once it is back (the gateway waits up to 30 s for a reply), so
# every page is ordinary, some of them slow; no reply files are left behind; "/showBusy" lists
# no busy slot afterwards.
set -euo pipefail
source "$(dirname "$0")/../load/system.sh"
build_programs
make_demo_database --pwhash-ops 1 --pwhash-mem 8192
mkdir -p "$work/exchange"
start_results_server --exchange-folder "$work/exchange"
write_gateway_config "commsmethod=1" "comdirectory=$work/exchange/"
start_host

start_load exchange 20 40
sleep 10
stop_results_server
sleep 6
start_results_server --exchange-folder "$work/exchange"
wait_load
check "every page ordinary across the restart" \
  '[ "$(total_of exchange ok)" -gt 0 ] && [ "$(awk -F, "NR > 1 { for (i = 3; i <= NF; i++) t += \$i } END { print t + 0 }" "$work/exchange.csv")" -eq 0 ]'
check "pages answered while the server was away and after" \
  '[ "$(sum_of exchange ok 17 39)" -gt 0 ]'
sleep 1
check "no reply files left behind" \
  '[ -z "$(find "$work/exchange/outdata" -type f 2>/dev/null)" ]'
check "/showBusy lists no busy slot" no_busy_slot
finish
