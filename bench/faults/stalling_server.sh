#!/usr/bin/env bash
# Fault: the results server accepts connections and never answers.
# The program has no setting for its 45-second reply time limit, so this scenario takes that
# long: five logons are sent at once to a gateway whose only port is a listener that accepts
# and stays silent. Expected: each logon answers the "Response Timed Out" page (-9999) after 45
# to 55 seconds, the host serves static pages meanwhile, and "/showBusy" lists no busy slot
# afterwards.
set -euo pipefail
source "$(dirname "$0")/../load/system.sh"
build_programs
port=$(free_port)
python3 - "$port" <<'PY' &
import socket, sys, time
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(64)
held = []
while True:
    connection, _ = listener.accept()
    held.append(connection)  # read nothing, answer nothing
PY
system_pids+=($!)
sleep 0.5
write_gateway_config "corvaneports=$port"
start_host

begin=$(date +%s)
logons=()
for i in 1 2 3 4 5; do
  post /scripts/Corvane7.so/logon "UName=clinician&PWORD=Clinician-2024" >"$work/logon$i.htm" &
  logons+=($!)
done
sleep 5
check "static pages are served while the logons wait" \
  'get /corvanelogon.htm | grep -q UName'
check "/showBusy shows the five waiting slots" \
  '[ "$(get /scripts/Corvane7.so/showBusy | grep -o "<b>User [0-9][0-9]*" | wc -l)" -eq 5 ]'
wait "${logons[@]}" || true
elapsed=$(($(date +%s) - begin))
echo "the logons took ${elapsed}s"
check "every logon answers the timed-out page" \
  '[ "$(grep -l "I failed to received a complete response in the expected time." "$work"/logon*.htm | wc -l)" -eq 5 ]'
check "after 45 to 55 seconds" '[ "$elapsed" -ge 45 ] && [ "$elapsed" -le 55 ]'
check "/showBusy lists no busy slot" no_busy_slot
finish
