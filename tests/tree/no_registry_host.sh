#!/usr/bin/env bash
# The build's npm registry is a build setting: no tracked file may spell out the host of the
# registry this machine's npm uses. The host is read at run time, so this script names none.
set -uo pipefail
cd "${1:?source folder}"
if ! command -v npm >/dev/null 2>&1; then
  echo "npm is not installed: the registry-host check is skipped"
  exit 77
fi
registry=$(npm config get registry 2>/dev/null)
host=$(printf '%s' "$registry" | sed -E 's#^[A-Za-z][A-Za-z0-9+.-]*://([^/@]*@)?##; s#[:/].*$##')
if [ -z "$host" ]; then
  echo "npm names no registry: the registry-host check is skipped"
  exit 77
fi
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: the registry-host check is skipped"
  exit 77
fi
found=$(git grep -n -i -F -e "$host" -- . 2>/dev/null)
if [ -n "$found" ]; then
  echo "tracked files name the npm registry's host (use registry.example.test or a build setting):"
  printf '%s\n' "$found" | cut -c1-200
  exit 1
fi
echo "no tracked file names the npm registry's host"
