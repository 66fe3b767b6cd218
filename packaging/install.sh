#!/bin/sh
# Installs Kestova ZEL-100 from the unpacked release archive it sits in, for the user running it
# (default) or for every user (--system, as root), and removes such an install (--uninstall).
set -eu

usage() {
    cat <<'EOF'
usage: ./install.sh [--user | --system] [--uninstall]

Installs the Kestova ZEL-100 Guitar Amp from this folder.
  --user       for you (default): the plug-in in ~/.clap, zel-live, zel-render and zel-probe in
               ~/.local/bin, the menu entry, icon, manual pages and documentation under
               ~/.local/share
  --system     for every user (run as root): the plug-in in /usr/lib/clap, where CLAP hosts
               look, the rest under /usr/local
  --uninstall  remove what an install of the same kind (--user or --system) put in place
EOF
}

mode=user
action=install
for arg in "$@"; do
    case $arg in
    --user) mode=user ;;
    --system) mode=system ;;
    --uninstall) action=uninstall ;;
    -h | --help) usage; exit 0 ;;
    *) echo "install.sh: unknown option '$arg' (see --help)" >&2; exit 2 ;;
    esac
done

if [ "$mode" = user ]; then
    if [ -z "${HOME:-}" ]; then echo "install.sh: HOME is not set" >&2; exit 2; fi
    clap=$HOME/.clap
    prefix=$HOME/.local
else
    clap=/usr/lib/clap
    prefix=/usr/local
fi
here=$(cd "$(dirname "$0")" && pwd)
app=com.zarnwick.kestova_zel100
tools="zel-live zel-render zel-probe"

# Each installed file as "source-in-this-folder destination-folder mode", one per line.
files() {
    echo "lib/clap/kestova-zel100.clap $clap 644"
    for t in $tools; do
        echo "bin/$t $prefix/bin 755"
        echo "share/man/man1/$t.1.gz $prefix/share/man/man1 644"
    done
    echo "share/applications/$app.desktop $prefix/share/applications 644"
    echo "share/icons/hicolor/scalable/apps/$app.svg $prefix/share/icons/hicolor/scalable/apps 644"
    echo "share/metainfo/$app.metainfo.xml $prefix/share/metainfo 644"
    for d in "$here"/share/doc/kestova-zel100/*; do
        echo "share/doc/kestova-zel100/${d##*/} $prefix/share/doc/kestova-zel100 644"
    done
}

if [ "$action" = uninstall ]; then
    files | while read -r src dir _; do
        rm -f "$dir/${src##*/}"
    done
    rmdir "$prefix/share/doc/kestova-zel100" 2>/dev/null || true
    echo "removed Kestova ZEL-100 from $clap and $prefix"
    exit 0
fi

files | while read -r src dir perm; do
    [ -f "$here/$src" ] || { echo "install.sh: $here/$src is missing from this folder" >&2; exit 2; }
    mkdir -p "$dir"
    # A copy beside the target renamed over it: a host or zel-live that has the module open keeps
    # its old file, and a failed copy leaves no half file.
    cp "$here/$src" "$dir/.${src##*/}.new"
    chmod "$perm" "$dir/.${src##*/}.new"
    mv -f "$dir/.${src##*/}.new" "$dir/${src##*/}"
done
# The menu starts zel-live by its full path: ~/.local/bin is not on every desktop's PATH.
sed -i "s|^Exec=zel-live|Exec=\"$prefix/bin/zel-live\"|" "$prefix/share/applications/$app.desktop"
echo "installed the plug-in into $clap and zel-live, zel-render, zel-probe into $prefix/bin"
