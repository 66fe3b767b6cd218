#!/bin/bash
# The Debian package as `make package` builds it, unpacked into a scratch root with dpkg -x (never
# installed onto this machine): its control fields, exactly its files, the menu entry and
# metainfo through their validators, the tools run from there, and zel-live finding the module
# under the prefix it is installed in.  usage: deb_test.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/common.sh"
src=$2

run_cpack DEB
deb=$tmp/out/kestova-zel100_1.9_amd64.deb
[ -f "$deb" ] || { echo "FAIL: no $deb; cpack made: $(ls "$tmp/out")" >&2; exit 1; }

# Control fields: name, version, section; Depends as dpkg-shlibdeps computed it.
field() { dpkg-deb -f "$deb" "$1"; }
for fv in Package=kestova-zel100 Version=1.9 Architecture=amd64 Section=sound Priority=optional; do
    [ "$(field "${fv%%=*}")" = "${fv#*=}" ] || fail "control field ${fv%%=*} is '$(field "${fv%%=*}")', not '${fv#*=}'"
done
depends=$(field Depends)
libs="libc6 (>= libcairo2 libx11-6 libsndfile1 libstdc++6"
[[ $tools == *zel-live* ]] && libs="$libs libjack"
for lib in $libs; do contains "Depends" "$depends" "$lib"; done
[ "$(field Description | wc -l)" -ge 5 ] || fail "Description has no long text: $(field Description)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"

# Exactly the expected files, with their modes; every ELF file stripped.
root=$tmp/root
dpkg -x "$deb" "$root"
same_files "package files" "$root" "$(installed_files | sed 's|^|usr/|')"
[ "$(stat -c %a "$root/usr/lib/clap/kestova-zel100.clap")" = 644 ] || fail "module mode is not 644"
for t in $tools; do
    [ "$(stat -c %a "$root/usr/bin/$t")" = 755 ] || fail "$t mode is not 755"
    contains "$t is an ELF file" "$(file -b "$root/usr/bin/$t")" ", stripped"
    # The manual page is the tool's --help: its name line and every option the help names.
    page=$(zcat "$root/usr/share/man/man1/$t.1.gz")
    contains "$t.1 title" "$page" ".TH ${t^^} \"1\""
    for opt in $("$root/usr/bin/$t" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        contains "$t.1 documents $opt" "$page" "${opt//-/\\-}"
    done
done
contains "module is an ELF file" "$(file -b "$root/usr/lib/clap/kestova-zel100.clap")" ", stripped"

# The menu entry and the metainfo as validated by freedesktop's and AppStream's tools.
check "desktop-file-validate" desktop-file-validate "$root/usr/share/applications/$app.desktop"
out=$(appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$app.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $out"
[[ $out == *"Validation was successful."* ]] || fail "appstreamcli validate has remarks: $out"

# The tools run from the scratch root against the module there.
info=$("$root/usr/bin/zel-render" --info "$root/usr/lib/clap/kestova-zel100.clap" 2>&1) || fail "zel-render --info: $info"
contains "zel-render --info" "$info" "Kestova ZEL-100 Guitar Amp"
contains "zel-render --info" "$info" "1.9"
contains "factory-presets.txt" "$(cat "$root/usr/share/doc/kestova-zel100/factory-presets.txt")" "Classic Overdrive"

# zel-live in <prefix>/bin loads <prefix>/lib/clap/kestova-zel100.clap with no module in ~/.clap.
# An unknown parameter stops it after loading the module, before JACK, naming the module it loaded.
if [[ $tools == *zel-live* ]]; then
    mkdir -p "$tmp/home"
    err=$(HOME=$tmp/home "$root/usr/bin/zel-live" --no-gui --param Wobble=3 2>&1)
    contains "zel-live loads the module under its prefix" "$err" "list-params $root/usr/lib/clap/kestova-zel100.clap"
fi

# The README states the oldest glibc the module runs with: the newest symbol version it uses.
glibc=$(objdump -T "$root/usr/lib/clap/kestova-zel100.clap" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
grep -q "glibc $glibc or newer" "$src/README.md" || fail "README does not say 'glibc $glibc or newer'"

finish
