#!/usr/bin/env bash
# Fault: the chart's image folder cannot be written (its parent is a plain file).
# Expected: "/graph" with an image file name answers the chart error page
# "<html><body><b>ERROR:</b> Cannot create file <path></body><html>"; charts answered from
# memory are still JPEG images; "/killimage" answers that the file does not exist.
set -euo pipefail
source "$(dirname "$0")/../load/system.sh"
build_programs
echo "a file where the image folder's parent should be" >"$work/blocked"
write_gateway_config "corvaneports=1"
PLOTSERVE_IMAGE_FOLDER="$work/blocked/images/" start_host
chart="xmin=0&xmax=10&ymin=0&ymax=10&counts=1&s1.data=1,1;9,9"

get "/scripts/Plotserves.so/graph?$chart&imfile=c.jpg" >"$work/named.htm"
cat "$work/named.htm"; echo
check "a named image answers the chart error page" \
  'grep -qF "<html><body><b>ERROR:</b> Cannot create file $work/blocked/images/c.jpg</body><html>" "$work/named.htm"'
curl -s -o "$work/chart.jpg" -w "%{content_type}" \
  "http://127.0.0.1:$host_port/scripts/Plotserves.so/graph?$chart" >"$work/type.txt"
check "a chart from memory is still a JPEG image" \
  'grep -q "image/jpeg" "$work/type.txt" && [ "$(head -c 2 "$work/chart.jpg" | od -An -tx1 | tr -d " ")" = ffd8 ]'
check "/killimage answers that the file does not exist" \
  '[ "$(get "/scripts/Plotserves.so/killimage?imfile=c.jpg")" = "c.jpg does not exists." ]'
finish
