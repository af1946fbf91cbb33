#!/usr/bin/env bash
# The Debian sources of the Windows DLL's static libraries, pinned by a list (platform/windows/sources.txt:
# package, version, file name, SHA-256 per line). apt runs with its own sources list and state under DEST/apt,
# leaving the system's apt configuration as it is, and with its signature checks forced on.
#
#   fetch-windows-sources.sh LIST DEST
#       Per package, tries the listed versions in order: fetches one with `apt-get source --download-only` into
#       a folder of its own, and takes it only when every listed file arrived, matches its SHA-256 and nothing
#       unlisted came along. The version taken is unpacked (with Debian's patches) into DEST/src/PACKAGE and its
#       lines are written to DEST/taken.txt. One log per attempt: DEST/logs/PACKAGE_VERSION_attemptN.log.
#       Fails, naming each missing or mismatching file, when no listed version of a package passes.
#   fetch-windows-sources.sh --check LIST
#       Checks the list's format only (no network).
#   fetch-windows-sources.sh --lines DEST PACKAGE[=VERSION]...
#       Fetches those versions and prints their lines for the list (to add a new version); for a bare PACKAGE,
#       prints the versions the archive's index lists.
set -euo pipefail

fail() { echo "fetch-windows-sources: $*" >&2; exit 1; }

# parse_list LIST: prints the entries as "package version file sha256", or fails naming the bad line.
parse_list() {
    [ -r "$1" ] || fail "cannot read $1"
    awk '
        function bad(why) { printf "%s:%d: %s\n", FILENAME, FNR, why > "/dev/stderr"; failed = 1; exit 1 }
        /^[ \t]*(#|$)/ { next }
        {
            if (NF != 4) bad("expected four fields: package version file sha256")
            package = $1; version = $2; file = $3; hash = $4
            if (package !~ /^[a-z0-9][a-z0-9.+-]+$/) bad("not a source package name: " package)
            if (version !~ /^([0-9]+:)?[0-9][A-Za-z0-9.+~-]*$/) bad("not a version: " version)
            # A plain file name: it is joined to folder names.
            if (file !~ /^[A-Za-z0-9][A-Za-z0-9.+~_-]*$/ || index(file, package "_") != 1)
                bad("not a file name of " package ": " file)
            if (length(hash) != 64 || hash !~ /^[0-9a-f]+$/) bad("not a SHA-256 (64 lower-case hex digits): " hash)
            key = package " " version
            if ((key, file) in listed) bad(file " listed twice for " key)
            listed[key, file] = 1
            if (!(key in versions)) { versions[key] = 1; order[++count] = key }
            upstream = version; sub(/^[0-9]+:/, "", upstream)
            if (file == package "_" upstream ".dsc") dsc[key] = 1
            print package, version, file, hash
        }
        END {
            if (failed) exit 1
            if (count == 0) { printf "%s: no entries\n", FILENAME > "/dev/stderr"; exit 1 }
            for (i = 1; i <= count; ++i)
                if (!(order[i] in dsc)) { printf "%s: %s has no .dsc line\n", FILENAME, order[i] > "/dev/stderr"; exit 1 }
        }' "$1"
}

# setup_apt DEST: apt's sources list and state under DEST/apt, its index updated; sets apt_options.
setup_apt() {
    local apt=$1/apt keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    [ -r "$keyring" ] || fail "$keyring is missing (package debian-archive-keyring)"
    mkdir -p "$apt"/{lists/partial,cache/archives/partial,sources.list.d,preferences.d} "$1/logs"
    {
        for suite in bookworm bookworm-updates; do
            echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $suite main"
        done
        echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main"
    } > "$apt/sources.list"
    # The system's apt configuration still applies; none of it may weaken the signature checks.
    apt_options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
                 -o "Dir::Etc::Preferences=$apt/preferences" -o "Dir::Etc::PreferencesParts=$apt/preferences.d"
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=root"
                 -o "Acquire::AllowInsecureRepositories=false" -o "Acquire::AllowWeakRepositories=false"
                 -o "Acquire::AllowDowngradeToInsecureRepositories=false" -o "APT::Get::AllowUnauthenticated=false")
    # Any failure (an index missing or not signed by the archive key) stops here rather than leaving an old index.
    if ! apt-get "${apt_options[@]}" -q --error-on=any update >"$1/logs/apt-update.log" 2>&1; then
        cat "$1/logs/apt-update.log" >&2
        fail "apt-get update failed (log: $1/logs/apt-update.log)"
    fi
}

# download PACKAGE VERSION FOLDER LOG: the files of one source version into an empty folder.
download() {
    rm -rf "$3" && mkdir -p "$3"
    (cd "$3" && apt-get "${apt_options[@]}" -q source --download-only "$1=$2") >"$4" 2>&1
}

if [ "${1:-}" = --check ]; then
    [ $# -eq 2 ] || fail "usage: $0 --check LIST"
    parse_list "$2" | awk '{ if (!($1 " " $2 in seen)) { seen[$1 " " $2]; print $1 " " $2 } }'
    exit 0
fi

if [ "${1:-}" = --lines ]; then
    [ $# -ge 3 ] || fail "usage: $0 --lines DEST PACKAGE[=VERSION]..."
    dest=$2; shift 2
    setup_apt "$dest"
    for wanted in "$@"; do
        if [[ $wanted != *=* ]]; then
            apt-cache "${apt_options[@]}" showsrc "$wanted" | sed -n "s/^Version: /$wanted /p"
            continue
        fi
        package=${wanted%%=*} version=${wanted#*=}
        folder=$dest/lines/$package
        download "$package" "$version" "$folder" "$dest/logs/lines.log" || { cat "$dest/logs/lines.log" >&2; fail "could not fetch $wanted"; }
        (cd "$folder" && sha256sum -- *) | while read -r hash file; do echo "$package $version $file $hash"; done
    done
    exit 0
fi

[ $# -eq 2 ] || fail "usage: $0 LIST DEST | --check LIST | --lines DEST PACKAGE[=VERSION]..."
list=$1 dest=$2
entries=$(parse_list "$list")
rm -rf "$dest/src" "$dest/attempts" "$dest/logs" "$dest/taken.txt"
mkdir -p "$dest/src" "$dest/attempts"
setup_apt "$dest"

taken_lines=
for package in $(echo "$entries" | awk '!($1 in seen) { seen[$1]; print $1 }'); do
    attempt=0 taken=
    for version in $(echo "$entries" | awk -v p="$package" '$1 == p && !($2 in seen) { seen[$2]; print $2 }'); do
        attempt=$((attempt + 1))
        lines=$(echo "$entries" | awk -v p="$package" -v v="$version" '$1 == p && $2 == v')
        log=$dest/logs/${package}_${version//:/_}_attempt$attempt.log
        folder=$dest/attempts/${package}_attempt$attempt
        problems=()
        download "$package" "$version" "$folder" "$log" || problems+=("apt-get source failed")
        while read -r _ _ file hash; do
            if [ ! -f "$folder/$file" ]; then
                problems+=("$file: missing")
            else
                actual=$(sha256sum <"$folder/$file") actual=${actual%% *}
                [ "$actual" = "$hash" ] || problems+=("$file: SHA-256 $actual, listed $hash")
            fi
        done <<<"$lines"
        for file in "$folder"/*; do
            [ -e "$file" ] || continue
            echo "$lines" | awk -v f="${file##*/}" '$3 == f { found = 1 } END { exit !found }' \
                || problems+=("${file##*/}: fetched but not listed")
        done
        if [ ${#problems[@]} -eq 0 ]; then
            dsc=$(echo "$lines" | awk '$3 ~ /\.dsc$/ { print $3 }')
            dpkg-source --no-copy -x "$folder/$dsc" "$dest/src/$package" >>"$log" 2>&1 || problems+=("$dsc: unpacking failed")
        fi
        if [ ${#problems[@]} -gt 0 ]; then
            echo "$package $version: rejected (attempt $attempt, log: $log)"
            printf '    %s\n' "${problems[@]}"
            printf 'rejected: %s\n' "${problems[@]}" >>"$log"
            rm -rf "$dest/src/$package"
            continue
        fi
        echo "taken: $package $version" >>"$log"
        echo "$package $version: fetched, verified and unpacked (attempt $attempt, log: $log)"
        taken=$version taken_lines+=$lines$'\n'
        break
    done
    [ -n "$taken" ] || fail "no listed version of $package could be fetched and verified (list: $list, logs: $dest/logs)"
done
rm -rf "$dest/attempts"
{
    echo "# Debian sources built into the static libraries: package, version, file, SHA-256"
    printf '%s' "$taken_lines"
} >"$dest/taken.txt"
