#!/usr/bin/env bash
# Checks that every picture and file the installed READMEs point at is installed beside them, so
# that the documents read whole where the package puts them.
#   tests/package/check_readme_links.sh ROOT
# ROOT is where the package's files are, as /usr/share/doc/kestrava is under it.
set -euo pipefail
doc=$1/usr/share/doc/kestrava
failures=0
for readme in "$doc"/README.md.gz "$doc"/README.zh-CN.md.gz; do
  [ -f "$readme" ] || { echo "check_readme_links: no $readme" >&2; exit 1; }
  # Markdown links and pictures, [text](target) and ![text](target), that name no web address.
  while IFS= read -r target; do
    case "$target" in
      http://* | https://* | '#'*) continue ;;
    esac
    if [ ! -f "$doc/$target" ]; then
      echo "check_readme_links: $(basename "$readme") points at $target, which is not installed" >&2
      failures=$((failures + 1))
    fi
  done < <(zcat "$readme" | grep -o '\](\([^)]*\))' | sed 's/^](\(.*\))$/\1/' | sort -u)
done
[ "$failures" -eq 0 ] || exit 1
echo "readme links: every picture and file the READMEs point at is installed beside them"
