# Sourced by ./run.sh and scripts/name-node.sh, so that both take a node's call alike.
# node_call CALL WHO prints CALL in capitals; a call of anything but letters, digits, /
# and - is refused: WHO says so on standard error and the status is 2. The node drops
# every spot of its users under a call in small letters, and a blank or a ";" would end
# up in its files and sentences.
node_call() {
  local LC_ALL=C
  local call
  call="$(printf '%s' "$1" | tr 'a-z' 'A-Z')"
  case "$call" in
    *[!ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/-]*)
      echo "$2: $1 is no callsign (letters, digits, / and - only)" >&2
      return 2 ;;
  esac
  printf '%s' "$call"
}
