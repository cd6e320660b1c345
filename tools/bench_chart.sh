#!/usr/bin/env bash
# Usage: tools/bench_chart.sh TABLE CHART.svg
# Draws the closing table of the benchmark suite (tools/bench.sh; the text of a
# run, or a file holding just the table) as an SVG chart with gnuplot: one bar
# per row and peer from 1 to the median ratio peer time / library time on a
# logarithmic axis (right of the dashed line at 1 the library is faster), the
# range of the per-repetition ratios as a whisker, and the row's target as a
# black mark; bars of rows that meet their target are green, missed ones red,
# rows without a target grey.
set -euo pipefail
table=$1 chart=$2
command -v gnuplot >/dev/null || {
    echo "bench_chart: gnuplot is missing (tools/setup.sh test installs gnuplot-nox)" >&2
    exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# index, "row  peer", ratio, low, high, target (NaN: none), colour. The lines
# between the table's header and the first blank line after it; a row without a
# throughput (the formatting rows) has one field less before its ratio.
awk '
    /^row +peer +lib MB\/s/ { inside = 1; next }
    inside && NF == 0 { inside = 0 }
    inside {
        dash = 0
        for (i = 1; i <= NF; ++i) if ($i == "-") { dash = i; break }
        if (dash < 4) next
        target = "NaN"; colour = "0x9e9e9e"
        if ($(dash + 2) == ">=") {
            target = $(dash + 3)
            colour = $(dash + 4) == "met" ? "0x2e7d32" : "0xc62828"
        }
        printf "%d \"%s  %s\" %s %s %s %s %s\n", count++, $1, $2, $(dash - 2), $(dash - 1), $(dash + 1), target, colour
    }
' "$table" >"$work/rows.dat"
rows=$(wc -l <"$work/rows.dat")
[[ $rows -gt 0 ]] || { echo "bench_chart: no benchmark table in $table" >&2; exit 1; }

height=$((rows * 13 + 120))
gnuplot <<GNUPLOT
set terminal svg size 1000,$height dynamic noenhanced font "sans,10" background rgb "white"
set output "$chart"
set title "peer time / library time, median and range of the repetitions (above 1: the library is faster)"
set logscale x 10
set xrange [0.005:100]
set xtics ("0.01" 0.01, "0.1" 0.1, "0.5" 0.5, "1" 1, "2" 2, "5" 5, "10" 10, "50" 50)
set grid xtics lc rgb "#dddddd"
set yrange [$rows:-1]
set ytics nomirror font ",8"
set format y ""
set key off
set lmargin 42
set arrow from 1, graph 0 to 1, graph 1 nohead dashtype 2 lc rgb "#555555"
set style fill solid 0.8 noborder
plot "$work/rows.dat" using (\$3):1:(\$3 < 1 ? \$3 : 1):(\$3 < 1 ? 1 : \$3):(\$1 - 0.35):(\$1 + 0.35):(\$7):ytic(2) \
         with boxxyerror lc rgb variable, \
     "" using 3:1:4:5 with xerrorbars pt -1 lc rgb "#333333", \
     "" using 6:1 with points pt 9 ps 0.6 lc rgb "black"
GNUPLOT
echo "bench_chart: $rows rows drawn in $chart"
