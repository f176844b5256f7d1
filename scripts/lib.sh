# What the project's scripts share: installing what is missing, configuring
# and building a folder, and starting the simulated counting device.
# Source it from a script that runs at the top of the tree.

# The build that running, testing and measuring share. A build type or
# sanitizer of its own wants a folder of its own (build-asan, build-fuzz).
BUILD=build
BUILD_OPTIONS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)

# install_missing PACKAGE...: apt-get installs those of the Debian packages
# that are not installed yet (through sudo when not root); its talk goes to
# standard error, so a script's own output stays clean.
install_missing() {
  local p missing=() sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing: ${missing[*]}" >&2
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  {
    $sudo apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  } >&2
}

# build_folder DIR [CMAKE_OPTION...] [-- TARGET...]: configures DIR with
# Ninja and those options, then builds the targets (all when none named).
build_folder() {
  local dir=$1 options=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  [ $# -eq 0 ] || shift
  [ $# -eq 0 ] || set -- --target "$@"
  # Only a failing configure has something to say.
  cmake -S . -B "$dir" -G Ninja "${options[@]}" >/dev/null &&
    cmake --build "$dir" -j "$(nproc)" "$@"
}

# build_shared [TARGET...]: build_folder on the shared build.
build_shared() {
  build_folder "$BUILD" "${BUILD_OPTIONS[@]}" -- "$@"
}

# quietly LOG COMMAND...: the command with its output kept in LOG; if it
# fails, the end of that output on standard error.
quietly() {
  local log=$1
  shift
  mkdir -p "$(dirname "$log")"
  "$@" >"$log" 2>&1 && return 0
  tail -n 40 "$log" >&2
  echo "(all of it in $log)" >&2
  return 1
}

# start_sim SIM DEVICE LOG [SIM_OPTION...]: the simulated counting device,
# program SIM, on a pseudo-terminal linked at DEVICE, in the background; it
# reads its commands from this function's standard input, and both its
# outputs go to LOG. Returns once it says it is ready, its pid in SIM_PID;
# status 1, with what it said, if it ends or is still not ready after
# SIM_WAIT seconds (then it is ended).
SIM_WAIT=30
start_sim() {
  local sim=$1 device=$2 log=$3 end=$((SECONDS + SIM_WAIT))
  shift 3
  # Emptied first: the first look may come before the device has opened
  # it, and must not find an earlier run's "ready".
  : >"$log"
  "$sim" --pty-link "$device" "$@" <&0 >>"$log" 2>&1 &
  SIM_PID=$!
  until grep -q '^ready' "$log" 2>/dev/null; do
    if ! kill -0 "$SIM_PID" 2>/dev/null || [ "$SECONDS" -ge "$end" ]; then
      kill "$SIM_PID" 2>/dev/null || true
      wait "$SIM_PID" 2>/dev/null || true
      echo "the simulated device did not get ready: $(cat "$log")" >&2
      return 1
    fi
    sleep 0.1
  done
}
