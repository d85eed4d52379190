#!/usr/bin/env bash
# Builds the whole stack of an earlier commit (results-server, isapi-host, Corvane7.so) in
# release, in a git worktree of its own, and prints the worktree's folder. The worktree and its
# build are kept between runs, one per commit id, under BEFORE_CACHE (default
# /tmp/corvane-bench-before), so a second run only checks that the build is complete.
#
#   bench/mainroad/before_stack.sh [REF]     (REF: default $BEFORE_REF, else aec8f22)
#
# The programs are then in FOLDER/build/release/{bin/results-server,host/isapi-host,
# gateway/1.1.0.7/Corvane7.so}, and FOLDER/site and FOLDER/scripts are that commit's own.
# Settings (environment): BEFORE_CACHE, JOBS (build jobs, default 4). Progress goes to stderr.
set -euo pipefail
cd "$(dirname "$0")/../.."
ref=${1:-${BEFORE_REF:-aec8f22}}
commit=$(git rev-parse --verify "$ref^{commit}")
cache=${BEFORE_CACHE:-/tmp/corvane-bench-before}
folder=$cache/$commit
build=$folder/build/release
mkdir -p "$cache"

# One build per commit at a time: a second run waits for the first instead of building beside it.
exec 9>"$cache/$commit.lock"
flock 9

if [ ! -f "$build/.stack-built" ]; then
  if [ ! -e "$folder/.git" ]; then
    git worktree prune
    rm -rf "$folder"
    echo "before_stack: git worktree of $commit in $folder" >&2
    git worktree add --detach "$folder" "$commit" >&2
  fi
  echo "before_stack: release build of $commit's results-server, isapi-host and Corvane7" >&2
  (cd "$folder" && cmake --preset release >/dev/null &&
    cmake --build --preset release -j "${JOBS:-4}" --target results-server isapi-host Corvane7 \
      >"$build.log" 2>&1) || {
    echo "before_stack: the release build of $commit failed (log: $build.log)" >&2
    exit 1
  }
  touch "$build/.stack-built"
fi
echo "$folder"
