#!/usr/bin/env bash
# Checks the house rules a compiler does not: a file includes only the folders its target
# links, a product source stays under 500 lines, and every C++ file is laid out as
# .clang-format says. Prints one `path:line: problem` per finding and exits 1 on any.
# Usage: tests/house_check.sh [tree]   (default: the tree this script is in; it reads the
#        files git tracks there)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

problems=0
report() {
    echo "$1"
    problems=$((problems + 1))
}

# --- 1. Includes follow links --------------------------------------------------------------
# The truth is the build's own: each product folder X has a CMakeLists.txt with
# add_library(X ...), and target_link_libraries says what X and its programs link. Reading
# those lines, not a hand-kept list, keeps this check true when a link changes.
declare -A links public_links program_of
folders=()
for list in */CMakeLists.txt; do
    folder=${list%/CMakeLists.txt}
    # One command per line: comments dropped, lines joined, a line break after each ')'.
    commands=$(sed 's/#.*//' "$list" | tr '\n\t' '  ' | sed 's/)/)\n/g')
    grep -Eq "add_library\( *${folder}[ )]" <<< "$commands" || continue
    folders+=("$folder")
    while read -r command target rest; do
        case "$command" in
        add_executable\()
            # A program's own sources may include what the program links.
            for source in $rest; do program_of["$folder/$source"]=$target; done ;;
        target_link_libraries\()
            # PUBLIC, INTERFACE and keyword-less links pass on to whoever links the target;
            # PRIVATE ones serve the target itself only.
            kind=PUBLIC
            for word in $rest; do
                case "$word" in
                PUBLIC | INTERFACE | PRIVATE) kind=$word ;;
                *)
                    links[$target]+=" $word"
                    [ "$kind" = PRIVATE ] || public_links[$target]+=" $word" ;;
                esac
            done ;;
        esac
    done < <(grep -E '^ *(add_executable|target_link_libraries)\(' <<< "$commands" \
        | sed 's/^ *//; s/(/( /; s/)//')
done

# What a target can reach: itself, what it links, and all that those pass on in turn.
declare -A reach
passed_on() {  # prints the target and all it passes on, one per line
    echo "$1"
    local next
    for next in ${public_links[$1]-}; do passed_on "$next"; done
}
reach_of() {  # fills reach[$1]: " target linked... " with a space on each side of each name
    local next
    [ -n "${reach[$1]-}" ] && return
    reach[$1]=" $(
        { echo "$1"; for next in ${links[$1]-}; do passed_on "$next"; done; } \
            | sort -u | tr '\n' ' '
    )"
}

for folder in "${folders[@]}"; do
    while IFS=: read -r file line included; do
        included=${included#*\"}
        room=${included%%/*}
        [ "$room" = "$folder" ] && continue
        target=${program_of[$file]-$folder}
        reach_of "$target"
        [[ "${reach[$target]}" == *" $room "* ]] \
            || report "$file:$line: includes \"$included\" but $target does not link $room"
    done < <(git ls-files "$folder" | grep -E '\.(cc|h|S)$' \
        | xargs -r grep -HnoE '^ *# *include *"[^/"]+/[^"]*')
done

# --- 2. Product sources under 500 lines --------------------------------------------------
# Tests, fuzz harnesses and benchmarks are tables of cases and may run longer.
while read -r file; do
    count=$(wc -l < "$file")
    [ "$count" -le 500 ] || report "$file:501: $count lines, over the 500 a source file may have"
done < <(git ls-files '*.cc' '*.h' '*.S' | grep -vE '^(tests|fuzz|bench)/')

# --- 3. Laid out as .clang-format says -----------------------------------------------------
# Another clang-format version lays out some lines differently, so only Debian 12's 14 counts.
if ! clang-format --version 2> /dev/null | grep -q 'version 14\.'; then
    report ".clang-format:1: the layout check needs clang-format 14 (Debian's clang-format)"
else
    # One run over all files; the first line clang-format would change stands for its file.
    while IFS=: read -r file line; do
        report "$file:$line: not laid out as .clang-format says (clang-format -i $file)"
    done < <(git ls-files -z '*.cc' '*.h' | xargs -0 -r clang-format --dry-run 2>&1 \
        | grep -E '^[^ :]+:[0-9]+:[0-9]+: (warning|error): ' | cut -d: -f1,2 \
        | awk -F: '!seen[$1]++')
fi

if [ "$problems" -ne 0 ]; then
    echo "house_check.sh: the house rules fail, in the $problems places above"
    exit 1
fi
echo "house_check.sh: the house rules hold"
