#!/bin/sh
# Runs a command with a private Xvfb server as its display, with the screen
# every window test is written for.
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
