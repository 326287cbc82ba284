#!/usr/bin/env bash
# Cross-builds the Windows (x64) libraries the card tool links, Qt 6 and OpenSSL 3, from
# Debian's own source packages of the versions the Linux build uses, into a cache folder
# outside the work tree. A second run finds the cache and returns at once.
#
# usage: scripts/windows-deps.sh [--where]
#   --where   print the cache folder for this machine's versions and exit (builds nothing)
#
# VAULTIX_WINDEPS   the cache root (default: ~/.cache/vaultix-windows-deps)
set -euo pipefail

case "${1:-}" in
    "" | --where) ;;
    -h | --help)
        sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "windows-deps: unknown argument $1 (try --help)" >&2
        exit 2
        ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
triple=x86_64-w64-mingw32

# Qt's cross build runs the host's moc, rcc and uic, so its source is the release installed on
# the host. OpenSSL is the newest 3.x source the mirrors serve (the tool's Linux build links the
# host's 3.x; the ABI is the same across 3.0 releases).
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
gcc_version=$($triple-g++-posix -dumpfullversion 2>/dev/null || true)
if [ -z "$qt_version" ] || [ -z "$gcc_version" ]; then
    echo "windows-deps: needs qt6-base-dev and the mingw-w64 posix compilers" \
        "(scripts/install-deps.sh windows-deps)" >&2
    exit 1
fi
root=${VAULTIX_WINDEPS:-$HOME/.cache/vaultix-windows-deps}
# Raised whenever the build below changes, so that an older cache is not taken for it.
recipe=3
folder_name() {
    local n="qt6-base_${qt_version}-openssl_$1-mingw${gcc_version}-x64-r$recipe"
    echo "${n//[:+~]/_}"
}

# The newest complete build for this Qt and compiler, whatever OpenSSL 3 release it took.
cached_prefix() {
    local stamp newest=""
    for stamp in "$root"/$(folder_name '*')/complete; do
        [ -f "$stamp" ] && newest=$(printf '%s\n%s\n' "$newest" "$(dirname "$stamp")" | sort -V | tail -n1)
    done
    [ -n "$newest" ] && echo "$newest"
}

if prefix=$(cached_prefix); then
    [ "${1:-}" = --where ] && echo "$prefix" || echo "windows-deps: cached in $prefix"
    exit 0
fi
if [ "${1:-}" = --where ]; then
    echo "windows-deps: not built yet (run scripts/windows-deps.sh)" >&2
    exit 1
fi

# One build at a time (the test command runs this in the background, and a second command may
# want the cache meanwhile): a later run waits, then finds the cache the first one made.
mkdir -p "$root"
exec {build_lock}>"$root/build.lock"
if ! flock -n "$build_lock"; then
    echo "windows-deps: another build into $root is running; waiting for it"
    flock "$build_lock"
    if prefix=$(cached_prefix); then
        echo "windows-deps: cached in $prefix"
        exit 0
    fi
fi

started=$(date +%s)
"$here/install-deps.sh" windows-deps
# Not through ccache, which a developer's environment may name for the kit's trees: the
# dependencies build once per recipe, and their 900 objects would only push the kit's out.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
jobs=$(nproc)

# apt-get source needs deb-src lines for the suites this machine already takes binaries from.
add_source_lines() {
    local list=/etc/apt/sources.list.d/vaultix-deb-src.sources
    [ -f "$list" ] && return 0
    local sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    sed -n '/^Types: deb$/,/^$/p' /etc/apt/sources.list.d/debian.sources |
        sed 's/^Types: deb$/Types: deb-src/' | "${sudo_cmd[@]}" tee "$list" >/dev/null
    "${sudo_cmd[@]}" apt-get update -qq
}

# apt checks each downloaded file against the hashes of the signed Sources index, and
# dpkg-source unpacks it with Debian's own patches applied; nothing of ours goes into the trees.
fetch_source() {
    mkdir -p "$downloads/$1"
    (cd "$downloads/$1" && apt-get source --download-only -qq "$1=$2" >/dev/null 2>&1) || return 1
    dpkg-source -x --no-check "$downloads/$1/$1_${2#*:}.dsc" "$work/$1" >/dev/null 2>&1
}

# The mirrors do not serve every version their index lists (security updates' sources may be
# missing), so try the listed 3.x releases from the newest down.
fetch_openssl() {
    local version
    for version in $(apt-cache showsrc openssl | awk '/^Version: 3\./ { print $2 }' | sort -Vr); do
        rm -rf "${downloads:?}/openssl"
        if fetch_source openssl "$version"; then
            ssl_version=$version
            return 0
        fi
    done
    echo "windows-deps: no OpenSSL 3 source package could be fetched" >&2
    exit 1
}

build_openssl() {
    local src=$work/openssl
    local out=$work/openssl-build
    mkdir -p "$out"
    # no-module: the legacy provider (RC2 and 3DES of older PKCS#12 files) is built into
    # libcrypto, so no module folder has to ship and be found at run time.
    # No prefix map: OpenSSL's make names its sources relative to the build folder already, and
    # libcrypto keeps its compiler flags as a text (OpenSSL_version), which would name the folder.
    (cd "$out" && "$src/Configure" mingw64 --cross-compile-prefix=$triple- \
        --prefix="$prefix/openssl" --libdir=lib shared no-module no-tests) >"$work/openssl.log" 2>&1
    # The folders compiled into libcrypto, where it looks for openssl.cnf: Configure would make
    # them from the Linux prefix, a path any user may create on the Windows drive. The folder of
    # the official Windows builds instead, which only administrators can write.
    local dir="C:/Program Files/Common Files/SSL"
    local folders=(OPENSSLDIR="$dir" ENGINESDIR="$dir/engines-3" MODULESDIR="$dir/ossl-modules")
    # The shared libcrypto only (all the kit calls): no libssl, no apps, no engines.
    make -C "$out" -j"$jobs" "${folders[@]}" build_generated >>"$work/openssl.log" 2>&1
    make -C "$out" -j"$jobs" "${folders[@]}" libcrypto-3-x64.dll libcrypto.dll.a \
        >>"$work/openssl.log" 2>&1 || {
        tail -n 30 "$work/openssl.log" >&2
        exit 1
    }
    mkdir -p "$prefix/openssl/bin" "$prefix/openssl/lib" "$prefix/openssl/include"
    cp "$out/libcrypto-3-x64.dll" "$prefix/openssl/bin/"
    cp "$out/libcrypto.dll.a" "$prefix/openssl/lib/"
    cp -r "$src/include/openssl" "$prefix/openssl/include/"
    cp "$out"/include/openssl/*.h "$prefix/openssl/include/openssl/"
}

# Into the cache, not the build folder: Qt's installed qt.toolchain.cmake names this file.
write_toolchain() {
    cat >"$prefix/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

# Only the Qt the kit uses: Core, Gui, Widgets and Test, the windows and offscreen platform
# plugins (offscreen needs the bundled FreeType) and the windowsvista style, PNG images (XPM
# stays: the styles draw some standard pixmaps from it). What is switched off below neither the
# kit nor those parts call; accessibility stays. Debian's tarball leaves out src/3rdparty/wintab,
# so tablet input is off; with OpenGL off, dynamic GL must go too or the windows plugin does not
# compile; Qt 6.4 builds the DirectWrite 3 font database only with Direct2D, so it goes with it
# (the windows plugin's default font database is the GDI one either way). Optimized for size,
# not speed (Qt's Core and Gui would take -O3): that compiles a good part faster, and the card
# tool draws a few dialogs.
qt_features=(
    -DFEATURE_optimize_size=ON
    # modules and plugins
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_direct2d=OFF -DFEATURE_direct2d1_1=OFF -DFEATURE_directwrite3=OFF
    -DFEATURE_tabletevent=OFF
    -DFEATURE_dynamicgl=OFF -DFEATURE_sessionmanager=OFF -DFEATURE_systemtrayicon=OFF
    # image formats and documents
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_imageformat_bmp=OFF
    -DFEATURE_imageformat_ppm=OFF -DFEATURE_imageformat_xbm=OFF -DFEATURE_movie=OFF
    -DFEATURE_picture=OFF -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF
    -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
    -DFEATURE_undocommand=OFF -DFEATURE_undostack=OFF -DFEATURE_undogroup=OFF
    # widgets and dialogs no window of the kit shows, the style sheet engine it never sets
    -DFEATURE_style_stylesheet=OFF -DFEATURE_graphicsview=OFF -DFEATURE_graphicseffect=OFF
    -DFEATURE_mdiarea=OFF -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF
    -DFEATURE_lcdnumber=OFF -DFEATURE_dial=OFF -DFEATURE_keysequenceedit=OFF
    -DFEATURE_fontdialog=OFF -DFEATURE_fontcombobox=OFF -DFEATURE_colordialog=OFF
    -DFEATURE_wizard=OFF -DFEATURE_undoview=OFF -DFEATURE_splashscreen=OFF
    -DFEATURE_commandlinkbutton=OFF -DFEATURE_toolbox=OFF -DFEATURE_columnview=OFF
    -DFEATURE_datawidgetmapper=OFF -DFEATURE_errormessage=OFF
    # corelib
    -DFEATURE_jalalicalendar=OFF -DFEATURE_hijricalendar=OFF -DFEATURE_islamiccivilcalendar=OFF
    -DFEATURE_sharedmemory=OFF -DFEATURE_systemsemaphore=OFF -DFEATURE_transposeproxymodel=OFF
    -DFEATURE_concatenatetablesproxymodel=OFF
)

build_qt() {
    local src=$work/qt6-base
    write_toolchain
    cmake -S "$src" -B "$work/qt-build" -G Ninja -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS="${prefix_map[*]}" -DCMAKE_CXX_FLAGS="${prefix_map[*]}" \
        -DCMAKE_INSTALL_PREFIX="$prefix/qt" -DBUILD_SHARED_LIBS=ON \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_jpeg=OFF \
        "${qt_features[@]}" >"$work/qt-configure.log" 2>&1 || {
        tail -n 30 "$work/qt-configure.log" >&2
        exit 1
    }
    cmake --build "$work/qt-build" -j"$jobs" >"$work/qt-build.log" 2>&1 || {
        grep -B2 -A10 "FAILED" "$work/qt-build.log" | head -n 40 >&2
        exit 1
    }
    echo "windows-deps: qtbase built in $(grep -c '^\[[0-9]*/[0-9]*\]' "$work/qt-build.log") steps"
    cmake --install "$work/qt-build" >/dev/null
    # Qt's .prl and .pri files name the build folder (a hint for qmake builds in the build tree,
    # FreeType's headers, which are not installed): those lines go, and nothing else may name it.
    { grep -rlIF "$work" "$prefix" || true; } | xargs -r sed -i "\|$work|d"
    if grep -rlF "$work" "$prefix" >&2; then
        echo "windows-deps: these files still name the build folder $work" >&2
        exit 1
    fi
}

# apt allows one package operation at a time, and the test command installs its other packages
# while this runs: scripts/install-deps.sh takes the same lock.
: >>/tmp/vaultix-apt.lock 2>/dev/null || true
exec {apt_lock}</tmp/vaultix-apt.lock
flock "$apt_lock"
add_source_lines
flock -u "$apt_lock"
work=$root/work
# The build folder's path must not end up in a shipped DLL (Qt's assertion texts and warnings
# name source files): Qt's build maps it to a relative one.
prefix_map=(-ffile-prefix-map="$work/=" -fmacro-prefix-map="$work/=")
downloads=$work/downloads
rm -rf "$work"
mkdir -p "$work"
fetch_openssl
fetch_source qt6-base "$qt_version" || {
    echo "windows-deps: the source of qt6-base $qt_version could not be fetched" >&2
    exit 1
}
prefix=$root/$(folder_name "$ssl_version")
rm -rf "$prefix"
echo "windows-deps: OpenSSL $ssl_version for $triple"
build_openssl
echo "windows-deps: Qt $qt_version for $triple (about 35 minutes on two cores)"
build_qt
rm -rf "$work"
touch "$prefix/complete"
echo "windows-deps: built into $prefix in $(($(date +%s) - started)) s"
