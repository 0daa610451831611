#!/usr/bin/env bash
# Reads the output of `bench_window --million FOLDER --stall-stacks` (stderr
# included) and prints each stack the window's thread had during a stall over
# 100 ms with function names: the frames from velmora's own code and Qt's, the
# signal handler's own frames left out. Identical stacks in a row are printed
# once with how many samples they took (one sample is about 50 ms).
#   scripts/bench/stall-stacks.sh LOG [FRAMES]
# FRAMES (default 12) is how many frames of each stack are shown.
set -euo pipefail
log=${1:?usage: stall-stacks.sh LOG [FRAMES]}
frames=${2:-12}
command -v addr2line >/dev/null || { echo "stall-stacks.sh: addr2line (binutils) is needed" >&2; exit 2; }

declare -A names=()
# The function at `offset` in `module`: its symbol when the line names one,
# else what addr2line finds in the module's debug information.
name_of() {
  local module=$1 symbol=$2 offset=$3 key="$1|$2|$3"
  if [[ -z ${names[$key]+x} ]]; then
    if [[ -n $symbol ]]; then
      names[$key]=$(c++filt -- "$symbol")
    elif [[ -r $module ]]; then
      # A return address: the call is the instruction before it. The function
      # that holds it, after the innermost one inlined there.
      local found
      mapfile -t found < <(addr2line -f -C -i -e "$module" "$(printf '0x%x' $((offset - 1)))" 2>/dev/null |
        sed -n '1~2p')
      if ((${#found[@]} > 1)); then
        names[$key]="${found[-1]} (in it: ${found[0]})"
      else
        names[$key]=${found[0]:-??}
      fi
    else
      names[$key]="?? ($module)"
    fi
  fi
  printf '%s' "${names[$key]}"
}

flush() {
  ((${#stack[@]})) || return 0
  local text
  text=$(printf '    %s\n' "${stack[@]:0:frames}")
  if [[ $text == "$previous" ]]; then
    ((++repeats))
  else
    [[ -n $previous ]] && printf '  %d sample(s):\n%s\n' "$repeats" "$previous"
    previous=$text
    repeats=1
  fi
  stack=()
}

stack=() previous="" repeats=0 inside=0
while IFS= read -r line; do
  if [[ $line == "--- the window's thread during a stall ---" ]]; then
    flush
    inside=1
    skip=2 # backtrace() in the handler, and the handler
    continue
  fi
  ((inside)) || continue
  if [[ $line =~ ^(.*)\(([^+\)]*)\+(0x[0-9a-f]+)\)\ ?\[0x[0-9a-f]+\]$ ]]; then
    if ((skip > 0)); then
      skip=$((skip - 1))
      continue
    fi
    module=${BASH_REMATCH[1]} symbol=${BASH_REMATCH[2]} offset=${BASH_REMATCH[3]}
    [[ $module == *libc.so* && -z $symbol ]] && continue # the signal's own frame
    stack+=("$(name_of "$module" "$symbol" "$offset")")
  else
    flush
    inside=0
  fi
done <"$log"
flush
[[ -n $previous ]] && printf '  %d sample(s):\n%s\n' "$repeats" "$previous"
exit 0
