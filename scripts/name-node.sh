#!/usr/bin/env bash
# ./scripts/name-node.sh HOME [CALL]: the node's call, the setting "Cluster Call" in
# HOME/cluster.cfg, as ./run.sh --call gives it: CALL is written in capitals, and refused
# (status 2, the file untouched) unless it is letters, digits, / and - only.
# A home whose cluster.cfg names no call (no file, no such line, an empty value or the
# placeholder "Node Call") takes CALL; the file's other settings (ports, say) stay. A node
# that has its call keeps it: the console's Configuration > Winsock window changes it.
# Without CALL, a home without a call is told how to name it. A HOME that is no folder is
# refused (status 2).
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: scripts/name-node.sh HOME [CALL]" >&2
  exit 2
fi
home="$1"
# ./run.sh makes its home before it names the node; a folder that is not there was mistyped.
if [ ! -d "$home" ]; then
  echo "name-node.sh: $home is no folder: make it first, or give the home the node runs on" >&2
  exit 2
fi
. "$(dirname "$0")/node-call.sh"
call="$(node_call "${2:-}" name-node.sh)" || exit 2
cfg="$home/cluster.cfg"
cr=$'\r'

# The call as the node reads it: quotes dropped, blanks trimmed, the last such line wins.
cfg_call() {
  [ -f "$cfg" ] || return 0
  tr -d '\r"' < "$cfg" | sed -n 's/^Cluster Call^//p' | tail -n 1 | sed 's/^ *//; s/ *$//'
}

current="$(cfg_call)"
if [ -n "$current" ] && [ "$current" != "Node Call" ]; then
  if [ -n "$call" ] && [ "$current" != "$call" ]; then
    echo "The node in $home is $current and keeps that call: $call was not written (the console's Configuration > Winsock window changes the call)."
  fi
  exit 0
fi
if [ -z "$call" ]; then
  echo "The node has no call yet and runs as \"Node Call\": name it with ./run.sh --call YOURCALL (or in the console at Configuration > Winsock)."
  exit 0
fi
if [ -f "$cfg" ] && grep -q '^"*Cluster Call"*^' "$cfg"; then
  # The value only: the line keeps its line end, CR LF or LF.
  sed -i "s|^\"*Cluster Call\"*^[^$cr]*|Cluster Call^$call|" "$cfg"
else
  # A file written by hand may lack the line end of its last line.
  if [ -s "$cfg" ] && [ -n "$(tail -c 1 "$cfg")" ]; then printf '\r\n' >> "$cfg"; fi
  printf 'Cluster Call^%s\r\n' "$call" >> "$cfg"
fi
