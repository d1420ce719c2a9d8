#!/usr/bin/env bash
# Installs those of the packages in packages.txt that are missing. Where it can't, it names them and fails.
set -euo pipefail

mapfile -t wanted < <(grep -Ev '^(#|$)' "$(dirname "$0")/packages.txt")

refuse() {
    echo "Pelorin needs these Debian packages, which can't be installed from here: $*" >&2
    exit 1
}

command -v dpkg-query >/dev/null && command -v apt-get >/dev/null || refuse "${wanted[@]}"

missing=()
for package in "${wanted[@]}"; do
    [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed* ]] || missing+=("$package")
done
((${#missing[@]} > 0)) || exit 0

as_root=(env DEBIAN_FRONTEND=noninteractive)
if ((EUID != 0)); then
    command -v sudo >/dev/null || refuse "${missing[@]}"
    as_root=(sudo "${as_root[@]}")
fi
echo "Installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq >&2
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
