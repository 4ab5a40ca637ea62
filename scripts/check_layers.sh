#!/usr/bin/env bash
# Holds the code to the table "What includes what" in docs/architecture.md.
# Every #include "..." of a floor's files must name a header of the floor
# itself or of a floor its row lists; a floor whose row says no Qt includes no
# Qt header. A bare header name is looked for in the including file's folder,
# then as a path from the top, then by name in every floor, tests/, bench/ and
# fuzz/ (a name held by two floors is an error: the include paths decide which
# one it means). Names found nowhere (generated headers) are left alone.
# Prints file:line for each include that breaks the table; exits 1 if any does.
# Usage: scripts/check_layers.sh [TOP] (default: the folder above this script)
set -euo pipefail
top="${1:-$(dirname "$0")/..}"
cd "$top"
doc=docs/architecture.md
[[ -f "$doc" ]] || { echo "check_layers: $doc is missing" >&2; exit 1; }

declare -A may  # floor -> " floor floor ... " it may include, its own among them
declare -A noqt # floor -> 1 when it uses no Qt
floors=()
while IFS='|' read -r _ floorCell qtCell mayCell _; do
  floor="$(grep -oE '[a-z]+/' <<<"$floorCell" | head -1)"
  floor="${floor%/}"
  [[ -n "$floor" ]] || continue
  floors+=("$floor")
  list=" $floor "
  for other in $(grep -oE '`[a-z]+/`' <<<"$mayCell" | tr -d '`/'); do
    list+="$other "
  done
  may[$floor]="$list"
  [[ "$(tr -d ' ' <<<"$qtCell")" == no ]] && noqt[$floor]=1
done < <(awk '/^## What includes what/ { on = 1; next } /^## / { on = 0 }
              on && /^\| *`[a-z]+\/` *\|/' "$doc")
if ((${#floors[@]} == 0)); then
  echo "check_layers: no floors found under \"## What includes what\" in $doc" >&2
  exit 1
fi

# Where each header name lives.
declare -A home
for dir in "${floors[@]}" tests bench fuzz; do
  [[ -d "$dir" ]] || continue
  while IFS= read -r -d '' header; do
    name="${header##*/}"
    if [[ -n "${home[$name]:-}" && "${home[$name]}" != "$dir" ]]; then
      home[$name]="${home[$name]} $dir"
    else
      home[$name]="$dir"
    fi
  done < <(find "$dir" \( -name '*.h' -o -name '*.hpp' \) -print0)
done

bad=0
for floor in "${floors[@]}"; do
  [[ -d "$floor" ]] || continue
  while IFS= read -r hit; do
    file="${hit%%:*}"
    rest="${hit#*:}"
    line="${rest%%:*}"
    text="${rest#*:}"
    if [[ "$text" =~ \#[[:space:]]*include[[:space:]]*\<([^>]+)\> ]]; then
      header="${BASH_REMATCH[1]}"
      if [[ -n "${noqt[$floor]:-}" && "$header" =~ ^(Q|qcustomplot) ]]; then
        echo "$file:$line: includes <$header>, but $floor/ uses no Qt ($doc)"
        bad=1
      fi
      continue
    fi
    [[ "$text" =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    header="${BASH_REMATCH[1]}"
    if [[ -f "$(dirname "$file")/$header" ]]; then
      continue
    elif [[ "$header" == */* && -f "$header" ]]; then
      target="${header%%/*}"
    else
      target="${home[${header##*/}]:-}"
    fi
    [[ -n "$target" ]] || continue
    if [[ "$target" == *" "* ]]; then
      echo "$file:$line: \"$header\" names headers in several folders ($target)"
      bad=1
    elif [[ "${may[$floor]}" != *" $target "* ]]; then
      echo "$file:$line: includes \"$header\" from $target/, which $floor/ may not include ($doc)"
      bad=1
    fi
  done < <(find "$floor" \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) -print0 |
    xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' || true)
done
if ((bad)); then
  echo "check_layers: includes that break the table \"What includes what\" in $doc" >&2
  exit 1
fi
echo "check_layers: the includes of ${floors[*]} keep to $doc"
