#!/usr/bin/env bash
# Runs the real tools as an operator would, under a Chinese locale and under C, and checks that
# each speaks the locale's language but for the notices, which stay the same in every language.
#   tests/language/check_language.sh KESTRAVA-PRINT KESTRAVA-PREVIEW
# The zh_CN.UTF-8 locale comes from LOCPATH, or is made in a scratch folder when that is unset.
set -euo pipefail
print=$1
preview=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ -z "${LOCPATH:-}" ]; then
  export LOCPATH=$scratch/locales
  mkdir -p "$LOCPATH"
  localedef -i zh_CN -f UTF-8 "$LOCPATH/zh_CN.UTF-8"
  localedef -i zh_CN -f GBK "$LOCPATH/zh_CN.GBK"
fi
failures=0
expect() { # NAME WANTED GOT
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  wanted: %q\n  got:    %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}
contains() { # NAME NEEDLE HAYSTACK
  if [[ $3 != *"$2"* ]]; then
    printf 'FAIL %s: %q not in:\n%s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}
in_chinese() { env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=zh_CN.UTF-8 "$@"; }
in_c() { env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C "$@"; }
in_gbk() { env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=zh_CN.GBK "$@"; }
missing=$scratch/no/such.prn

help=$(in_chinese "$print" --help)
contains "print help, Chinese usage" "用法: kestrava-print [选项] [FILE]" "$help"
contains "print help, Chinese option" "--spacing TEXT    行间距，单位为点（默认 2）" "$help"
help=$(in_c "$print" --help)
contains "print help, English usage" "Usage: kestrava-print [OPTIONS] [FILE]" "$help"
contains "print help, English option" "--spacing TEXT    the line spacing in dots (default 2)" "$help"

help=$(in_chinese "$preview" --help)
contains "preview help, Chinese usage" "用法: kestrava-preview [选项] [STREAM]" "$help"
contains "preview help, Chinese option" "--png OUT.png     把票据画成纸上的点" "$help"
contains "preview help, Chinese listener" "--into DIR        --listen 存放作业的文件夹；不存在时会创建" "$help"
help=$(in_c "$preview" --help)
contains "preview help, English usage" "Usage: kestrava-preview [OPTIONS] [STREAM]" "$help"

said=$(in_chinese "$print" --port "$missing" <<<"a" 2>&1 || true)
expect "port failure, Chinese detail" \
  $'温馨提示: 打印机端口连接错误.\nkestrava-print: '"$missing"': 没有那个文件或目录' "$said"
said=$(in_c "$print" --port "$missing" <<<"a" 2>&1 || true)
expect "port failure, English detail" \
  $'温馨提示: 打印机端口连接错误.\nkestrava-print: '"$missing"': No such file or directory' "$said"

said=$(in_chinese "$preview" --width 9 - </dev/null 2>&1 || true)
expect "preview usage error, Chinese" \
  $'kestrava-preview: --width: 9 不是 16 到 4096 之间的整数\n请试试 \'kestrava-preview --help\'。' "$said"
said=$(in_c "$preview" --width 9 - </dev/null 2>&1 || true)
expect "preview usage error, English" \
  $'kestrava-preview: --width: 9 is not a whole number from 16 to 4096\nTry \'kestrava-preview --help\'.' "$said"

# Without kestrava-preview beside it, --preview says that it cannot start it, in the locale's
# language too: a copy of the tool with its catalogs and nothing else.
mkdir -p "$scratch/alone"
cp "$print" "$scratch/alone/"
catalogs=$(dirname "$print")/locale
[ -d "$catalogs" ] || catalogs=$(dirname "$print")/../share/locale
cp -r "$catalogs" "$scratch/alone/locale"
said=$(in_chinese "$scratch/alone/$(basename "$print")" --preview "$scratch/alone.png" <<<"a" 2>&1 || true)
expect "preview program missing, Chinese" \
  "kestrava-print: 无法启动 $scratch/alone/kestrava-preview: 没有那个文件或目录" "$said"
said=$(in_c "$scratch/alone/$(basename "$print")" --preview "$scratch/alone.png" <<<"a" 2>&1 || true)
expect "preview program missing, English" \
  "kestrava-print: cannot start $scratch/alone/kestrava-preview: No such file or directory" "$said"

# The spooler module, loaded beside the programs, speaks through the same catalog.
said=$(printf 'a\n' | in_chinese "$print" --port "printer:q@127.0.0.1:1" 2>&1 || true)
contains "spooler module, Chinese reason" "无法连接打印服务器 127.0.0.1:1" "$said"

# What --status says of a file, a pipe and a device is in the locale's language too.
: >"$scratch/old.prn"
mkfifo "$scratch/pipe"
said=$(in_chinese "$print" --status --port "$scratch/new.prn" || true)
contains "status of a new file, Chinese" "不存在；打印时会把它创建为文件" "$said"
said=$(in_chinese "$print" --status --port "$scratch/old.prn" || true)
contains "status of a file, Chinese" "是可写的文件；打印时会先清空它" "$said"
said=$(in_chinese "$print" --status --port "$scratch/pipe" || true)
contains "status of a pipe, Chinese" "是管道；打印时会等待读取方" "$said"
said=$(in_chinese "$print" --status --port "$scratch/no/such.prn" || true)
contains "status of a missing folder, Chinese" "没有文件夹 $scratch/no" "$said"
said=$(in_chinese "$print" --status --port /dev/null || true)
contains "status of a device, Chinese" "可以打开，但无法告知打印机的状态" "$said"

# A GBK terminal gets GBK text, the notice, the catalog's words and the system's reason alike;
# the bytes sent to the port stay the same in every locale.
bytes=$(in_gbk "$print" --port "$missing" <<<"a" 2>&1 | od -An -tx1 | tr -d ' \n' || true)
expect "GBK terminal, the notice's bytes" "cec2dcb0cce1cabe" "${bytes:0:16}"
said=$(in_gbk "$print" --port "$missing" <<<"a" 2>&1 | iconv -f GBK -t UTF-8 || true)
expect "GBK terminal, every line" \
  $'温馨提示: 打印机端口连接错误.\nkestrava-print: '"$missing"': 没有那个文件或目录' "$said"
said=$(in_gbk "$print" --status --port "$scratch/pipe" | iconv -f GBK -t UTF-8 || true)
contains "GBK terminal, a status detail" "是管道；打印时会等待读取方" "$said"
# The preview's warnings reach a GBK terminal too, through kestrava-print.
printf 'a\x07b\n' >"$scratch/bell.txt"
said=$(in_gbk "$print" --preview "$scratch/bell.png" "$scratch/bell.txt" 2>&1 | iconv -f GBK -t UTF-8 || true)
contains "GBK terminal, a preview's warning" "警告: 预览: 第 4 字节" "$said"
in_gbk "$print" --port "$scratch/gbk.prn" <<<"合计: 12.5元"
in_c "$print" --port "$scratch/c.prn" <<<"合计: 12.5元"
expect "the port's bytes whatever the locale" "$(od -An -tx1 "$scratch/c.prn")" \
  "$(od -An -tx1 "$scratch/gbk.prn")"

# LANGUAGE comes first where the locale is not C, as everywhere in GNU gettext.
said=$(env -u LC_ALL LANG=zh_CN.UTF-8 LANGUAGE=en "$print" --bogus 2>&1 || true)
expect "LANGUAGE before LANG" $'kestrava-print: unknown option --bogus\nTry \'kestrava-print --help\'.' "$said"
said=$(env -u LANGUAGE LANG=C LC_MESSAGES=zh_CN.UTF-8 "$print" --bogus 2>&1 || true)
expect "LC_MESSAGES before LANG" $'kestrava-print: 未知选项 --bogus\n请试试 \'kestrava-print --help\'。' "$said"

if [ "$failures" -ne 0 ]; then
  echo "$failures language checks failed"
  exit 1
fi
