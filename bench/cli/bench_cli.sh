#!/usr/bin/env bash
# vermo-cli as scripts call it: the whole-process time of each short command
# next to `echo 0 0 | cs2cs EPSG:2180 EPSG:4326`, and a stream of points
# through `latlon --epsg 2180` next to cs2cs on the same input.
#
#   bench/cli/bench_cli.sh [VERMO_CLI] [--runs N] [--points N]
#
# Prints one line per figure: the median of N runs in milliseconds and the
# ratio to cs2cs, with the target (2x for a start, 1.5x for the stream).
# Each command's runs take turns with runs of cs2cs, and its ratio is to the
# median of those: on a shared machine whose load drifts, both sides of a
# ratio then see the same load.
set -euo pipefail

cli=${1:-build/src/cli/vermo-cli}
[[ $# -gt 0 ]] && shift
runs=15
points=1000000
while [[ $# -gt 0 ]]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --points) points=$2; shift 2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
command -v cs2cs >/dev/null || { echo "cs2cs is needed (proj-bin)" >&2; exit 2; }
[[ -x "$cli" ]] || { echo "no vermo-cli at $cli" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VERMO_DATA_DIR=$work/data QT_QPA_PLATFORM=offscreen
mkdir -p "$VERMO_DATA_DIR"

# The wall time, in microseconds, of running the shell command string $1 once.
run_us()
{
    local t0 t1
    t0=$(date +%s%N)
    bash -c "$1" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    echo $(( (t1 - t0) / 1000 ))
}

# The median of the numbers on standard input, in milliseconds from microseconds.
median_ms()
{
    sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'
}

baseline="echo 0 0 | cs2cs EPSG:2180 EPSG:4326"

"$cli" new "$work/p.vermo" >/dev/null
printf '1\t500000\t500000\t100\tK\n' > "$work/points.txt"

all_base=()
row()
{
    local label=$1 cmd=$2 target=$3
    local i ms base
    local mine=() theirs=()
    run_us "$cmd" >/dev/null # a warm-up: the files in the cache, as a script's second call finds them
    for (( i = 0; i < runs; i++ )); do
        theirs+=( "$(run_us "$baseline")" )
        mine+=( "$(run_us "$cmd")" )
    done
    all_base+=( "${theirs[@]}" )
    ms=$(printf '%s\n' "${mine[@]}" | median_ms)
    base=$(printf '%s\n' "${theirs[@]}" | median_ms)
    awk -v l="$label" -v ms="$ms" -v b="$base" -v t="$target" \
        'BEGIN { r = ms / b; printf "%-44s %8.1f ms  %5.2fx cs2cs (%.1f ms)", l, ms, r, b;
                 if (t == "-") printf "\n"; else printf "  (target %sx: %s)\n", t, (r <= t ? "met" : "NOT met") }'
}

row "vermo-cli --version" "'$cli' --version" 2
row "vermo-cli --help" "'$cli' --help" 2
row "vermo-cli info" "'$cli' info '$work/p.vermo'" 2
row "vermo-cli info --json" "'$cli' info '$work/p.vermo' --json" 2
row "vermo-cli latlon --epsg 2180 X Y" "'$cli' latlon --epsg 2180 500000 500000" 2
row "vermo-cli latlon (one line on stdin)" "echo 500000 500000 | '$cli' latlon --epsg 2180" 2
row "vermo-cli cs65" "'$cli' cs65 --zone 1 --direction 2 5517488.5 4598889.1" 2
row "vermo-cli new" "rm -f '$work/n.vermo'; '$cli' new '$work/n.vermo'" 2
row "vermo-cli export-points" "'$cli' export-points '$work/p.vermo' '$work/out.txt'" 2
row "vermo-cli send (nobody listening)" "'$cli' send '$work/p.vermo' 127.0.0.1 --port 9" 2
row "vermo-cli preview (no such template)" "'$cli' preview '$work/points.txt' --template none" 2
row "vermo-cli save --help" "'$cli' save --help" 2
row "vermo-cli save (map platform, for scale)" "'$cli' save '$work/p.vermo' --epsg 2180 --no-vectors" -
printf '%-44s %8s ms\n' "cs2cs EPSG:2180 EPSG:4326 (one point), all runs" "$(printf '%s\n' "${all_base[@]}" | median_ms)"

# The stream: the same points through both programs.
awk -v n="$points" 'BEGIN { srand(7); for (i = 0; i < n; i++) printf "%.3f %.3f\n", 300000 + rand() * 500000, 200000 + rand() * 600000 }' > "$work/pairs.txt"
stream_ms()
{
    local cmd=$1 t0 t1
    t0=$(date +%s%N)
    bash -c "$cmd" >/dev/null
    t1=$(date +%s%N)
    echo $(( (t1 - t0) / 1000000 ))
}
# cs2cs takes easting first; vermo-cli's ticked box takes northing first: the same pairs either way.
c=$(stream_ms "cs2cs -f %.12f EPSG:2180 EPSG:4326 < '$work/pairs.txt'")
v=$(stream_ms "'$cli' latlon --epsg 2180 < '$work/pairs.txt'")
printf '%-44s %8s ms\n' "cs2cs, $points points" "$c"
awk -v l="vermo-cli latlon --epsg 2180, $points points" -v ms="$v" -v b="$c" \
    'BEGIN { r = ms / b; printf "%-44s %8.1f ms  %5.2fx cs2cs  (target 1.5x: %s)\n", l, ms, r, (r <= 1.5 ? "met" : "NOT met") }'
