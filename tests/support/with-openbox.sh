#!/bin/sh
# Runs a command on $DISPLAY under the openbox window manager, as a program
# runs in a desktop session: openbox starts first, and the command once
# openbox has taken the screen (a window manager names its check window on
# the root window). openbox ends with the command; the command's exit code
# is the script's.
set -u

# The system's configuration, whatever the home folder holds.
openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >/dev/null 2>&1 &
wm=$!

tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  tries=$((tries + 1))
  if [ "$tries" -gt 1000 ] || ! kill -0 "$wm" 2>/dev/null; then
    echo "openbox did not take the screen" >&2
    kill "$wm" 2>/dev/null
    exit 1
  fi
  sleep 0.01
done

"$@"
rc=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit "$rc"
