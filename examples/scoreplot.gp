# Score plot: factor score 2 against factor score 1 of every row of a score
# file, drawn into a PNG.
#
#   gnuplot -c examples/scoreplot.gp [SCOREFILE [PNGFILE]]
#
# SCOREFILE defaults to examples/wine.sco (what `korvex -a -f examples/wine.fsc
# examples/wine.dat` writes), PNGFILE to the score file's name with ".png"
# appended. The score file needs at least two scores per line (korvex -s 2 or
# more, or -a).

scores = (ARGC >= 1) ? ARG1 : "examples/wine.sco"
picture = (ARGC >= 2) ? ARG2 : scores . ".png"

if (strstrt(GPVAL_TERMINALS, "pngcairo") > 0) {
    set terminal pngcairo size 640,480 font "sans,10"
} else {
    set terminal png size 640,480
}
set output picture

# The file's last path component, for the title; "_" would start a subscript.
name = scores
while (strstrt(name, "/") > 0) { name = name[strstrt(name, "/") + 1:] }
set title sprintf("korvex score plot: %s", name) noenhanced
set xlabel "factor score 1"
set ylabel "factor score 2"
set offsets graph 0.05, graph 0.05, graph 0.05, graph 0.05
set grid lc rgb "#dddddd"
set xzeroaxis lt 1 lc rgb "#999999"
set yzeroaxis lt 1 lc rgb "#999999"
set key off

stats scores using 1:2 nooutput
set label 1 sprintf("%d rows", STATS_records) at graph 0.02, graph 0.95 left

plot scores using 1:2 with points pt 7 ps 0.8 lc rgb "#1f5f9f"

set output
