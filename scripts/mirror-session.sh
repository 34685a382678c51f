# Sourced by the run script: the loopback catalogue mirror for one run of the
# program. It serves the sample catalogue (res/catalog/catalog.ini, plain at
# /catalog.ini and enciphered at /catalog-enc.ini) and the sample files it
# names, on the port the built-in mirror list names, or on any free port,
# which QUORVAN_MIRRORS then tells the program (unless it is set already).
_mirror_pid=""
_mirror_default_port=28731

mirror_start() {
  local root=$1 here port i
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  mkdir -p "$root"
  rm -f "$root/port"
  python3 "$here/mirror-server.py" --root "$root" --port "$_mirror_default_port" --any-port \
    --port-file "$root/port" --sample "$here/../res/catalog/catalog.ini" --sample-files --log "$root/requests.log" \
    >"$root/server.log" 2>&1 &
  _mirror_pid=$!
  for i in $(seq 1 600); do
    [ -s "$root/port" ] && break
    if ! kill -0 "$_mirror_pid" 2>/dev/null; then
      echo "mirror-session: the catalogue mirror did not start; see $root/server.log" >&2
      _mirror_pid=""
      return 1
    fi
    sleep 0.1
  done
  [ -s "$root/port" ] || { echo "mirror-session: the catalogue mirror gave no port" >&2; return 1; }
  port=$(cat "$root/port")
  if [ "$port" != "$_mirror_default_port" ] && [ -z "${QUORVAN_MIRRORS:-}" ]; then
    export QUORVAN_MIRRORS="http://127.0.0.1:$port/catalog.ini"
  fi
  echo "Catalogue mirror: http://127.0.0.1:$port/ (files in $root)"
}

mirror_stop() {
  if [ -n "$_mirror_pid" ]; then
    kill "$_mirror_pid" 2>/dev/null || true
    wait "$_mirror_pid" 2>/dev/null || true
    _mirror_pid=""
  fi
}
