# Sourced by the benchmark scripts: sets `build` to the build folder to time.
#
#   bench_build_folder ROOT [BUILD_DIR]
#
# With BUILD_DIR that folder is used as it is. Without it the programs are
# configured in Release in ROOT/build-bench (a new folder gets Ninja and no
# tests; an existing one keeps its other options).
bench_build_folder() {
  local root="$1"
  if [ $# -ge 2 ]; then
    build="$(cd "$2" && pwd)"
    return
  fi
  build="$root/build-bench"
  local options=(-DCMAKE_BUILD_TYPE=Release)
  if [ ! -f "$build/CMakeCache.txt" ]; then
    options+=(-G Ninja -DBUILD_TESTING=OFF)
  fi
  cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
}
