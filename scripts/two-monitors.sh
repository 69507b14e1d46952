#!/usr/bin/env bash
# Lays out two monitors on the dummy X server: 1280x1024 on the left, 1024x768 at 60 Hz right of it.
set -e
xrandr --newmode "1024x768_60" 63.50 1024 1072 1176 1328 768 771 775 798 -hsync +vsync 2>/dev/null || true
xrandr --addmode DUMMY1 1024x768_60 2>/dev/null || true
xrandr --output DUMMY0 --mode 1280x1024 --output DUMMY1 --mode 1024x768_60 --right-of DUMMY0
# A full query makes the server probe its outputs again; Wine reads the cached layout, which
# otherwise still shows one monitor.
xrandr >/dev/null
