#!/bin/bash
# The release archive as `make package` builds it: its name and contents, then its install.sh for
# a user whose HOME is a scratch folder (the files in place, the menu entry valid and starting the
# installed zel-live, the tools working, zel-live finding the module in ~/.clap), then
# install.sh --uninstall (nothing left).  usage: archive_test.sh BUILD_DIR
source "$(dirname "$0")/common.sh"

run_cpack TGZ
name=kestova-zel100-1.9-linux-x86_64
[ -f "$tmp/out/$name.tar.gz" ] || { echo "FAIL: no $name.tar.gz; cpack made: $(ls "$tmp/out")" >&2; exit 1; }
tar -xzf "$tmp/out/$name.tar.gz" -C "$tmp"
dir=$tmp/$name
same_files "archive contents" "$dir" "$(installed_files; echo install.sh; echo README.md)"
[ -x "$dir/install.sh" ] || fail "install.sh is not executable"

home=$tmp/home
mkdir -p "$home"
check "install.sh" env HOME="$home" "$dir/install.sh"
check "install.sh again, over the first install" env HOME="$home" "$dir/install.sh"
# Where a user's programs look: the module in ~/.clap, the rest under ~/.local.
want=$(installed_files | sed 's|^lib/clap/|.clap/|; s|^bin/|.local/bin/|; s|^share/|.local/share/|')
same_files "user install" "$home" "$want"
for t in $tools; do cmp -s "$dir/bin/$t" "$home/.local/bin/$t" || fail "$t differs from the archive's"; done
[ -x "$home/.local/bin/zel-render" ] || fail "zel-render is not executable"

desktop=$home/.local/share/applications/$app.desktop
check "desktop-file-validate" desktop-file-validate "$desktop"
contains "menu entry starts the installed zel-live" "$(cat "$desktop")" "Exec=\"$home/.local/bin/zel-live\""
info=$(HOME=$home "$home/.local/bin/zel-render" --info "$home/.clap/kestova-zel100.clap" 2>&1) || fail "zel-render --info: $info"
contains "zel-render --info" "$info" "Kestova ZEL-100 Guitar Amp"
if [[ $tools == *zel-live* ]]; then  # ~/.local/bin/../lib/clap holds nothing: the module in ~/.clap
    err=$(HOME=$home "$home/.local/bin/zel-live" --no-gui --param Wobble=3 2>&1)
    contains "zel-live loads ~/.clap's module" "$err" "list-params $home/.clap/kestova-zel100.clap"
fi

check "install.sh --uninstall" env HOME="$home" "$dir/install.sh" --uninstall
left=$(cd "$home" && find . -type f)
[ -z "$left" ] || fail "left after --uninstall: $left"
out=$(HOME=$home "$dir/install.sh" --frobnicate 2>&1)
[ $? = 2 ] || fail "an unknown option does not give status 2"
contains "unknown option" "$out" "unknown option '--frobnicate'"

finish
