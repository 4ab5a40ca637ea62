#!/bin/sh
# Installs the build into a folder of its own and checks what lands where:
# both programs in the binary folder, the converter out of the search path in
# libexec/quorvat, the desktop entry, icons, metainfo and manual pages, and
# nothing else; then runs the installed programs from there.
set -eu
cmake=$1 build=$2 sample=$3 id=$4 version=$5 bindir=$6 libexecdir=$7 datadir=$8 mandir=$9
archive=${10:-OFF}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() {
  echo "check_install: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$root" >/dev/null

expected=$(sed "/^$/d" <<EOF2 | sort
$bindir/quorvat
$bindir/quorvat-decode
$libexecdir/quorvat/nconvert
$datadir/applications/$id.desktop
$datadir/metainfo/$id.metainfo.xml
$datadir/icons/hicolor/scalable/apps/$id.svg
$datadir/icons/hicolor/48x48/apps/$id.png
$datadir/icons/hicolor/256x256/apps/$id.png
$mandir/man1/quorvat.1
$mandir/man1/quorvat-decode.1
$( [ "$archive" = ON ] && printf '%s\n%s' "$bindir/quorvat-archive" "$mandir/man1/quorvat-archive.1")
EOF2
)
installed=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "installed files differ:
$(printf '%s\n' "$expected" >"$root/.expected"; printf '%s\n' "$installed" | diff "$root/.expected" - || true)"
for program in "$bindir/quorvat" "$bindir/quorvat-decode" "$libexecdir/quorvat/nconvert"; do
  [ -x "$root/$program" ] || fail "$program is not executable"
done

# The desktop entry starts the installed window program.
exec_line=$(sed -n 's/^Exec=//p' "$root/$datadir/applications/$id.desktop")
[ "$exec_line" = "quorvat %f" ] || fail "unexpected Exec line: $exec_line"

# The installed programs run from there, without a display for --version.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/$bindir/quorvat" --version)
[ "$out" = "quorvat $version" ] || fail "quorvat --version said: $out"
out=$("$root/$bindir/quorvat-decode" --version)
[ "$out" = "quorvat-decode $version" ] || fail "quorvat-decode --version said: $out"
if [ "$archive" = ON ]; then
  out=$("$root/$bindir/quorvat-archive" --version)
  [ "$out" = "quorvat-archive $version" ] || fail "quorvat-archive --version said: $out"
  XDG_DATA_HOME="$root/data" "$root/$bindir/quorvat-archive" import "$sample" 2>/dev/null ||
    fail "the installed quorvat-archive could not import $sample"
  [ -f "$root/data/Quorvat/mission.sqlite" ] || fail "no archive in \$XDG_DATA_HOME/Quorvat"
  rm -rf "$root/data"
fi
rows=$("$root/$bindir/quorvat-decode" "$sample" | wc -l)
[ "$rows" -gt 1 ] || fail "the installed quorvat-decode wrote no rows for $sample"
echo "installed and ran from $root: $(printf '%s\n' "$installed" | wc -l) files, $((rows - 1)) rows decoded"
