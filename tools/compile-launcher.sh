#!/bin/sh
# Runs one compile of the build, through ccache. A precompiled header is compiled with "-include" of its own
# header, so GCC finds the previous .gch beside it and ccache takes that file into the key. GCC never writes a
# .gch twice alike: with the old one as an input, a header rebuilt in an existing build folder (after a change
# and its undoing, or a switch of branches) and every source that uses it would miss the cache. The old .gch
# goes first.
previous=
for argument in "$@"; do
  if [ "$previous" = "-o" ]; then
    case "$argument" in *.gch) rm -f "$argument" ;; esac
  fi
  previous=$argument
done
exec "$@"
