# Sourced by the test and run scripts: one X display and one kept-alive
# wineserver for a whole run, so each Wine process starts in a fraction of a second.
_wine_session_xvfb=""
_wine_session_prefix=""

wine_session_start() {
  local prefix=$1 here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ -z "${DISPLAY:-}" ]; then
    local fifo; fifo=$(mktemp -u); mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    _wine_session_xvfb=$!
    local n; read -r n <"$fifo"; rm -f "$fifo"
    export DISPLAY=":$n"
  fi
  "$here/wine-prefix" "$prefix"
  _wine_session_prefix=$prefix
  wineserver -p
  # The first Wine process starts Wine's background services, which would
  # otherwise inherit (and hold open) the output pipe of whatever runs first.
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}

wine_session_stop() {
  if [ -n "$_wine_session_prefix" ]; then
    WINEPREFIX=$_wine_session_prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$_wine_session_prefix wineserver -w 2>/dev/null || true
  fi
  if [ -n "$_wine_session_xvfb" ]; then
    kill "$_wine_session_xvfb" 2>/dev/null || true
  fi
}
