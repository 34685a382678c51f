# Sourced by the test and run scripts: one X display and one kept-alive
# wineserver for a whole run, so each Wine process starts in a fraction of a second.
_wine_session_xvfb=""
_wine_session_prefix=""

# Returns non-zero, with a line on standard error saying what failed; what it
# started by then is stopped by wine_session_stop.
wine_session_start() {
  local prefix=$1 here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # Wine's user folders lead into HOME: a scratch one (scripts/wine-prefix).
  export HOME="$prefix.home"
  mkdir -p "$HOME"
  if [ -z "${DISPLAY:-}" ]; then
    local fifo n=""; fifo=$(mktemp -u); mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    _wine_session_xvfb=$!
    read -r n <"$fifo" || true
    rm -f "$fifo"
    if [ -z "$n" ]; then
      echo "wine-session: Xvfb did not start" >&2
      return 1
    fi
    export DISPLAY=":$n"
  fi
  if ! "$here/wine-prefix" "$prefix"; then
    echo "wine-session: the Wine prefix $prefix could not be made" >&2
    return 1
  fi
  if ! wineserver -p; then
    echo "wine-session: a wineserver already runs for $prefix (a session that did not end?);" \
      "stop it with: WINEPREFIX=$prefix wineserver -k" >&2
    return 1
  fi
  # Only a server this session started is stopped by it.
  _wine_session_prefix=$prefix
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
