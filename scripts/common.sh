# Shared by the scripts beside it. Sourcing it moves to the top of the source tree.

set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

readonly BUILD_PACKAGES=(g++ cmake ninja-build)
readonly WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64)
readonly TEST_PACKAGES=(googletest libgtest-dev libgmock-dev locales)

# Installs those of the given Debian packages that are missing.
require_packages() {
  if ! command -v dpkg-query >/dev/null; then
    echo "Not a Debian system; assuming that the equivalents of these are installed: $*" >&2
    return
  fi
  local package missing=() sudo=()
  for package; do
    if [[ $(dpkg-query -W -f='${db:Status-Status}\n' "$package" 2>/dev/null | head -n 1) != installed ]]; then
      missing+=("$package")
    fi
  done
  ((${#missing[@]})) || return 0

  echo "Installing: ${missing[*]}" >&2
  ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -qq --no-install-recommends "${missing[@]}" >&2
}

# Configures and builds a preset. Further arguments go to the build.
build_preset() {
  local preset=$1
  shift
  cmake --preset "$preset" --log-level=WARNING >/dev/null
  cmake --build --preset "$preset" "$@"
}

# Readies the Wine prefix of the Windows build, and stops its server when the script ends.
start_wine() {
  export WINEPREFIX=$PWD/build/windows/wine WINEDEBUG=-all LC_ALL=C.UTF-8
  mkdir -p "$WINEPREFIX"
  trap 'wineserver -k || true' EXIT
  # Started here, the server and its services hold no test's output open.
  wineserver -p >/dev/null 2>&1 || true
  wineboot --init >/dev/null 2>&1
}
