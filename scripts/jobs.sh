# shellcheck shell=bash
# Sourced by the scripts that build: sets `jobs`, how many compilers and
# tests run at once, from JOBS (default: one per core). `jobs_from` names
# where the value came from in the message, when not from JOBS.
jobs=${JOBS:-$(nproc)}
if ! [[ "${jobs}" =~ ^[1-9][0-9]*$ ]]; then
  echo "$(basename "$0"): ${jobs_from:-JOBS} takes a whole number of jobs above 0, not '${jobs}'" >&2
  exit 2
fi
