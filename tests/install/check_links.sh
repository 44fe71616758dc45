#!/bin/sh
# Checks that every relative link of the Markdown pages given, [text](target) and
# ![text](target) alike, names a file or folder that exists, taken from the page's own folder.
# Links with a scheme (https:, mailto:) and those within a page (#...) are left alone, as
# is whatever stands in code, fenced or between backticks. One line per broken link.
# Usage: check_links.sh PAGE...
set -u

if [ "$#" -lt 1 ]; then
  echo "usage: check_links.sh PAGE..." >&2
  exit 2
fi

status=0
checked=0
tab=$(printf '\t')
for page in "$@"; do
  if [ ! -r "$page" ]; then
    echo "$page: cannot be read"
    status=1
    continue
  fi
  folder=$(dirname "$page")
  # Each link as "line<TAB>target". Only "](target)" is sought, so that a link whose text
  # is wrapped over two lines is found on the line of its target.
  links=$(awk '
    /^ *```/ { fenced = !fenced; next }
    fenced { next }
    {
      line = $0
      gsub(/`[^`]*`/, "", line)
      while (match(line, /\]\([^)]*\)/)) {
        target = substr(line, RSTART + 2, RLENGTH - 3)
        line = substr(line, RSTART + RLENGTH)
        sub(/^ +/, "", target)
        sub(/ +"[^"]*"$/, "", target)
        sub(/^</, "", target); sub(/>$/, "", target)
        if (target ~ /^[A-Za-z][A-Za-z0-9+.-]*:/ || target ~ /^#/) continue
        sub(/[#?].*$/, "", target)
        print NR "\t" target
      }
    }' "$page")
  [ -n "$links" ] || continue
  while IFS="$tab" read -r line target; do
    checked=$((checked + 1))
    if [ -z "$target" ] || [ ! -e "$folder/$target" ]; then
      echo "$page:$line: broken link: ${target:-(empty)}"
      status=1
    fi
  done <<EOF
$links
EOF
done
[ "$status" -eq 0 ] && echo "$checked relative links in $# pages point at files that exist"
exit "$status"
