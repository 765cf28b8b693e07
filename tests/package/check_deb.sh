#!/usr/bin/env bash
# Checks the Debian package as a till's administrator meets it: lintian finds no error, the
# software-centre metadata and the desktop entry validate, and the programs unpacked into a
# scratch root (dpkg -x) print and preview the sample receipt from there, and speak Chinese
# under a Chinese locale with the catalogs and manual pages the package installs.
#   tests/package/check_deb.sh PACKAGE.deb REFERENCE_KESTRAVA_PRINT
set -euo pipefail
deb=$(realpath "$1")
reference=$(realpath "$2")
cd "$(dirname "$0")/../.."
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() {
  echo "check_deb: $*" >&2
  exit 1
}

lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors"
echo "lintian: no error"

dpkg-deb -x "$deb" "$root"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$root"/usr/share/applications/*.desktop
echo "metadata: the metainfo and the desktop entry validate"
tests/package/check_readme_links.sh "$root"

"$root/usr/bin/kestrava-print" --port "$root/receipt.prn" samples/receipt.txt
"$reference" --port "$root/reference.prn" samples/receipt.txt
cmp "$root/receipt.prn" "$root/reference.prn" || fail "the installed kestrava-print printed other bytes"
# --preview runs the installed kestrava-preview beside it.
"$root/usr/bin/kestrava-print" --preview "$root/receipt.png" samples/receipt.txt
[ -s "$root/receipt.png" ] || fail "the installed kestrava-print drew no preview"
# A queue is reached through the installed spooler module, found beside the programs.
set +e
reason=$(printf 'a\n' | "$root/usr/bin/kestrava-print" --port "printer:q@127.0.0.1:1" 2>&1)
set -e
case "$reason" in
  *"cannot reach the print server 127.0.0.1:1"*) ;;
  *) fail "the installed spooler module was not used: $reason" ;;
esac
man -l "$root/usr/share/man/man1/kestrava-print.1.gz" >/dev/null 2>&1 || fail "the manual page does not read"
echo "scratch install: kestrava-print prints the sample receipt, previews it and reaches its module"

for page in kestrava-print kestrava-preview kestrava; do
  chinese="$root/usr/share/man/zh_CN/man1/$page.1.gz"
  shown=$(MANWIDTH=80 man -l "$chinese" 2>/dev/null)
  grep -q '^名称' <<<"$shown" || fail "$chinese does not read as Chinese"
done
[ -f "$root/usr/share/locale/zh_CN/LC_MESSAGES/kestrava.mo" ] || fail "the package has no Chinese catalog"
tests/language/check_language.sh "$root/usr/bin/kestrava-print" "$root/usr/bin/kestrava-preview" |
  sed 's/^/  /'
echo "languages: the unpacked tools and the spooler module speak Chinese, and the manual pages read"
