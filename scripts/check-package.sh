#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree (default build/ci) with CPack and
# checks it as an operator's machine would meet it: its maintainer scripts are quiet where no udev
# runs; lintian finds no error; apt would install it (simulated, so the machine is left alone); it holds the files of packaging/package-files.txt, a
# manual page for every program and nothing of the build tree; its documents link only to files
# and headings it holds; the menu entry and the metainfo validate; unpacked into a scratch root,
# every library its programs need resolves, and the panel, started as the menu entry starts it,
# opens the packaged simulated module's port and shows its pictures without an error box. Then `cmake --install` into a scratch
# prefix must write exactly the same files, all inside that prefix.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build/ci}")
source_dir=$PWD
scratch=$(mktemp -d)
simulator_pid=""
cleanup() {
  if [[ -n $simulator_pid ]] && kill -0 "$simulator_pid" 2>/dev/null; then
    kill -TERM "$simulator_pid" 2>/dev/null || true
    wait "$simulator_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "check-package: $*" >&2
  exit 1
}

echo "Building the Debian package"
rm -f "$build"/package/kelvra-panel_*.deb
(cd "$build" && cpack -G DEB >"$scratch/cpack.log") || {
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
}
debs=("$build"/package/kelvra-panel_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one kelvra-panel_*.deb in $build/package"
deb=${debs[0]}
echo "Package: $deb"
dpkg-deb --info "$deb"

project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ $(dpkg-deb --field "$deb" Version) == "$project_version" ]] ||
  fail "the package's version is not the project's ($project_version)"
depends=$(dpkg-deb --field "$deb" Depends)
for needed in fonts-liberation libqt6widgets6 libc6; do
  [[ $depends == *"$needed"* ]] || fail "the package does not depend on $needed: $depends"
done
dpkg-deb --info "$deb" postinst | grep -q 'udevadm control --reload' ||
  fail "the package's postinst does not reload the udev rules"

echo "Running the package's maintainer scripts with and without udev"
dpkg-deb --control "$deb" "$scratch/control"
status=0
tests/packaging/maintainer_scripts_test.sh "$scratch/control" || status=$?
((status == 0 || status == 77)) || fail "the maintainer scripts misbehave (above)"

echo "Running lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports an error"

echo "Checking that apt would install it"
apt-get install --simulate -q "$deb" >"$scratch/apt.log" 2>&1 || {
  cat "$scratch/apt.log" >&2
  fail "apt cannot install the package"
}
grep -q '^Conf kelvra-panel ' "$scratch/apt.log" || fail "apt would not configure the package"

echo "Checking the package's contents"
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./||; s|/$||' | grep -v '^$' | sort >"$scratch/contents"
missing=0
while read -r path; do
  [[ -z $path || $path == \#* ]] && continue
  if ! grep -qxF "$path" "$scratch/contents"; then
    echo "missing from the package: $path" >&2
    missing=1
  fi
done <packaging/package-files.txt
((missing == 0)) || fail "files are missing from the package"
if grep -v '^usr\(/\|$\)' "$scratch/contents"; then
  fail "the package holds files outside /usr (above)"
fi
for root_dir in "$source_dir" "$build"; do
  if grep -F "${root_dir#/}" "$scratch/contents"; then fail "the package holds the build tree (above)"; fi
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for program in "$root"/usr/bin/* "$root"/usr/sbin/*; do
  name=$(basename "$program")
  section=1
  [[ $program == */sbin/* ]] && section=8
  page=$root/usr/share/man/man$section/$name.$section.gz
  [[ -f $page ]] || fail "no manual page for $name"
  if LC_ALL=C.UTF-8 MANROFFSEQ='' man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null | grep .; then
    fail "the manual page of $name has faults (above)"
  fi
done

echo "Verifying the systemd unit"
# An instance of the template, running the unpacked program; the manual pages are not installed
# on this machine, so their look-up is left out.
mkdir "$scratch/units"
sed "s|/usr/sbin/kelvrad|$root/usr/sbin/kelvrad|" "$root/usr/lib/systemd/system/kelvrad@.service" \
  >"$scratch/units/kelvrad@COM6.service"
systemd-analyze verify --man=no "$scratch/units/kelvrad@COM6.service" ||
  fail "systemd-analyze finds faults in kelvrad@.service (above)"
grep -qxF 'Type=notify' "$scratch/units/kelvrad@COM6.service" || fail "kelvrad@.service is not Type=notify"
if grep -rlF -e "$source_dir" -e "$build" "$root"; then
  fail "packaged files name the build tree (above)"
fi

echo "Checking that the installed documents link only to what is installed"
# The documents are installed compressed, as Debian wants them; none is left uncompressed.
if find "$root/usr/share/doc" -name '*.md' | grep .; then
  fail "documents installed uncompressed (above)"
fi
# A heading's anchor as the usual Markdown renderers make it: lower case, punctuation dropped,
# blanks as hyphens.
anchors_of() {
  gzip -dc "$1" | grep -E '^#{1,6} ' | sed -E 's/^#+ +//' | LC_ALL=C tr 'A-Z' 'a-z' |
    LC_ALL=C sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}
documents=0
while IFS= read -r doc; do
  documents=$((documents + 1))
  while IFS= read -r link; do
    [[ $link == *://* || $link == mailto:* ]] && continue
    file=${link%%#*}
    target=$doc
    [[ -n $file ]] && target=$(dirname "$doc")/$file
    [[ -e $target ]] || fail "${doc#"$root"} links to $link, which the package does not hold"
    if [[ $link == *#* && $target == *.md.gz ]] && ! anchors_of "$target" | grep -qxF "${link#*#}"; then
      fail "${doc#"$root"} links to $link, a heading that is not there"
    fi
  done < <(gzip -dc "$doc" | grep -oE '\]\([^) ]+\)' | sed -E 's/^\]\(//; s/\)$//')
done < <(find "$root/usr/share/doc" -name '*.md.gz')
((documents > 1)) || fail "the package holds no compressed README and guides"
[[ $(gzip -dc "$root/usr/share/doc/kelvra-panel/README.md.gz" | head -n 1) == "# "* ]] ||
  fail "the installed README.md.gz is no Markdown document"

echo "Validating the menu entry and the metainfo"
entry=$root/usr/share/applications/kelvra-panel.desktop
desktop-file-validate "$entry"
appstreamcli validate --no-net --explain "$root"/usr/share/metainfo/*.metainfo.xml

for icon in "$root"/usr/share/icons/hicolor/*/apps/kelvra-panel.png; do
  size=$(basename "$(dirname "$(dirname "$icon")")")
  file -b "$icon" | grep -q "PNG image data, ${size/x/ x }," || fail "$icon is not a $size PNG picture"
done

echo "Checking that every library resolves"
for program in "$root"/usr/bin/* "$root"/usr/sbin/*; do
  ldd "$program" >"$scratch/ldd" || fail "ldd fails on $program"
  if grep 'not found' "$scratch/ldd"; then fail "$(basename "$program") needs libraries that are missing"; fi
  if readelf -d "$program" | grep -E 'RPATH|RUNPATH'; then fail "$(basename "$program") keeps a library path"; fi
done

# Every program carries Debian's hardening, as hardening-check sees it, and no .comment section.
# Control-flow integrity is marked on a program only when every object linked into it is marked,
# and the C library's start files of some systems (Debian 12) are not: there no program can be
# marked, and it is enough that ours was compiled for it (its functions open with endbr64).
echo "Checking that every program is hardened"
printf 'int main() { return 0; }\n' >"$scratch/probe.cpp"
cet_marking_possible=0
if c++ -fcf-protection "$scratch/probe.cpp" -o "$scratch/probe" &&
  readelf --notes "$scratch/probe" | grep -q 'x86 feature: IBT, SHSTK'; then
  cet_marking_possible=1
fi
for program in "$root"/usr/bin/*; do
  # Its own status counts only some of the features; every "no" counts here.
  hardening-check "$program" >"$scratch/hardening" || true
  cat "$scratch/hardening"
  # Counted, not just looked for: a reader that stops early would fail the pipe.
  if ((cet_marking_possible == 0)) && (($(objdump --disassemble "$program" | grep -c endbr64) > 0)); then
    sed -i '/Control flow integrity: no/d' "$scratch/hardening"
  fi
  # A program none of whose C library calls has a size known at build time gets no fortified call
  # however it was built (the tool's own documented false alarm); the flags are the whole build's,
  # so another program of the package with fortified calls shows that they were applied.
  if grep -q 'Fortify Source functions: no, only unprotected functions found' "$scratch/hardening" &&
    (($(for other in "$root"/usr/bin/*; do hardening-check "$other" || true; done |
      grep -c 'Fortify Source functions: yes') > 0)); then
    sed -i '/Fortify Source functions: no, only unprotected/d' "$scratch/hardening"
  fi
  if grep -E ': +no\b' "$scratch/hardening" >/dev/null; then
    fail "$(basename "$program") lacks a hardening feature (above)"
  fi
  if readelf --section-headers --wide "$program" | grep -qF ' .comment '; then
    fail "$(basename "$program") keeps its .comment section"
  fi
done

# The description, the metainfo, the changelog and the panel's manual page name every program; the
# changelog's entry is the version's, dated as the metainfo's release.
echo "Checking that the package says what it holds"
description=$(dpkg-deb --field "$deb" Description)
changelog=$(gzip -dc "$root/usr/share/doc/kelvra-panel/changelog.gz")
metainfo=$root/usr/share/metainfo/org.kelvra.panel.metainfo.xml
panel_page=$(gzip -dc "$root/usr/share/man/man1/kelvra-panel.1.gz")
for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  [[ $description == *"$name"* ]] || fail "the package's description does not name $name"
  grep -qF "<binary>$name</binary>" "$metainfo" || fail "the metainfo does not provide $name"
  [[ $changelog == *"$name"* ]] || fail "the changelog does not name $name"
  [[ $name == kelvra-panel || $panel_page == *"${name//-/\\-}"* ]] ||
    fail "kelvra-panel(1) does not name $name"
done
[[ $(dpkg-deb --field "$deb" Suggests) == *jq* ]] || fail "the package does not suggest jq"
release_date=$(sed -n 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' "$metainfo")
[[ $(head -n 1 <<<"$changelog") == "kelvra-panel ($project_version) unstable; urgency=medium" ]] ||
  fail "the changelog's entry is not the version's: $(head -n 1 <<<"$changelog")"
[[ $(grep -m 1 '^ -- ' <<<"$changelog") == *"  $(LC_ALL=C date --utc --rfc-email --date "$release_date")" ]] ||
  fail "the changelog's entry is not dated $release_date, the metainfo's release date"

echo "Starting the packaged panel as its menu entry does, against the packaged simulated module"
working_dir=$(sed -n 's/^Path=//p' "$entry")
command=$(sed -n 's/^Exec=//p' "$entry")
[[ $working_dir == /usr/share/kelvra-panel ]] || fail "the menu entry starts in '$working_dir'"
[[ $command == kelvra-panel ]] || fail "the menu entry runs '$command'"
grep -qxF 'Name=Kelvra' "$entry" || fail "the menu entry is not named Kelvra"

link=$scratch/module
"$root/usr/bin/kelvra-module-sim" --link "$link" >/dev/null </dev/null &
simulator_pid=$!
for _ in {1..50}; do
  [[ -L $link ]] && break
  sleep 0.1
done
[[ -L $link ]] || fail "the packaged simulated module made no link"

# The probe (a Qt plugin of the build) types the port, clicks "Abrir porta COM", lets the replies
# show every picture, then lists the windows that show: a missing picture would show an error box.
run_panel() {
  (cd "$1" && env PATH="$root/usr/bin:$PATH" QT_QPA_PLATFORM=offscreen \
    QT_PLUGIN_PATH="$build/packaging/window_probe" QT_QPA_GENERIC_PLUGINS=kelvrawindowprobe \
    KELVRA_PROBE_PORT="$link" timeout 30 "$command")
}
status=0
run_panel "$root$working_dir" >"$scratch/probe" 2>&1 || status=$?
cat "$scratch/probe"
((status == 0)) || fail "the packaged panel did not show its window alone (status $status)"
grep -q '^window .*Kelvra' "$scratch/probe" || fail "the panel's window did not show"
grep -qxF 'Label15 "14"' "$scratch/probe" || fail "the panel got no reply from the simulated module"

# The same start from a folder without the pictures must show the error box, or the check above
# proves nothing.
mkdir "$scratch/empty"
status=0
run_panel "$scratch/empty" >"$scratch/probe" 2>&1 || status=$?
if ((status != 1)) || ! grep -q '^message box:' "$scratch/probe"; then
  fail "without pictures the probe saw no error box (status $status): $(cat "$scratch/probe")"
fi

echo "Installing with cmake --install into a scratch prefix"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
outside=$(grep -v "^$prefix/" "$build/install_manifest.txt" || true)
[[ -z $outside ]] || fail "cmake --install wrote outside the prefix: $outside"
sed "s|^$prefix/||" "$build/install_manifest.txt" | sort >"$scratch/installed"
(cd "$root/usr" && find . -type f -o -type l) | sed 's|^\./||' | sort >"$scratch/packaged"
diff -u "$scratch/packaged" "$scratch/installed" || fail "cmake --install and the package differ (above)"
grep -qxF "Path=$prefix/share/kelvra-panel" "$prefix/share/applications/kelvra-panel.desktop" ||
  fail "the installed menu entry does not start in $prefix/share/kelvra-panel"

echo "The package and the install tree are good"
