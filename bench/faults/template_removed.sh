#!/usr/bin/env bash
# Fault: template files removed from the templates folder.
# With "resultstable.htm", "resultspage.htm", "graphpagenew.htm" and "comms_error.htm" gone,
# the actions that show them answer their fallback texts: "<P>" + the templates folder + the
# page's name + " does not exists </p>"; the other pages are unchanged; nothing answers 5xx.
set -euo pipefail
source "$(dirname "$0")/../load/system.sh"
build_programs
start_demo_results_server --pwhash-ops 1 --pwhash-mem 8192
cp -r "$root/site/templates" "$work/templates"
rm "$work/templates/resultstable.htm" "$work/templates/resultspage.htm" \
  "$work/templates/graphpagenew.htm" "$work/templates/comms_error.htm"
TEMPLATES="$work/templates" write_gateway_config "corvaneports=$port"
start_host
gw=/scripts/Corvane7.so
folder="$work/templates/"

field() { grep -o "name=\"$1\" value=\"[^\"]*\"" | head -1 | sed 's/.*value="//;s/"$//;s/&amp;/\&/g;s/&lt;/</g;s/&gt;/>/g'; }
enc() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }

post $gw/logon "UName=clinician&PWORD=Clinician-2024" >"$work/enquiry.htm"
stamp=$(enc "$(field SESSIONID <"$work/enquiry.htm")")
access=$(enc "$(field ACCESS <"$work/enquiry.htm")")
session="SESSIONID=$stamp&ACCESS=$access"
check "the logon page is unchanged" 'grep -q "name=\"ACCESS\"" "$work/enquiry.htm"'

post $gw/respatlq "$session&URCODE=1000076" >"$work/list.htm"
check "a result list answers the fallback text" \
  'grep -qF "<P>${folder}resultstable.htm does not exists </p>" "$work/list.htm"'
post $gw/resq "$session&RESULTID=101463%20LIPID" >"$work/report.htm"
check "a report answers the fallback text" \
  'grep -qF "<P>${folder}resultspage.htm does not exists </p>" "$work/report.htm"'
post $gw/resq "$session&RESULTID=101463%20LIPID&PROCEDUREID=101463%20LIPID&RESULTGRAPH=Graph" \
  >"$work/graph.htm"
check "a graph page answers the fallback text" \
  'grep -qF "<P>${folder}graphpagenew.htm does not exists </p>" "$work/graph.htm"'
stop_results_server
post $gw/PQuery "$session&B1=Patients&SearchID=M" >"$work/comms.htm"
check "a transport failure answers the fallback text" \
  'grep -qF "<P>${folder}comms_error.htm does not exists </p>" "$work/comms.htm"'
check "no answer was a server error" \
  '! grep -q "\" 5[0-9][0-9] " "$work/access.log" 2>/dev/null || sleep 1.5; ! grep -q "\" 5[0-9][0-9] " "$work/access.log"'
finish
