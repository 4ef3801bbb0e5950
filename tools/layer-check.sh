#!/usr/bin/env bash
# Counts the includes that reach from a lower group of the engine into a higher one, and checks the rules the
# stack must keep. A group uses only the groups below it; the host layers sit beneath them all.
#   tools/layer-check.sh          the count, by pair of groups
#   tools/layer-check.sh --list   also every such include (file:line -> header)
#   tools/layer-check.sh --check  fails (exit 1) when a rule below is broken, naming the includes that break it
# Rules checked:
#   - every include from a lower group into a higher one is on tools/layer-allow.txt, with its reason, and every
#     line of that list still names such an include (a new upward include is a visible change);
#   - no file outside app/ and scriptapi/ includes an app/ header, and no group includes a scriptapi/ header;
#   - nothing in core, meta, containers, resource or props includes a script/ header;
#   - core includes nothing of meta or containers (nor anything above them); containers includes no group above it;
#   - meta, containers, resource and props include no group above them, and scene and animation include no
#     subsystem, except the records of a higher group's data used as values that the allow-list names.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-}"
case "$mode" in ""|--list|--check) ;; *) echo "usage: $0 [--list|--check]" >&2; exit 2 ;; esac

allow=tools/layer-allow.txt
grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"GameEngine/[a-z]+/' Engine/GameEngine Engine/Host \
     --include='*.h' --include='*.cpp' --include='*.inl' |
awk -v mode="$mode" -v allow="$allow" '
BEGIN {
  # Bottom first; groups of one rank may use each other.
  n = split("host core stream meta containers resource props platform script", order, " ")
  for (i = 1; i <= n; i++) rank[order[i]] = i
  rank["scene"] = rank["animation"] = n + 1
  split("chore dlg lang sound render text particles dialog online", subsystems, " ")
  for (i in subsystems) { rank[subsystems[i]] = n + 2; subsystem[subsystems[i]] = 1 }
  rank["app"] = n + 3
  rank["scriptapi"] = n + 4
  # The allow-list: "file -> header  # reason", one upward include a line.
  while ((getline line < allow) > 0) {
    if (line ~ /^[[:space:]]*(#|$)/) continue
    reason = line; sub(/^[^#]*#[[:space:]]*/, "", reason)
    if (reason == line || reason == "") { printf "layer-check: %s: an entry without its reason: %s\n", allow, line > "/dev/stderr"; bad = 2 }
    key = line; sub(/[[:space:]]*#.*$/, "", key); gsub(/[[:space:]]+/, " ", key)
    allowed[key] = 1
  }
}
{
  split($0, part, ":")
  where = part[1] ":" part[2]
  split(part[1], path, "/")
  from = (path[2] == "Host") ? "host" : path[3]
  header = $0
  sub(/^[^"]*"/, "", header); sub(/".*$/, "", header)
  split(header, hp, "/")
  to = hp[2]
  if (!(from in rank) || !(to in rank)) { print "layer-check: unknown group in " where " -> " header > "/dev/stderr"; bad = 2; next }
  if (rank[to] <= rank[from]) next
  total++
  pairs[from " -> " to]++
  lines[total] = where " -> " header
  key = part[1] " -> " header
  listed = (key in allowed)
  if (listed) seen[key] = 1
  if (to == "app" && from != "scriptapi")
    broken[++nbroken] = "app header outside app/ and scriptapi/: " lines[total]
  else if (to == "scriptapi")
    broken[++nbroken] = "scriptapi header outside scriptapi/: " lines[total]
  else if (to == "script" && rank[from] <= rank["props"])
    broken[++nbroken] = "script header below script/: " lines[total]
  else if (from == "core" || from == "host")
    broken[++nbroken] = "core reaches up: " lines[total]
  else if (from == "containers")
    broken[++nbroken] = "containers reaches up: " lines[total]
  else if (!listed && (from == "meta" || from == "stream" || from == "resource" || from == "props"))
    broken[++nbroken] = from " reaches up: " lines[total]
  else if (!listed && (from == "scene" || from == "animation") && (to in subsystem))
    broken[++nbroken] = from " names a subsystem: " lines[total]
  else if (!listed)
    broken[++nbroken] = "upward include not on " allow ": " lines[total]
}
END {
  if (bad) exit bad
  printf "includes from a lower group into a higher one: %d\n", total
  for (p in pairs) printf "%5d  %s\n", pairs[p], p | "sort -k1,1nr -k2"
  close("sort -k1,1nr -k2")
  if (mode == "--list") {
    print ""
    for (i = 1; i <= total; i++) print lines[i] | "sort"
    close("sort")
  }
  if (mode != "--check") exit 0
  for (k in allowed) if (!(k in seen)) broken[++nbroken] = "allow-list entry no longer an upward include: " k
  if (nbroken) {
    printf "\nlayering rules broken (%d):\n", nbroken
    for (i = 1; i <= nbroken; i++) print broken[i]
    exit 1
  }
  print "layering rules hold"
}'
