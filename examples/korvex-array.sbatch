#!/bin/bash
# Runs korvex over a list of data files as a Slurm job array: task i takes
# the i-th chunk of PER_TASK lines of the list and runs it with as many korvex
# processes at once as the task has CPUs (SLURM_CPUS_PER_TASK: 4 as asked
# below, or sbatch -c N). Every data file is independent of the others, so the chunks can run on
# any nodes in any order.
#
#   find "$PWD/data" -name '*.dat' > files.txt          # absolute paths
#   n=$(wc -l < files.txt); per=1000
#   PER_TASK=$per sbatch --array=0-$(( (n + per - 1) / per - 1 )) -c 4 \
#          examples/korvex-array.sbatch files.txt "$PWD/coeffs.fsc"
#
# (sbatch passes the environment, PER_TASK and RESUME with it, to the tasks;
# where the site's default is SBATCH_EXPORT=NONE, add
# --export=ALL,PER_TASK=$per.)
#
# Array size: every task id must be below the cluster's MaxArraySize
# (`scontrol show config | grep MaxArraySize`; 1001 unless the administrators
# changed it), so for more files raise PER_TASK rather than the number of
# tasks. A throttle after `%` bounds how many tasks run at once:
# `--array=0-99%10` runs at most 10 of the 100 tasks at any time.
#
# Resuming: a data file whose score file is already newer than the data file
# is skipped, so submitting the same array again after a failure, a
# cancellation or a time limit does only what is left (korvex renames a score
# file into place only once it is complete, so an existing one is whole).
# RESUME=0 in the environment (`RESUME=0 PER_TASK=$per sbatch ...`) runs
# every file again, as is needed after the coefficient file has changed.
#
# Each task works in runs/TASK/ under the submission directory, so each has a
# run log of its own there (appends to one file from several machines are not
# atomic on network file systems); every korvex process of the task adds one
# entry to it. The score files go beside the data files. A task whose korvex
# processes meet an error ends with a nonzero exit status (xargs: 123).
#SBATCH --job-name=korvex
#SBATCH --cpus-per-task=4
#SBATCH --time=01:00:00
#SBATCH --output=korvex-%A_%a.out
set -euo pipefail

list=$(realpath "$1")       # one data file per line
coeffs=$(realpath "$2")     # the coefficient file
per=${PER_TASK:-1000}
resume=${RESUME:-1}
procs=${SLURM_CPUS_PER_TASK:-1}
task=${SLURM_ARRAY_TASK_ID:?run this with sbatch --array}

# Sets score to the name of the score file korvex writes for the data file
# $1: the extension of the last path component (from its last dot, unless
# that dot begins the component) replaced by .sco, or .sco appended.
score_name() {
    local base=${1##*/}
    local stem=${base%.*}
    if [ -n "$stem" ] && [ "$stem" != "$base" ]; then
        score=${1%.*}.sco
    else
        score=$1.sco
    fi
}

# Lines task*per+1 .. (task+1)*per of the list, less the files already done.
files=()
skipped=0
while IFS= read -r f; do
    [ -n "$f" ] || continue
    if [ "$resume" != 0 ] && [ -e "$f" ]; then
        score_name "$f"
        if [ "$score" -nt "$f" ]; then
            skipped=$(( skipped + 1 ))
            continue
        fi
    fi
    files+=("$f")
done < <(tail -n +"$(( task * per + 1 ))" "$list" | head -n "$per")
echo "task $task: ${#files[@]} data files to run, $skipped already done"
(( ${#files[@]} )) || exit 0

mkdir -p "${SLURM_SUBMIT_DIR:-.}/runs/$task"
cd "${SLURM_SUBMIT_DIR:-.}/runs/$task"

# The files shared out among `procs` korvex processes at once, each taking
# at most 200 (several files per process save process starts; smaller
# batches even out files of different sizes).
batch=$(( (${#files[@]} + procs - 1) / procs ))
(( batch <= 200 )) || batch=200
printf '%s\0' "${files[@]}" |
    xargs -0 -r -n "$batch" -P "$procs" korvex -q -f "$coeffs"
