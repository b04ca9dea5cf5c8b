#!/usr/bin/env bash
# Checks every C and C++ source file that git tracks against .clang-format,
# with Debian's clang-format (CLANG_FORMAT names another). Lists each file
# that the formatter would change and ends with 1 when there is one, 0 when
# every file is formatted; 2 when clang-format cannot be run.
#   scripts/check_format.sh          check the whole tree
#   scripts/check_format.sh FILE...  check only these files
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
  echo "check_format: $clang_format not found (Debian package clang-format)" >&2
  exit 2
fi

if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
fi

flagged=0
for file in "${files[@]}"; do
  if ! "$clang_format" --style=file --dry-run --Werror "$file" 2>/dev/null; then
    echo "$file"
    flagged=$((flagged + 1))
  fi
done
if ((flagged)); then
  echo "check_format: $flagged of ${#files[@]} files differ from .clang-format" >&2
  exit 1
fi
echo "check_format: ${#files[@]} files follow .clang-format" >&2
