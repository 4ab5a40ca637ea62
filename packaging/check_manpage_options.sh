#!/bin/sh
# Fails when a long option that PROGRAM --help names is missing from its
# manual page, so that the page keeps up with the program.
# Usage: check_manpage_options.sh PROGRAM PAGE
set -eu
program=$1 page=$2
options=$(QT_QPA_PLATFORM=offscreen "$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
text=$(sed 's/\\-/-/g' "$page")
missing=
for option in $options; do
  printf '%s\n' "$text" | grep -q -F -e "$option" || missing="$missing $option"
done
if [ -n "$missing" ]; then
  echo "$page does not name:$missing"
  exit 1
fi
