# Helpers shared by the scripts: installing what is missing, building, a private X server.
# Sourced, not run. Progress goes to stderr so that standard output stays the viewer's own.

MIRROWEN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The build tree; CI points it elsewhere for the sanitizer build.
MIRROWEN_BUILD="${MIRROWEN_BUILD:-$MIRROWEN_ROOT/build}"

# A build tree (the given one, or build/) configured from another source directory (this
# clone before it was moved or copied) is refused by CMake. Its cache and CMake's own files
# go, so that it is configured afresh, as a first build would be.
forget_build_from_elsewhere() {
  local tree=${1:-$MIRROWEN_BUILD}
  local cache="$tree/CMakeCache.txt" from
  [ -f "$cache" ] || return 0
  from=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
  [ "$from" = "$MIRROWEN_ROOT" ] && return 0
  say "$tree was configured from $from: configuring it afresh for $MIRROWEN_ROOT"
  rm -rf "$cache" "$tree/CMakeFiles"
}

# What building and running need, and what the tests need on top. libegl-mesa0 gives the
# shader compiler its context without a display; rapidjson-dev reads glTF for the importer;
# libimgui-dev draws the panel, in fonts-dejavu-core's DejaVu Sans Mono.
BUILD_PACKAGES=(g++ cmake make pkg-config libglfw3-dev libepoxy-dev libpng-dev libassimp-dev
  libmeshoptimizer-dev libstb-dev libgl1-mesa-dri libglx-mesa0 libegl-mesa0 rapidjson-dev
  libimgui-dev fonts-dejavu-core)
# setxkbmap switches a test's private X server to another keyboard layout.
TEST_PACKAGES=(libgtest-dev libx11-dev libxtst-dev xvfb xauth x11-xkb-utils)
# What scripts/check-install needs on a machine without a display: an X server of its own,
# to check the installed viewer's picture on one. (The viewer itself draws its pictures
# without a display through EGL, libegl-mesa0.)
HEADLESS_PACKAGES=(xvfb xauth)
# What scripts/bench needs on top of building: its own X server, key presses through
# XTest, and callgrind.
BENCH_PACKAGES=(xvfb xauth libx11-dev libxtst-dev valgrind)
# What cpack -G DEB runs to make the package and find its dependencies, and what checks
# the package (lintian) and renders its manual page (groff, man).
PACKAGE_PACKAGES=(dpkg-dev file lintian groff-base man-db)
# CI's second compiler, and clang-tidy for scripts/tidy.
CLANG_PACKAGES=(clang clang-tidy)
# libFuzzer's runtime, for scripts/fuzz.
FUZZ_PACKAGES=(libclang-rt-dev)

say() { printf '%s\n' "$*" >&2; }

# Runs the given shell command when the calling script exits, before those registered
# earlier.
MIRROWEN_AT_EXIT=()
at_exit() {
  MIRROWEN_AT_EXIT=("$1" "${MIRROWEN_AT_EXIT[@]}")
  trap 'for step in "${MIRROWEN_AT_EXIT[@]}"; do eval "$step" || true; done' EXIT
}

forget_build_from_elsewhere

# Installs the Debian packages that are not installed yet; does nothing when all are.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg -s "$pkg" 2>/dev/null | grep -q '^Status: install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  say "Installing ${missing[*]}"
  local log
  if ! log=$("${sudo[@]}" apt-get update -qq 2>&1 &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" 2>&1); then
    printf '%s\n' "$log" >&2
    say "Could not install ${missing[*]}"
    return 1
  fi
}

# Configures build/ with any extra CMake arguments.
configure() {
  cmake -S "$MIRROWEN_ROOT" -B "$MIRROWEN_BUILD" "$@" >&2
}

# Builds the given targets, or everything.
build() {
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "$MIRROWEN_BUILD" --parallel "$(nproc)" "${targets[@]}" >&2
}

# When there is no display, starts an Xvfb of our own on a free display number, points
# DISPLAY at it and stops it when the calling script exits. The screen size (WxHxDEPTH)
# may be given; it must hold the largest window the caller makes.
ensure_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local screen=${1:-1280x1024x24}
  local fifo
  fifo=$(mktemp -u) && mkfifo "$fifo" || return 1
  # -noreset: without it the server resets whenever its last client leaves, and the next
  # client's connection can fail. -displayfd: the server picks the number and reports it.
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "$screen" 3>"$fifo" 2>/dev/null &
  MIRROWEN_XVFB_PID=$!
  at_exit 'kill "$MIRROWEN_XVFB_PID" 2>/dev/null; wait "$MIRROWEN_XVFB_PID" 2>/dev/null'
  local number
  read -r -t 10 number <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$number" ]; then
    say "Xvfb did not start"
    return 1
  fi
  export DISPLAY=":$number"
  say "No display was set: using a private Xvfb on $DISPLAY"
}
