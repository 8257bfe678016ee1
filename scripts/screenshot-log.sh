#!/usr/bin/env bash
# Renders the log page with coloured, nested entries on a virtual X display
# and writes the picture to the given png file (default: build/log-page.png).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
out="${1:-$build/log-page.png}"
case "$out" in
  /*) ;;
  *) out="$PWD/$out" ;;
esac

cmake --build "$build" --target tests_core
rm -f "$out"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  env QT_QPA_PLATFORM=xcb TORVAN_LOG_SCREENSHOT="$out" \
  "$build/tests/tests_core" --gtest_filter='FrameMsgLogTest.PaintsColouredRunsAndNesting'
test -s "$out"
echo "Log page picture: $out"
