#!/bin/sh
# Runs one compile of the build, through ccache ("$1").
#
# Paths that clang's precompiled-header options carry after -Xclang are ones ccache does not make relative to
# its base folder, so a clone in another folder would miss the cache: they are made relative here.
#
# A precompiled header names the absolute paths of its headers, so it differs from one clone to the next even
# when nothing in it does. Each one gets a checksum file beside it (<header>.sum: the compile's arguments with
# the clone's folder taken out, and the text of every file the header read), which ccache hashes in its place
# (its pch_external_checksum setting), so that the sources using it hit the cache in any clone.
#
# GCC finds the previous .gch beside its header and ccache would take that file into the key: a header rebuilt
# in an existing build folder would never match the cache again. The old .gch goes first.
base=${CCACHE_BASEDIR:-}
previous=
output=
depfile=
for argument in "$@"; do
  shift
  case "$previous" in
    -o) output=$argument
        case "$argument" in *.gch) rm -f "$argument" ;; esac ;;
    -MF) depfile=$argument ;;
    -Xclang)
      if [ -n "$base" ]; then
        case "$argument" in "$base"/*) argument=$(realpath -m --relative-to=. "$argument") ;; esac
      fi ;;
  esac
  set -- "$@" "$argument"
  previous=$argument
done

case "$output" in
  *.pch|*.gch) ;;
  *) exec "$@" ;;
esac

rm -f "$output.sum"
"$@" || exit
[ -n "$depfile" ] && [ -f "$depfile" ] || exit 0
{
  if [ -n "$base" ]; then printf '%s\n' "$@" | sed "s|$base||g"; else printf '%s\n' "$@"; fi
  # The depfile lists the header's inputs after "target:", with backslashed line ends.
  sed -e 's/^[^:]*://' -e 's/\\$//' "$depfile" | tr ' ' '\n' | sed '/^$/d' | sort -u | xargs cat --
} | sha256sum | cut -d' ' -f1 > "$output.sum"
