# Timing helpers sourced by the benchmark scripts.
#
#   pair "PLAIN" "TRESORIX" [RESET]
# runs the two shell command lines three times in turn (plain, Tresorix,
# plain, ...), each after RESET and a sync outside the timed region, and
# sets t_plain and t_tresorix to the best time of each, in seconds. Taking
# turns keeps a load that comes and goes on the machine from favouring one
# side.
#
#   ratio A B      prints A / B with two decimals
#   peak_mib CMD   prints the peak resident memory of the command line in MiB

now() { date +%s.%N; }

time_once() { # prints the seconds one run of the command line takes
    local t0 t1
    t0=$(now)
    bash -c "$1" >/dev/null
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}

pair() {
    local plain=$1 tresorix=$2 reset=${3:-true} t
    t_plain=""
    t_tresorix=""
    for _ in 1 2 3; do
        bash -c "$reset"
        sync
        t=$(time_once "$plain")
        if [ -z "$t_plain" ] || [ "$(echo "$t < $t_plain" | bc -l)" = 1 ]; then t_plain=$t; fi
        bash -c "$reset"
        sync
        t=$(time_once "$tresorix")
        if [ -z "$t_tresorix" ] || [ "$(echo "$t < $t_tresorix" | bc -l)" = 1 ]; then
            t_tresorix=$t
        fi
    done
}

ratio() { echo "scale=2; $1 / $2" | bc -l; }

peak_mib() {
    local out kb
    out=$(mktemp)
    /usr/bin/time -o "$out" -f '%M' bash -c "exec $1" >/dev/null 2>&1 || true
    kb=$(tail -1 "$out")
    rm -f "$out"
    echo $((kb / 1024))
}
