#!/usr/bin/env bash
# completion_test.sh COMPLETION TOOL SCRATCH
# The bash completion, called as bash calls it: options come from the tool's
# --help, values from its choices, documents are .daub and .daubtxt files
# (any file when there is none), and after -o any file.
set -uo pipefail  # no -e: the completion, like bash, lets commands fail
completion=$1 tool=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch/docs/sub" "$scratch/plain"
touch "$scratch/docs/a.daub" "$scratch/docs/b.daubtxt" "$scratch/docs/notes.txt" "$scratch/plain/x.bin"
# shellcheck source=/dev/null
source "$completion"

failed=0
# expect "WORDS..." "EXPECTED" : completes the last word of WORDS; EXPECTED is
# the sorted candidates, space-separated.
expect() {
  local words=$1 want=$2
  read -ra COMP_WORDS <<<"$words"
  [[ $words == *' ' ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$tool
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _daubly_render
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  got=${got% }
  if [[ $got != "$want" ]]; then
    echo "FAIL: '$words' completes to '$got', expected '$want'"
    failed=1
  fi
}

cd "$scratch"
expect "daubly-render --dep" "--depth"
expect "daubly-render --depth " "16 32 8"
expect "daubly-render --format p" "pam png"
expect "daubly-render --background whi" "white"
expect "daubly-render -q docs/" "docs/a.daub docs/b.daubtxt docs/sub"
expect "daubly-render -- docs/" "docs/a.daub docs/b.daubtxt docs/sub"
expect "daubly-render plain/" "plain/x.bin"
expect "daubly-render docs/a.daub -o docs/n" "docs/notes.txt"
expect "daubly-render --files-from docs/n" "docs/notes.txt"
expect "daubly-render --rows " ""

# Every option --help lists completes after "-".
read -ra COMP_WORDS <<<"daubly-render -"
COMP_WORDS[0]=$tool
COMP_CWORD=1
_daubly_render
# Looked up in the shell: a pipe into grep -q would end the writer early by
# SIGPIPE once grep has its match, and pipefail would call that a miss.
declare -A offered=()
for candidate in "${COMPREPLY[@]}"; do offered[$candidate]=1; done
listed=0
for option in $("$tool" --help | grep -oE '^\s+-[^ ]+' | tr ',' '\n' | grep -E '^\s*-' | tr -d ' '); do
  listed=$((listed + 1))
  [[ -v offered[$option] ]] || { echo "FAIL: $option does not complete"; failed=1; }
done
((listed > 0)) || { echo "FAIL: $tool --help lists no options"; failed=1; }
((failed == 0)) && echo "ok: completion of options, values and files"
exit "$failed"
