# shellcheck shell=bash disable=SC2034
# The benchmark workloads, sourced by run.sh and ceiling.sh: korvex's
# arguments, the files it reads (the floor reads the same) and the files it
# writes. Paths are relative to the workload folder;
# the shell expands the globs of workload e.
declare -gA args=(
  [a]="-f a.fsc a.dat"
  [b]="-a -f b.fsc b.dat"
  [c]="-i -a -f c.fsc c.sco"
  [d]="-s 5 -f d.fsc d.dat"
  [e]="-f e.fsc e/*.dat"
  [f]="--csv -f f.fsc f.csv"
  [g]="--csv '--sep=;' --decimal=, -f g.fsc g.csv"
)
declare -gA inputs=([a]="a.fsc a.dat" [b]="b.fsc b.dat" [c]="c.fsc c.sco" [d]="d.fsc d.dat" [e]="e.fsc e/*.dat"
                    [f]="f.fsc f.csv" [g]="g.fsc g.csv")
declare -gA outputs=([a]="a.sco" [b]="b.sco" [c]="c.tad" [d]="d.sco" [e]="e/*.sco" [f]="f.sco" [g]="g.sco")
# Workloads the numpy and data.table scripts do not read (f, g: tables).
declare -gA korvex_only=([f]=1 [g]=1)
