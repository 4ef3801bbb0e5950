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

# The checksum's part of the arguments: the compile as given, without the clone's folder.
if [ -n "$base" ]; then arguments=$(printf '%s\n' "$@" | sed "s|$base||g"); else arguments=$(printf '%s\n' "$@"); fi

# The header compiles in depend mode, which keys it by the text of every file it reads: in its usual mode the
# cache keys it by the preprocessed text, and a header changed where the preprocessor does not look (a
# comment) would hit and hand back the header built from the old text, on which every source using it fails.
# Depend mode runs the compiler as given, so the paths in the clone's folder are made relative here, as the
# cache's usual mode would make them: the header then names the same paths in every clone.
if [ -n "$base" ]; then
  for argument in "$@"; do
    shift
    case "$argument" in
      "$base"|"$base"/*) argument=$(realpath -m --relative-to=. "$argument") ;;
      -I"$base"|-I"$base"/*) argument=-I$(realpath -m --relative-to=. "${argument#-I}") ;;
    esac
    set -- "$@" "$argument"
  done
fi

rm -f "$output.sum"
CCACHE_DEPEND=1 "$@" || exit
[ -n "$depfile" ] && [ -f "$depfile" ] || exit 0
{
  printf '%s\n' "$arguments"
  # The depfile lists the header's inputs after "target:", with backslashed line ends.
  sed -e 's/^[^:]*://' -e 's/\\$//' "$depfile" | tr ' ' '\n' | sed '/^$/d' | sort -u | xargs cat --
} | sha256sum | cut -d' ' -f1 > "$output.sum"
