#!/bin/sh
# man_options_match_help.sh PROGRAM PAGE.scd
# The long options that PROGRAM --help lists and those that the OPTIONS section of its
# manual page documents must be the same set, so neither drifts from the other.
set -eu
program=$1
page=$2
from_help=$("$program" --help | sed -n 's/^  \(-[^ ,]*, \)\{0,1\}\(--[a-z0-9-]*\).*/\2/p' | sort -u)
# The terms of the OPTIONS section are its lines that start with an option; each term may
# name several ("*--online*, *--offline*", "*--status* [*--json*]").
from_page=$(sed -n '/^# OPTIONS/,/^# /p' "$page" | grep '^\*-' | grep -o '\*--[a-z0-9-]*\*' | tr -d '*' | sort -u)
[ -n "$from_help" ] || { echo "$program --help lists no long option" >&2; exit 1; }
if [ "$from_help" != "$from_page" ]; then
  echo "options of $program --help and of $page differ (< help only, > page only):" >&2
  printf '%s\n' "$from_help" >"${TMPDIR:-/tmp}/help.$$"
  printf '%s\n' "$from_page" | diff "${TMPDIR:-/tmp}/help.$$" - >&2 || true
  rm -f "${TMPDIR:-/tmp}/help.$$"
  exit 1
fi
