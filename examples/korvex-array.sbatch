#!/bin/bash
# Runs korvex over a list of data files as a Slurm job array: task i takes
# the i-th chunk of PER_TASK lines of the list. Every data file is independent
# of the others, so the chunks can run on any nodes in any order.
#
#   find "$PWD/data" -name '*.dat' > files.txt          # absolute paths
#   n=$(wc -l < files.txt); per=1000
#   sbatch --array=0-$(( (n + per - 1) / per - 1 )) --export=ALL,PER_TASK=$per \
#          examples/korvex-array.sbatch files.txt "$PWD/coeffs.fsc"
#
# Each task works in runs/TASK/ under the submission directory, so each has a
# run log of its own there (appends to one file from several machines are not
# atomic on network file systems); the score files go beside the data files.
#SBATCH --job-name=korvex
#SBATCH --cpus-per-task=1
#SBATCH --time=01:00:00
#SBATCH --output=korvex-%A_%a.out
set -euo pipefail

list=$(realpath "$1")       # one data file per line
coeffs=$(realpath "$2")     # the coefficient file
per=${PER_TASK:-1000}
task=${SLURM_ARRAY_TASK_ID:?run this with sbatch --array}

mkdir -p "${SLURM_SUBMIT_DIR:-.}/runs/$task"
cd "${SLURM_SUBMIT_DIR:-.}/runs/$task"

# Lines task*per+1 .. (task+1)*per of the list, NUL-separated for xargs.
tail -n +"$(( task * per + 1 ))" "$list" | head -n "$per" | tr '\n' '\0' |
    xargs -0 -r -n 200 -P "${SLURM_CPUS_PER_TASK:-1}" korvex -q -f "$coeffs"
