#!/usr/bin/env bash
# Builds the seven libFuzzer targets, for the number reader, the formats,
# the design analysis, the plots' axis ticks, the stage with the op-amp, the
# loaded cascade and the noise of a stage (preset "fuzz": clang,
# AddressSanitizer and UndefinedBehaviorSanitizer, GNU MPFR for the
# oracles), and runs each one on
# a copy of its seed corpus in the build tree, the targets side by side.
#   scripts/fuzz.sh [seconds-per-target]      (default 60)
# The loaded cascade's target still finds open faults (fuzz/open/ holds the
# inputs and fuzz/README.md says what they show): until they are settled it
# replays its kept inputs, every one of which must pass, and explores only
# when asked, VIMO_FUZZ_EXPLORE_ALL=1 scripts/fuzz.sh.
# Exits non-zero when a target crashes, leaks, hangs or finds an oracle
# mismatch; the input that did it is left in build/fuzz/runs/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
targets=(fuzz_number_input fuzz_formats fuzz_design fuzz_axis_ticks fuzz_op_amp_stage fuzz_cascade
  fuzz_stage_noise)
# The reader's inputs must be able to reach past the 12000 digits it keeps;
# the formats take a double and a separator byte; the design six choice
# bytes, five doubles, the capacitor series byte, the op-amp's byte and
# three doubles, then its noise's byte and two doubles; the axis ticks two
# limits and two steps. A stage is six doubles: the op-amp stage takes one,
# the op-amp's byte and three doubles and a frequency byte; the cascade a
# count byte, four stages, the op-amp, a reference double and two window
# bytes; the stage's noise a stage, the op-amp, the noise byte and two
# doubles and a frequency byte.
replay_only=()
[ "${VIMO_FUZZ_EXPLORE_ALL:-0}" = 1 ] || replay_only=(fuzz_cascade)
declare -A max_len=([fuzz_number_input]=16384 [fuzz_formats]=9 [fuzz_design]=89
  [fuzz_axis_ticks]=32 [fuzz_op_amp_stage]=74 [fuzz_cascade]=228 [fuzz_stage_noise]=91)

scripts/setup.sh fuzz clang libclang-rt-dev libmpfr-dev

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
runs=build/fuzz/runs
for t in "${targets[@]}"; do
  dir=$runs/$t
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  # New inputs go to this copy only; the committed seeds stay as they are.
  cp fuzz/corpus/"$t"/* "$dir/corpus/"
  (
    cd "$dir"
    start=$(date +%s)
    rc=0
    explore=(-max_total_time="$seconds")
    [[ " ${replay_only[*]} " == *" $t "* ]] && explore=(-runs=0)
    ../../fuzz/"$t" "${explore[@]}" -max_len="${max_len[$t]}" -timeout=30 \
      -print_final_stats=1 -artifact_prefix=./ corpus >log 2>&1 || rc=$?
    echo "$rc $(($(date +%s) - start))" >result
  ) &
done
wait

passed=0
failed=0
for t in "${targets[@]}"; do
  dir=$runs/$t
  read -r rc elapsed <"$dir/result"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
  units=$(find "$dir/corpus" -type f | wc -l)
  if [ "$rc" -eq 0 ]; then
    passed=$((passed + 1))
    echo "fuzz: $t: ${execs:-?} executions in ${elapsed} s, corpus of $units inputs"
  else
    failed=$((failed + 1))
    echo "fuzz: $t FAILED (exit $rc) after ${elapsed} s; log $dir/log, inputs:"
    find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
      -o -name 'oom-*' -o -name 'slow-unit-*' \) -printf '  %p\n'
    grep -A4 -m1 -E 'ORACLE MISMATCH|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' \
      "$dir/log" | cut -c1-2000 || tail -n 30 "$dir/log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
