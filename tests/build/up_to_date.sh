#!/usr/bin/env bash
# `make run` and `make test` configure before every build. On a built tree that must compile and
# link nothing: a relink takes a minute on a busy machine, and a test running meanwhile may find
# the program half-written.
set -euo pipefail
src=$1 build=$2
cmake -S "$src" -B "$build" >/dev/null
# A dry run of the program's build: every step it would take is printed, none is taken.
plan=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL cmake --build "$build" --target ostrel -- -n 2>&1)
if steps=$(grep -E 'Building|Linking|Generating|Embedding' <<<"$plan"); then
  echo "An up-to-date tree would be rebuilt after a configure:" >&2
  echo "$steps" >&2
  exit 1
fi
