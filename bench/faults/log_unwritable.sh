#!/usr/bin/env bash
# Fault: the diagnostic log file cannot be written (its folder is a plain file).
# 20 users walk for 10 s; every logon logs a line, so the error list passes 5000 characters and
# is saved (and fails to be written) many times. Expected: every page ordinary; the list keeps
# its entries, none marked saved, and stays within its bound of about 100,000 characters;
# "/setlog?Savelog" shows the "ERR-" line; "/showerrors" still answers.
# Then the same at debug level 10, reported only: there every allocation of a work slot logs
# while it holds the user lock.
set -euo pipefail
source "$(dirname "$0")/../load/system.sh"
build_programs
start_demo_results_server --pwhash-ops 1 --pwhash-mem 8192
echo "a file where the log folder should be" >"$work/not-a-folder"
write_gateway_config "corvaneports=$port" "logfile=$work/not-a-folder/corvane.log.htm"
start_host

start_load unwritable 20 10
wait_load
check "every page ordinary while the log cannot be saved" \
  '[ "$(total_of unwritable ok)" -gt 0 ] && [ "$(awk -F, "NR > 1 { for (i = 3; i <= NF; i++) t += \$i } END { print t + 0 }" "$work/unwritable.csv")" -eq 0 ]'
get "/scripts/Corvane7.so/setlog?Savelog" >"$work/setlog.htm"
cat "$work/setlog.htm"; echo
check "/setlog shows the ERR- line" 'grep -q "<b>Log Save Result</b>: ERR-" "$work/setlog.htm"'
check "/showerrors still answers" 'get /scripts/Corvane7.so/showerrors | grep -q "</BODY></HTML>"'
get /scripts/Corvane7.so/showerrors >"$work/showerrors.htm"
echo "diagnostic list: $(wc -c <"$work/showerrors.htm") bytes"
# A save that fails marks nothing saved: the entries stay for the next save, and only a list
# far beyond what a save writes loses its oldest entries.
check "the entries are kept, none marked saved" \
  'grep -q "<p>" "$work/showerrors.htm" && ! grep -q "Log File saved." "$work/showerrors.htm"'
check "the list stays within its bound" '[ "$(wc -c <"$work/showerrors.htm")" -lt 110000 ]'
check "no log file appeared" '[ ! -e "$work/not-a-folder/corvane.log.htm" ]'

echo "== the same at debug level 10 (reported, not checked)"
get "/scripts/Corvane7.so/setlog?debuglevel=10" >/dev/null
start_load level10 20 10
wait_load
finish
