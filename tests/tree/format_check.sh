#!/usr/bin/env bash
# Every tracked C++ file is in the house format (.clang-format at the root).
set -uo pipefail
cd "${1:?source folder}"
if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format is not installed (package clang-format)"
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  exit 77
fi
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: the format check is skipped"
  exit 77
fi
mapfile -t files < <(git ls-files -- '*.h' '*.cpp' '*.cpp.in')
bad=()
for f in "${files[@]}"; do
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
done
if [ "${#bad[@]}" -gt 0 ]; then
  echo "not in the house format (run clang-format -i on them):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "${#files[@]} files in the house format"
