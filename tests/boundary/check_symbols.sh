#!/usr/bin/env bash
# Fails when the system's own code reaches the host directly: every C function
# it calls must be a pure one from the list below, it may not call into the
# machine's internals (only into pc/api/), nor reach the host through the C++
# standard library (files, clocks, console streams, threads).
# Usage: check_symbols.sh FILE... (static libraries and object files)
set -euo pipefail
allowed_c='^(mem(cpy|move|set|cmp|chr)|str(len|nlen|cmp|ncmp|cpy|ncpy|cat|ncat|chr|rchr|str|spn|cspn|pbrk|tol|toul|dup)|v?s(n)?printf|__v?s(n)?printf_chk|__memcpy_chk|__memmove_chk|__memset_chk|__strcpy_chk|__strcat_chk|__strncpy_chk|qsort|bsearch|abs|labs|atoi|atol|toupper|tolower|is(alpha|digit|alnum|space|upper|lower|print|xdigit|punct|cntrl)|__ctype_(b|toupper|tolower)_loc|__stack_chk_fail|__cxa_[a-z_]+|__gxx_personality_v0|_Unwind_Resume|__dso_handle|_GLOBAL_OFFSET_TABLE_|__tls_get_addr|__(asan|ubsan|sanitizer|lsan)_[A-Za-z0-9_]+|__assert_fail|_ZdlPv[a-zA-Z]*|_Znwm[a-zA-Z]*|_ZdlPvm|_ZdaPv|_Znam)$'

# What the C++ standard library reaches of the host, each with the machine's
# call that does the job instead: a demangled name matching the pattern before
# ";;" is refused with the advice after it.
refused_cxx=(
  '^std::filesystem:: ;; use dos::findfirst, dos::access, dos::mkdir, dos::unlink (pc/api/dos.h)'
  '^std::(__cxx11::)?basic_(i|o)?fstream ;; use dos::fopen or dos::open (pc/api/dos.h)'
  '^std::(__cxx11::)?basic_filebuf ;; use dos::fopen or dos::open (pc/api/dos.h)'
  '^std::chrono::.*::now\( ;; use dos::time (pc/api/time.h) or dos::bios_ticks (pc/api/sound.h)'
  '^std::(w)?(cout|cin|cerr|clog)$ ;; use conio::cputs (pc/api/conio.h) or lib/console/console.h'
  '^std::ios_base::Init:: ;; use conio::cputs (pc/api/conio.h) or lib/console/console.h'
  '^std::(thread|jthread|this_thread) ;; the machine runs one program: use dos::delay (pc/api/sound.h)'
  '^std::random_device ;; use dos::rand (pc/api/runtime.h)'
  '^(pc|linebox):: ;; the machine'"'"'s internals: use the calls of pc/api/'
  '^(SDL|sqlite|png_) ;; a host library: use the calls of pc/api/'
)
# The C functions the host's C library would serve, with the machine's own.
refused_c=(
  '^(f?open|f?open64|fclose|f?read|f?write|fgets|fputs|fseek|ftell|creat|close|lseek|unlink|rename|mkdir|rmdir|stat|access|opendir|readdir)$ ;; use the file calls of pc/api/dos.h'
  '^(time|clock|clock_gettime|gettimeofday|localtime|nanosleep|usleep|sleep)$ ;; use dos::time (pc/api/time.h), dos::bios_ticks or dos::delay (pc/api/sound.h)'
  '^(malloc|calloc|realloc|free)$ ;; use dos::farmalloc and dos::farfree (pc/api/memory.h)'
  '^(printf|puts|putchar|getchar)$ ;; use conio::cprintf (pc/api/conio.h) or lib/console/console.h'
  '^(getenv|setenv|putenv|system|exit)$ ;; use dos::getenv, dos::putenv, dos::system, dos::exit (pc/api/dos.h)'
  '^(rand|srand)$ ;; use dos::rand and dos::srand (pc/api/runtime.h)'
)

# The advice of the first row of a table whose pattern matches $2, or nothing.
advice() {
  local -n rows=$1
  local row
  for row in "${rows[@]}"; do
    if [[ "$2" =~ ${row%% ;; *} ]]; then
      echo "${row#* ;; }"
      return
    fi
  done
}

# CMake hands a target's objects as one ";"-separated argument.
IFS=';' read -r -a files <<<"$(IFS=';'; echo "$*")"
set -- "${files[@]}"
# A file that is not there would pass unchecked.
if [ $# -eq 0 ]; then
  echo "no system library or object to check"
  exit 1
fi
for f in "$@"; do
  [ -f "$f" ] || { echo "$f is missing"; exit 1; }
done
status=0
# What one system library or object takes from another is fine.
own=$(mktemp)
trap 'rm -f "$own"' EXIT
for f in "$@"; do nm --defined-only --format=just-symbols "$f" 2>/dev/null; done | sort -u >"$own"
for f in "$@"; do
  while read -r sym; do
    [ -z "$sym" ] && continue
    grep -qxF -- "$sym" "$own" && continue
    if [[ "$sym" == _Z* ]]; then
      name=$(c++filt "$sym")
      why=$(advice refused_cxx "$name")
      if [ -n "$why" ]; then
        echo "$(basename "$f"): reaches the host through $name: $why"
        status=1
      fi
    elif ! [[ "$sym" =~ $allowed_c ]]; then
      why=$(advice refused_c "$sym")
      echo "$(basename "$f"): calls the host: $sym${why:+: $why}"
      status=1
    fi
  done < <(nm -u --format=just-symbols "$f" 2>/dev/null | sort -u)
done
if [ $status -eq 0 ]; then echo "$# system libraries and objects reach the host only through the machine"; fi
exit $status
