# shellcheck shell=bash
# Sourced by tools/qemu_test.sh and tools/levels_test.sh: the programs that both
# run on each CPU model or level, and how a run of one is judged and reported.

# The transcoder and charset tests, and the fuzz targets whose seed corpora are
# replayed (tests/replay_TARGET over fuzz/corpus/TARGET).
run_tests=(transcoders_test transcoders_fastpath_test charset_test charset_fastpath_test charset_pieces_test)
run_replays=(fuzz_transcoders fuzz_transcoder_paths fuzz_charset)

# 1 once a run has failed.
failed=0

# run_judged SETTING NAME MUST COMMAND...: runs COMMAND and prints one line for
# it, headed by SETTING (what it ran on, such as "qemu Nehalem") and NAME; its
# output is shown in full only when it fails. MUST, when not empty, is an extended
# regular expression that a line of the output must match, or the run fails.
run_judged() {
    local setting=$1 name=$2 must=$3 log status
    shift 3
    log=$("$@" 2>&1) && status=0 || status=$?
    if [[ $status -eq 0 && -n $must ]] && ! grep -qE -- "$must" <<<"$log"; then
        echo "${0##*/}: $name on $setting does not say '$must'" >&2
        status=1
    fi
    if [[ $status -eq 0 ]]; then
        # A run that prints none of these lines passed all the same.
        local summary
        summary=$(grep -E '^transcoder levels tested|^levels this CPU does not run|^\[ levels   \]|^\[  (PASSED  |SKIPPED )\]|^corpus_replay' <<<"$log" |
            tr '\n' ' ' || true)
        printf '%-13s %-30s ok   %s\n' "$setting" "$name" "$summary"
    else
        # shellcheck disable=SC2034 # read by the script that sources this file
        failed=1
        printf '%-13s %-30s FAILED (exit %d)\n' "$setting" "$name" "$status"
        echo "$log" | tail -n 40
    fi
}

# run_programs SETTING MUST_OF BUILD ROOT WRAPPER...: every test of the test build
# BUILD and every replay of ROOT's seed corpora, each through WRAPPER (a command
# that runs the program and arguments it is given). MUST_OF, when not empty, names
# a function that prints, for a test's name, what its output must match (see
# run_judged), or nothing.
run_programs() {
    local setting=$1 must_of=$2 build=$3 root=$4 test target must
    shift 4
    for test in "${run_tests[@]}"; do
        must=""
        [[ -z $must_of ]] || must=$("$must_of" "$test")
        run_judged "$setting" "$test" "$must" "$@" "$build/tests/$test" --gtest_brief=1
    done
    for target in "${run_replays[@]}"; do
        run_judged "$setting" "replay_$target" "" "$@" "$build/tests/replay_$target" \
            "$root/fuzz/corpus/$target"
    done
}
