# Shared by the benchmarks that talk to FakePlatform. Source it; it defines:
#   BENCH_BUILD               the Release build folder of the benchmarks' programs
#   bench_build TARGET...     builds the targets there, quietly; fails when the build does
#   bench_fake_platform_bin   prints the path of veldrin_fake_platform, building it when needed
#   bench_start_platform DIR ARGS...  starts it with a port file in DIR, sets BENCH_PLATFORM_PID
#                                     and BENCH_BASE_URL
BENCH_BUILD=build/bench

bench_build() {
  cmake -S . -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null 2>&1 &&
    cmake --build "$BENCH_BUILD" --target "$@" >/dev/null 2>&1
}

bench_fake_platform_bin() {
  if [ -n "${VELDRIN_FAKE_PLATFORM:-}" ] && [ -x "$VELDRIN_FAKE_PLATFORM" ]; then
    echo "$VELDRIN_FAKE_PLATFORM"
    return 0
  fi
  if [ ! -x "$BENCH_BUILD/tests/support/veldrin_fake_platform" ]; then
    bench_build veldrin_fake_platform || return 1
  fi
  echo "$PWD/$BENCH_BUILD/tests/support/veldrin_fake_platform"
}

bench_start_platform() {
  local dir=$1
  shift
  local server
  server=$(bench_fake_platform_bin) || return 1
  "$server" --port-file "$dir/port" "$@" &
  BENCH_PLATFORM_PID=$!
  for _ in $(seq 1 200); do
    [ -s "$dir/port" ] && break
    sleep 0.05
  done
  [ -s "$dir/port" ] || return 1
  BENCH_BASE_URL="http://127.0.0.1:$(head -n1 "$dir/port")"
}
