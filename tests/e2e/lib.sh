# What the end-to-end scripts share; sourced, after the script has set:
#   fail_word  the first word of its failure lines (FAILED unless set)
#   fail_logs  files shown after a failure, those that exist (globs allowed)

fail() {
  echo "${fail_word:-FAILED}: $*"
  local f
  for f in ${fail_logs:-}; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done
  exit 1
}

# The picture $1 against the golden $2, failing with $3 when they differ. A
# missing golden fails; KORV_UPDATE_GOLDEN=1 writes it from $1 first.
check_golden() {
  if [ "${KORV_UPDATE_GOLDEN:-0}" = 1 ]; then cp "$1" "$2"; fi
  [ -f "$2" ] || fail "$2 is missing; KORV_UPDATE_GOLDEN=1 writes it from this run"
  cmp -s "$1" "$2" || fail "$3"
}
