#!/usr/bin/env bash
# What `make install` puts under a prefix: fwload-cli, its manual page and its
# bash completion, each usable from there. Installs from an existing build.
# Prints one line per case and ends with "N passed, N failed".
# Usage: install_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

passed=0
failed=0
check() {  # name, then 0 for a pass
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "ok   $1"; else failed=$((failed + 1)); echo "FAIL $1"; fi
}

cmake --install "$build" --prefix "$prefix" >/dev/null
"$prefix/bin/fwload-cli" --version | grep -q '^fwload-cli 4.16'
check "the program runs from PREFIX/bin" $?

page="$prefix/share/man/man1/fwload-cli.1"
warnings=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -bx)
for section in SYNOPSIS COMMANDS OPTIONS 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES; do
  grep -q "^$section\$" <<<"$rendered" || warnings+=" no $section;"
done
check "the manual page renders without warnings, with every section" $(( ${#warnings} != 0 ))
# The JSON in the page as a terminal shows it: quotes, blanks and minus signs kept.
grep -qF '{"error":"about: --wait-ready is not used by about","code":2,"message":null,"reason":null,"file":null,"line":null}' <<<"$rendered"
check "the manual page's JSON example renders as JSON" $?
grep -qF 'ends with {"error": ..., "code": ...}.' <<<"$(tr -s ' \n' ' ' <<<"$rendered")"
check "the manual page's JSON error object renders as written" $?

completion="$prefix/share/bash-completion/completions/fwload-cli"
complete_words() {  # the completions of the words given, the last one being completed
  bash --norc --noprofile -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _fwload_cli
           echo "${COMPREPLY[*]}"' _ "$completion" "$@"
}
[ "$(complete_words fwload-cli h)" = "history help" ]
check "completion offers the commands" $?
[ "$(complete_words fwload-cli send f.mot --imprinter '')" = "pre post" ]
check "completion offers an option's values" $?
[ "$(complete_words fwload-cli list --sim)" = "--simulate" ]
check "completion offers a command's options" $?

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
