# Shared helpers of the scripts: paths, the Wine environment, build steps.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# Configures (once) and builds a preset quietly; prints the log on failure.
build_preset() {
  local preset="$1" log="$ROOT/build/$1.log"
  mkdir -p "$ROOT/build"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$JOBS"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "build of $preset failed" >&2
    return 1
  fi
}

# Runs a Windows program under Wine with a private prefix inside the build folder.
run_wine() {
  WINEPREFIX="$ROOT/build/win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    wine "$@"
}
