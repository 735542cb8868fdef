#!/bin/sh
# Runs a test program with an X display: the current one when there is one,
# otherwise a private Xvfb server. Listing tests needs no display.
case " $* " in
    *" --gtest_list_tests "*) exec "$@" ;;
esac
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
exec "$(dirname "$0")/../../tools/with-xvfb.sh" "$@"
