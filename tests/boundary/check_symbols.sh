#!/usr/bin/env bash
# Fails when a library of the system's own code reaches the host directly:
# every C function it calls must be a pure one from the list below, and it may
# not call into the machine's internals (only into pc/api/).
set -euo pipefail
allowed_c='^(mem(cpy|move|set|cmp|chr)|str(len|nlen|cmp|ncmp|cpy|ncpy|cat|ncat|chr|rchr|str|spn|cspn|pbrk|tol|toul|dup)|v?s(n)?printf|__v?s(n)?printf_chk|__memcpy_chk|__memmove_chk|__memset_chk|__strcpy_chk|__strcat_chk|__strncpy_chk|qsort|bsearch|abs|labs|atoi|atol|toupper|tolower|is(alpha|digit|alnum|space|upper|lower|print|xdigit|punct|cntrl)|__ctype_(b|toupper|tolower)_loc|__stack_chk_fail|__cxa_[a-z_]+|__gxx_personality_v0|_Unwind_Resume|__dso_handle|_GLOBAL_OFFSET_TABLE_|__tls_get_addr|__(asan|ubsan|sanitizer|lsan)_[A-Za-z0-9_]+|__assert_fail|_ZdlPv[a-zA-Z]*|_Znwm[a-zA-Z]*|_ZdlPvm|_ZdaPv|_Znam)$'
# A library that is not there would pass unchecked.
if [ $# -eq 0 ]; then
  echo "no system library to check"
  exit 1
fi
for lib in "$@"; do
  [ -f "$lib" ] || { echo "$lib is missing"; exit 1; }
done
status=0
# What one system library takes from another is fine.
own=$(mktemp)
trap 'rm -f "$own"' EXIT
for lib in "$@"; do nm --defined-only --format=just-symbols "$lib" 2>/dev/null; done | sort -u >"$own"
for lib in "$@"; do
  while read -r sym; do
    [ -z "$sym" ] && continue
    grep -qxF -- "$sym" "$own" && continue
    if [[ "$sym" == _Z* ]]; then
      name=$(c++filt "$sym")
      case "$name" in
        pc::*|SDL*|sqlite*|png_*|linebox::*)
          echo "$(basename "$lib"): calls the machine's internals or a host library: $name"
          status=1 ;;
      esac
    elif ! [[ "$sym" =~ $allowed_c ]]; then
      echo "$(basename "$lib"): calls the host: $sym"
      status=1
    fi
  done < <(nm -u --format=just-symbols "$lib" 2>/dev/null | sort -u)
done
if [ $status -eq 0 ]; then echo "$# system libraries reach the host only through the machine"; fi
exit $status
