#!/usr/bin/env bash
# Checks what the Linux package carries besides the programs: the desktop entry, the AppStream
# metainfo, the manual pages and the bash completion; that the manual and the completion know
# every command and option kv5tool has; and that an install puts them where desktops look.
# Uses a built tree (default: build, the debug preset); needs no release build.
# Usage: scripts/check-package.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
resources=kv5edit/resources
status=0
fail() { echo "check-package: $*" >&2; status=1; }

echo "== desktop entry"
desktop-file-validate "$resources/kv5edit.desktop" || fail "the desktop entry does not validate"

echo "== AppStream metainfo"
appstreamcli validate --no-net "$resources/com.ornvek.KV5Edit.metainfo.xml" ||
  fail "the metainfo does not validate"

echo "== manual pages"
for page in docs/man/kv5edit.1 docs/man/kv5tool.1; do
  warnings=$(groff -man -ww -z "$page" 2>&1) || fail "$page does not render"
  [ -z "$warnings" ] || fail "$page: $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" >/dev/null 2>&1 || fail "man cannot show $page"
done

echo "== bash completion"
completion="$resources/kv5tool.bash-completion"
bash -n "$completion" || fail "the completion script does not parse"
# What a shell offers after the words given (the last one is being typed).
offers() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kv5tool; echo "${COMPREPLY[*]}"' \
    _ "$completion" "$@"
}
[ "$(offers kv5tool fl)" = "flash" ] || fail "kv5tool fl does not complete to flash"
[ "$(offers kv5tool preset f)" = "factory" ] || fail "kv5tool preset f does not complete to factory"
[ "$(offers kv5tool flash --mode s)" = "safe" ] || fail "--mode s does not complete to safe"

echo "== every kv5tool command and option in the manual and the completion"
tool="$build/bin/kv5tool"
if [ -x "$tool" ]; then
  commands=$("$tool" --help | awk '/^  [a-z]/ {print $1}')
  [ -n "$commands" ] || fail "kv5tool --help lists no commands"
  for command in $commands; do
    grep -q "^\.B.* $command\b\|^\.BI \"$command\b\|^\.BI \"$command " docs/man/kv5tool.1 ||
      grep -q "\"$command " docs/man/kv5tool.1 || fail "the manual lacks the command $command"
    grep -qw "$command" "$completion" || fail "the completion lacks the command $command"
    for option in $("$tool" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
      [ "$option" = "--help" ] && continue
      grep -q -- "$(printf '%s' "$option" | sed 's/-/\\\\-/g')" docs/man/kv5tool.1 ||
        fail "the manual lacks $command $option"
      grep -q -- "$option" "$completion" || fail "the completion lacks $command $option"
    done
  done
  for option in $("$build/bin/kv5edit" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$(printf '%s' "$option" | sed 's/-/\\\\-/g')" docs/man/kv5edit.1 ||
      fail "the manual lacks kv5edit $option"
  done
else
  fail "no $tool: build first"
fi

echo "== installed files"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null || fail "the install fails"
for file in bin/kv5edit share/applications/com.ornvek.KV5Edit.desktop \
            share/metainfo/com.ornvek.KV5Edit.metainfo.xml share/man/man1/kv5edit.1.gz \
            share/man/man1/kv5tool.1.gz share/icons/hicolor/scalable/apps/kv5edit.svg; do
  [ -f "$stage/usr/$file" ] || fail "the install lacks $file"
done
if [ -x "$tool" ]; then
  [ -f "$stage/usr/share/bash-completion/completions/kv5tool" ] ||
    fail "the install lacks the completion"
fi
if ! tree=$(appstreamcli validate-tree --no-net "$stage/usr" 2>&1); then
  echo "$tree" >&2
  fail "the installed tree does not validate"
fi

[ $status -eq 0 ] && echo "package checks passed"
exit $status
