# Shared by the window tests: a virtual display, the program started with a cache of its
# own, its start-up log. Source it after setting `program`; it sets `work` and `display`.

work=$(mktemp -d)
here=$(dirname "${BASH_SOURCE[0]}")
x_window="$here/x_window.py"

gui_cleanup() {
  [[ -n ${app_pid:-} ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null || true
  # WebKit's helper processes may still be flushing their caches for a moment.
  for _ in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 0.2; done
  return 0
}
trap gui_cleanup EXIT

# Xvfb picks a free display itself and writes its number to the descriptor, so that
# tests running side by side never share one.
exec {display_fd}>"$work/display"
Xvfb -displayfd "$display_fd" -screen 0 1400x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec {display_fd}>&-
for _ in $(seq 1 200); do
  [[ -s $work/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
[[ -s $work/display ]] || { echo "the virtual display did not start"; cat "$work/xvfb.log"; exit 1; }
display=":$(head -n 1 "$work/display")"
export DISPLAY=$display

# launch_window NAME [VAR=VALUE...] [-- ARG...]: starts the window with a cache of its
# own; sets app_pid, log and started_ns.
launch_window() {
  local name=$1
  shift
  local vars=() args=()
  while (($#)); do
    if [[ $1 == -- ]]; then shift; args=("$@"); break; fi
    vars+=("$1")
    shift
  done
  log="$work/$name/cache/talvex-cps/logs/startup.log"
  mkdir -p "$work/$name"
  out="$work/$name/stdout.log"
  started_ns=$(date +%s%N)
  env "${vars[@]}" XDG_CACHE_HOME="$work/$name/cache" HOME="$work/$name" "$program" "${args[@]}" >"$out" 2>&1 &
  app_pid=$!
}

# wait_log PATTERN [TENTHS]: waits (5 s unless told) for the start-up log to show the pattern.
wait_log() {
  for _ in $(seq 1 $((${2:-50} * 2))); do
    [[ -f $log ]] && grep -q "$1" "$log" && return 0
    kill -0 "$app_pid" 2>/dev/null || { [[ -f $log ]] && grep -q "$1" "$log"; return; }
    sleep 0.05
  done
  return 1
}

# start_window NAME [VAR=VALUE...] [-- ARG...]: launches and waits for the page's bootstrap
# answer; sets elapsed_ms.
start_window() {
  launch_window "$@"
  if ! wait_log "CPS 页面已连接" 300; then
    echo "$1: the page never answered bootstrap"; cat "$out"; exit 1
  fi
  elapsed_ms=$((($(date +%s%N) - started_ns) / 1000000))
}

stop_window() {
  kill -TERM "$app_pid"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  return $status
}

# await_exit [TENTHS]: waits (5 s unless told) for the program to end; sets app_status
# to its exit status, or to "running".
await_exit() {
  app_status=running
  for _ in $(seq 1 $((${1:-50} * 2))); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      app_status=0
      wait "$app_pid" || app_status=$?
      app_pid=""
      return
    fi
    sleep 0.05
  done
}
