#!/usr/bin/env bash
# `make demo` leaves the user's settings alone: a demo run that searches (and so records the
# address) writes nothing under the user's configuration, data or cache folders, and leaves no
# temporary folder behind.
# Usage: run-demo-test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
user="$work/user"
mkdir -p "$user/config" "$user/data" "$user/cache" "$work/tmp" "$work/runtime"
chmod 700 "$work/runtime"

export HOME="$user" XDG_CONFIG_HOME="$user/config" XDG_DATA_HOME="$user/data"
export XDG_CACHE_HOME="$user/cache" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=offscreen GEODEMO_BUILD_DIR="$build_dir"
# The picture proves the search ran; the screenshot tool shows the program's own window.
export GEODEMO_PROGRAM="$build_dir/tools/screenshot/geodemo-screenshot"
picture="$work/demo.png"
if ! "$source_dir/scripts/run-demo" --screenshot "$picture" "Gran Via" >"$work/out" 2>&1; then
  echo "run-demo failed:" >&2
  cat "$work/out" >&2
  exit 1
fi
[ -s "$picture" ] || { echo "no picture was taken" >&2; exit 1; }

status=0
left=$(find "$user" -mindepth 2 | sort)
if [ -n "$left" ]; then
  echo "the demo wrote into the user's folders:" >&2
  echo "$left" >&2
  status=1
fi
left=$(find "$work/tmp" -mindepth 1 | sort)
if [ -n "$left" ]; then
  echo "the demo left temporary files:" >&2
  echo "$left" >&2
  status=1
fi
exit "$status"
