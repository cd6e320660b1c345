# Sourced by the shell tests: how a test fails, and how it runs a step whose
# output matters only when the step fails. Messages name the test's script; a
# step's output goes to $work/step.log.

fail() {
    echo "$(basename "$0" .sh): $*" >&2
    exit 1
}

quiet() {
    local log=$work/step.log
    "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }
}
