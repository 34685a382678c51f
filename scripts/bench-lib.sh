# Sourced by the bench scripts: what several of them share. Not a bench itself.
_bench_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# bench_build BUILD NAME REUSE TARGET...: builds the targets, the log in
# BUILD/bench-NAME-build.log. On a failure the log is shown and the script
# ends, unless REUSE names an executable built before: that one is timed.
bench_build() {
  local build=$1 name=$2 reuse=$3 log
  shift 3
  log="$build/bench-$name-build.log"
  cmake --build "$build" --target "$@" >"$log" 2>&1 && return 0
  if [ -n "$reuse" ] && [ -f "$reuse" ]; then
    echo "bench-$name: build failed (see $log); timing the $(basename "$reuse") already built" >&2
    return 0
  fi
  cat "$log" >&2
  exit 1
}

# bench_median VALUE... and bench_fastest VALUE...
bench_median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
bench_fastest() { printf '%s\n' "$@" | sort -g | head -n 1; }

# bench_scratch PREFIX: a new folder, on tmpfs when there is one.
bench_scratch() {
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    mktemp -d "/dev/shm/$1-XXXXXX"
  else
    mktemp -d
  fi
}

# The loopback download test server, its control folder in $bench_control.
# It ends on its own when the control folder's alive file goes stale, so a
# killed script leaves no server behind. bench_server_fact NAME reads what it
# told of itself (http, https, ca); empty when it did not start.
bench_control="" bench_server_pid=""
bench_server_start() {
  bench_control=$(mktemp -d)
  touch "$bench_control/alive"
  ( while [ -d "$bench_control" ]; do touch "$bench_control/alive" 2>/dev/null || exit 0; sleep 1; done ) &
  python3 "$_bench_repo/tests/dlengine/dlserver.py" --control-dir "$bench_control" >/dev/null 2>&1 &
  bench_server_pid=$!
  for _ in $(seq 100); do grep -qx ready "$bench_control/facts.txt" 2>/dev/null && break; sleep 0.1; done
}
bench_server_fact() { sed -n "s/^$1=//p" "$bench_control/facts.txt" 2>/dev/null || true; }
bench_server_stop() {
  if [ -n "$bench_server_pid" ]; then
    touch "$bench_control/stop"
    wait "$bench_server_pid" 2>/dev/null || true
    bench_server_pid=""
  fi
  if [ -n "$bench_control" ]; then
    rm -rf "$bench_control"
    bench_control=""
  fi
}
