#!/usr/bin/env bash
# Start-up benchmark: wall time from launch to the first painted window, and
# peak memory (max RSS), for VIMO and for a bare window built from the same
# Main.ui with its picture and icon but without the program's logic, measured
# side by side, interleaved, in one run under Xvfb. VIMO should paint within 1.05 × the bare window's time and peak
# within 1.10 × its memory; the last lines give both ratios.
#   scripts/bench-startup.sh [runs]          (default 20 runs of each)
#   taskset -c 0,1 scripts/bench-startup.sh  (the same on two cores)
# Each run is one launch of a probe from build/default/bench/startup; the
# probe reports its own figures (see bench/startup/FirstPaintProbe.cpp for
# what "painted" means and how the launch time is taken). When startup_watch
# is built, the real ui/vimo and both probes are then timed from outside as
# well, by the X server's damage reports. Nothing is asserted: the figures
# are for reading. BENCH_STARTUP_KEEP=DIR keeps the raw lines in DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-20}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [runs]   (a positive whole number, default 20)" >&2
  exit 2
fi

# bash writes EPOCHREALTIME with the locale's decimal separator; the probes
# read it with a C-locale strtod.
export LC_ALL=C

# The build and its packages, plus the X server and xauth; libxcb1-dev for
# the probes' round trip (it normally comes with Qt's packages anyway) and
# libxcb-damage0-dev for startup_watch, which times the real program.
scripts/setup.sh default xvfb xauth libxcb1-dev libxcb-damage0-dev >&2

probe_dir=build/default/bench/startup
for which in bare vimo; do
  if [ ! -x "$probe_dir/startup_probe_$which" ]; then
    echo "bench-startup: $probe_dir/startup_probe_$which was not built (is libxcb there?)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A private X server on a display number it picks itself (-displayfd: no race
# with other servers on this machine), with a fresh cookie. The server takes
# every cookie in its file whatever display it is written for; the client
# needs one for the display's real number, added once that is known.
export XAUTHORITY=$work/Xauthority
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -auth "$XAUTHORITY" -noreset \
  3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
display=$(tr -d '\n' <"$work/display")
[ -n "$display" ] || { echo "bench-startup: Xvfb gave no display" >&2; cat "$work/xvfb.log" >&2; exit 1; }
xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie"

# The same environment for both probes: this X server through xcb, a private
# runtime folder, and none of the variables that would make Qt do other work
# (scaling, a style override, logging, a Wayland session).
mkdir -m 700 "$work/runtime"
probe_env=(env -u WAYLAND_DISPLAY -u QT_SCALE_FACTOR -u QT_SCREEN_SCALE_FACTORS
           -u QT_AUTO_SCREEN_SCALE_FACTOR -u QT_STYLE_OVERRIDE -u QT_LOGGING_RULES
           -u QT_DEBUG_PLUGINS -u QT_QPA_PLATFORMTHEME
           DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime")

# One launch. The launch time is read the instant before the exec, in the
# subshell that becomes the probe; nothing else (no timeout wrapper) stands
# between it and the probe's own start.
run_probe() { # which → appends the probe's line to $work/$which.txt
  local bin=$probe_dir/startup_probe_$1 line
  if ! line=$(export VIMO_STARTUP_T0=$EPOCHREALTIME; exec "${probe_env[@]}" "$bin" 2>>"$work/$1.log"); then
    echo "bench-startup: $bin failed: $line" >&2
    cat "$work/$1.log" >&2
    exit 1
  fi
  echo "$line" >>"$work/$1.txt"
}

# One launch under startup_watch, which takes the launch time itself and
# reads the map and the drawing from the X server. Its keys get a w_ prefix
# on the same line as the probe's own, if any.
run_watched() { # name program → appends to $work/w_$name.txt
  local out
  if ! out=$("${probe_env[@]}" "$probe_dir/startup_watch" -- "$2" 2>>"$work/w_$1.log"); then
    echo "bench-startup: startup_watch -- $2 failed: $out" >&2
    cat "$work/w_$1.log" >&2
    exit 1
  fi
  { grep -v '^watch: ' <<<"$out" || true
    grep '^watch: ' <<<"$out" | sed 's/^watch: //; s/\([a-z_]*\)=/w_\1=/g'
  } | tr '\n' ' ' >>"$work/w_$1.txt"
  echo >>"$work/w_$1.txt"
}

# A first launch of each fills the page cache and fontconfig's cache; it is
# not counted.
run_probe bare
run_probe vimo
: >"$work/bare.txt"
: >"$work/vimo.txt"

# Alternating, and the order swapped every round, so that a drift of the
# machine over the run falls on both alike.
for ((i = 0; i < runs; i++)); do
  if ((i % 2 == 0)); then order=(bare vimo); else order=(vimo bare); fi
  for which in "${order[@]}"; do run_probe "$which"; done
done

# The outside view, when startup_watch is built: the real program, and both
# probes again so that their own figures can be set against what the X
# server saw. In rotation, like the above.
watched=()
if [ -x "$probe_dir/startup_watch" ]; then
  watched=(bare probe program)
  declare -A watched_bin=([bare]=$probe_dir/startup_probe_bare
                          [probe]=$probe_dir/startup_probe_vimo
                          [program]=build/default/ui/vimo)
  for name in "${watched[@]}"; do run_watched "$name" "${watched_bin[$name]}"; done
  for name in "${watched[@]}"; do : >"$work/w_$name.txt"; done
  for ((i = 0; i < runs; i++)); do
    for ((j = 0; j < 3; j++)); do
      name=${watched[(i + j) % 3]}
      run_watched "$name" "${watched_bin[$name]}"
    done
  done
else
  echo "bench-startup: startup_watch was not built (libxcb-damage missing): no outside view" >&2
fi

# field → the values of that key, one a line, sorted.
values() { # file key
  tr ' ' '\n' <"$1" | sed -n "s/^$2=//p" | sort -g
}
median() { awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
stat_line() { # file key → "median min max"
  local sorted
  sorted=$(values "$1" "$2")
  printf '%s %s %s\n' "$(median <<<"$sorted")" "$(head -n1 <<<"$sorted")" "$(tail -n1 <<<"$sorted")"
}

read -r b_med b_min b_max < <(stat_line "$work/bare.txt" first_paint_ms)
read -r v_med v_min v_max < <(stat_line "$work/vimo.txt" first_paint_ms)
b_rss=$(values "$work/bare.txt" maxrss_kib | median)
v_rss=$(values "$work/vimo.txt" maxrss_kib | median)
b_app=$(values "$work/bare.txt" qt_up_ms | median)
v_app=$(values "$work/vimo.txt" qt_up_ms | median)
b_paint=$(values "$work/bare.txt" paint_begin_ms | median)
v_paint=$(values "$work/vimo.txt" paint_begin_ms | median)
b_flush=$(values "$work/bare.txt" flushed_ms | median)
v_flush=$(values "$work/vimo.txt" flushed_ms | median)

qt_version=$(dpkg-query -W -f='${Version}' libqt6widgets6 2>/dev/null || echo '?')
echo "VIMO start-up, $runs runs of each, alternating; Xvfb :$display 1280x1024x24;" \
     "$(nproc) CPU(s) usable; Qt $qt_version; $(uname -r)"
echo
printf '%-24s %10s %10s %10s %10s\n' "launch to first paint" median min max "peak RSS"
printf '%-24s %8.1fms %8.1fms %8.1fms %7.1fMiB\n' "bare Main.ui window" \
  "$b_med" "$b_min" "$b_max" "$(awk -v k="$b_rss" 'BEGIN {print k / 1024}')"
printf '%-24s %8.1fms %8.1fms %8.1fms %7.1fMiB\n' "VIMO (TForm1)" \
  "$v_med" "$v_min" "$v_max" "$(awk -v k="$v_rss" 'BEGIN {print k / 1024}')"
printf '%-24s %+8.1fms %10s %10s %+7.1fMiB\n' "VIMO - bare (medians)" \
  "$(awk -v a="$v_med" -v b="$b_med" 'BEGIN {print a - b}')" "" "" \
  "$(awk -v a="$v_rss" -v b="$b_rss" 'BEGIN {print (a - b) / 1024}')"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
within() { awk -v r="$1" -v l="$2" 'BEGIN {print (r <= l) ? "within" : "OVER"}'; }
paint_ratio=$(ratio "$v_med" "$b_med")
rss_ratio=$(ratio "$v_rss" "$b_rss")
printf '%-24s first paint %s × (%s 1.05 ×), peak RSS %s × (%s 1.10 ×)\n' "VIMO / bare (medians)" \
  "$paint_ratio" "$(within "$paint_ratio" 1.05)" "$rss_ratio" "$(within "$rss_ratio" 1.10)"
echo
echo "medians of the steps, ms from launch: Qt up and connected to X, first Paint, flush issued"
printf '  %-22s %8.1f %10.1f %10.1f\n' bare "$b_app" "$b_paint" "$b_flush"
printf '  %-22s %8.1f %10.1f %10.1f\n' VIMO "$v_app" "$v_paint" "$v_flush"

if ((${#watched[@]})); then
  # file → the probe's own figure less the first drawing the server saw, one
  # a line, sorted.
  self_less_outside() {
    awk '{f = ""; d = ""
          for (i = 1; i <= NF; ++i) {
            split($i, kv, "=")
            if (kv[1] == "first_paint_ms") f = kv[2]
            if (kv[1] == "w_first_damage_ms") d = kv[2]
          }
          if (f != "" && d != "") print f - d}' "$1" | sort -g
  }
  echo
  echo "seen from the X server (startup_watch; DAMAGE on the root window), ms from launch:"
  printf '  %-22s %8s %16s %10s %10s %10s\n' "" "map" "first drawing" min max "peak RSS"
  for name in "${watched[@]}"; do
    case $name in
      bare) label="bare probe" ;; probe) label="VIMO probe" ;; program) label="ui/vimo itself" ;;
    esac
    read -r d_med d_min d_max < <(stat_line "$work/w_$name.txt" w_first_damage_ms)
    printf '  %-22s %8.1f %16.1f %10.1f %10.1f %7.1fMiB\n' "$label" \
      "$(values "$work/w_$name.txt" w_map_ms | median)" "$d_med" "$d_min" "$d_max" \
      "$(values "$work/w_$name.txt" w_maxrss_kib | median | awk '{print $1 / 1024}')"
  done
  for name in bare probe; do
    diffs=$(self_less_outside "$work/w_$name.txt")
    printf '  %s own figure less the first drawing seen: median %+.2f ms, min %+.2f, max %+.2f\n' \
      "$([ "$name" = bare ] && echo "bare probe's" || echo "VIMO probe's")" \
      "$(median <<<"$diffs")" "$(head -n1 <<<"$diffs")" "$(tail -n1 <<<"$diffs")"
  done
  echo "  (peak RSS here is over the whole life: ui/vimo runs until 300 ms after its last drawing)"
fi

if [ -n "${BENCH_STARTUP_KEEP:-}" ]; then
  mkdir -p "$BENCH_STARTUP_KEEP"
  cp "$work"/*.txt "$BENCH_STARTUP_KEEP"/
  echo "raw lines kept in $BENCH_STARTUP_KEEP"
fi
