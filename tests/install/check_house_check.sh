#!/usr/bin/env bash
# Trials of tests/house_check.sh on a tree of two rooms made here, b linking a: as made it
# passes; each planted problem fails it, named on a line of its own.
# Exits with 77 (skipped) without git or clang-format 14, which the check needs.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
command -v git > /dev/null || exit 77
clang-format --version 2> /dev/null | grep -q 'version 14\.' || exit 77

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/clean/a" "$work/clean/b"
cd "$work/clean"
cp "$top/.clang-format" .
echo 'add_library(a STATIC a.cc)' > a/CMakeLists.txt
printf 'add_library(b STATIC b.cc)\ntarget_link_libraries(b PUBLIC a)\n' > b/CMakeLists.txt
printf '// Room a.\nint a() { return 1; }\n' > a/a.cc
printf '// Room b, which links a.\n#include "a/a.h"\n' > b/b.cc
git init -q . && git add .
"$top/tests/house_check.sh" . > /dev/null || { echo "the clean tree fails the check" >&2; exit 1; }

# trial <file> <text appended to it> <the finding expected>: on a fresh copy of the tree.
trial() {
    rm -rf "$work/trial" && cp -r "$work/clean" "$work/trial" && cd "$work/trial"
    echo "$2" >> "$1" && git add "$1"
    if found=$("$top/tests/house_check.sh" .); then
        echo "passes with $1 planted, expected: $3" >&2
        exit 1
    fi
    grep -qF "$3" <<< "$found" || { echo "expected: $3; found: $found" >&2; exit 1; }
}
trial a/a.cc '#include "b/b.h"' 'a/a.cc:3: includes "b/b.h" but a does not link b'
trial a/long.cc "$(yes // | head -n 501)" 'a/long.cc:501: 501 lines, over the 500'
trial a/crooked.cc 'int  crooked;' 'a/crooked.cc:1: not laid out as .clang-format says'
