#!/usr/bin/env bash
# Usage: manpage_test.sh COMMONAPI MANUAL_PAGE [EMULATOR...]
# Renders the manual page as man does, with its warnings on: any warning fails.
# The page must describe every command that `commonapi --help` lists, and have
# its OPTIONS, COMMANDS, EXIT STATUS and EXAMPLES sections.
set -euo pipefail
commonapi=$1 manual=$2
emulator=("${@:3}")   # runs the tool of a cross build
status=0

warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$manual" 2>&1 >/dev/null)
if [[ -n $warnings ]]; then
    echo "manpage_test: rendering $manual warns:"$'\n'"$warnings" >&2
    status=1
fi

# Wide enough that no heading or tag is broken across lines.
page=$(LC_ALL=C.UTF-8 MANWIDTH=250 man -E ascii -l "$manual" 2>/dev/null | col -b)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS 'EXIT STATUS' EXAMPLES; do
    grep -qx "$section" <<<"$page" || { echo "manpage_test: no section $section" >&2; status=1; }
done

# "  ini get FILE ..." in the help: the command is its leading lower-case words.
commands=$("${emulator[@]}" "$commonapi" --help | sed -n 's/^  \([a-z][a-z0-9-]*\( [a-z][a-z0-9-]*\)\{0,1\}\)\( .*\)\{0,1\}$/\1/p')
[[ -n $commands ]] || { echo "manpage_test: commonapi --help lists no command" >&2; exit 1; }
while IFS= read -r command; do
    if ! grep -qE "^ +${command}( |$)" <<<"$page"; then
        echo "manpage_test: the manual page does not describe '$command'" >&2
        status=1
    fi
done <<<"$commands"
[[ $status -ne 0 ]] || echo "manpage_test: renders cleanly and describes every command"
exit "$status"
