#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
# Safe to run again: it only calls apt-get when something is absent.
set -euo pipefail

packages=(
  # toolchain; dpkg-dev for the Debian package (cpack -G DEB: dpkg-shlibdeps)
  g++ cmake ninja-build pkg-config dpkg-dev
  # lld links the test executables (tests/CMakeLists.txt)
  lld
  # fuzzers: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # platform stand-ins
  libsqlite3-dev sqlite3 libicu-dev nlohmann-json3-dev libplist-dev libplist-utils
  libcurl4-openssl-dev libjavascriptcoregtk-4.1-dev
  libcairo2-dev libpango1.0-dev librsvg2-bin libisal-dev
  libcli11-dev libcpp-httplib-dev
  # fonts: Inter plays the system font; Caladea's outlines become the extension's custom font,
  # named at build time with fontTools
  fonts-inter fonts-crosextra-caladea fontconfig python3-fonttools
  # tests and benchmarks; chromium drives the live page's end-to-end test
  libgtest-dev libgmock-dev libbenchmark-dev chromium nodejs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# npm comes with some builds of nodejs and is a package of its own in Debian's.
if ! command -v npm >/dev/null; then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  ((${#missing[@]})) || "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends npm
fi

# The end-to-end test's npm packages, exactly as locked (playwright-core drives Debian's
# chromium; it downloads no browser of its own).
e2e="$(dirname "$0")/../tests/e2e"
if [[ ! -d $e2e/node_modules/playwright-core ]] ||
   [[ $e2e/package-lock.json -nt $e2e/node_modules/.package-lock.json ]]; then
  echo "setup: installing the end-to-end test's npm packages"
  (cd "$e2e" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
fi
