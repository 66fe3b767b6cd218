# Shared by the package tests: a scratch folder removed at exit, a failure reporter that lets the
# test go on (every check runs, the status tells whether any failed), and cpack into the scratch.
set -uo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d /tmp/zel-package.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
app=com.zarnwick.kestova_zel100
tools="zel-render zel-probe"
[ -x "$build/zel-live" ] && tools="zel-live $tools"  # built when JACK's development files are there
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# check DESCRIPTION COMMAND...: fails with the command's output when it fails.
check() {
    local what=$1
    shift
    local out
    out=$("$@" 2>&1) || fail "$what: $out"
}

# contains DESCRIPTION TEXT PART
contains() {
    [[ "$2" == *"$3"* ]] || fail "$1: '$3' not in: $2"
}

# cpack GENERATOR: builds the package into $tmp/out (never into the build folder).
run_cpack() {
    cpack --config "$build/CPackConfig.cmake" -G "$1" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
        { cat "$tmp/cpack.log" >&2; echo "FAIL: cpack -G $1" >&2; exit 1; }
}

# same_files DESCRIPTION ROOT EXPECTED: the regular files under ROOT are exactly EXPECTED (sorted).
same_files() {
    local got
    got=$(cd "$2" && find . -type f | sed 's|^\./||' | sort)
    [ "$got" = "$(sort <<<"$3")" ] || fail "$1: files differ from the expected list:
$(diff <(sort <<<"$3") <(echo "$got"))"
}

# The tool and module files every install holds, relative to its prefix (module in lib/clap).
installed_files() {
    echo "lib/clap/kestova-zel100.clap"
    for t in $tools; do
        echo "bin/$t"
        echo "share/man/man1/$t.1.gz"
    done
    echo "share/applications/$app.desktop"
    echo "share/icons/hicolor/scalable/apps/$app.svg"
    echo "share/metainfo/$app.metainfo.xml"
    for d in README.md factory-presets.txt copyright changelog.gz; do
        echo "share/doc/kestova-zel100/$d"
    done
}

finish() {
    [ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
    echo "all checks passed"
}
