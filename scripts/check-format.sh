#!/usr/bin/env bash
# Fails when a C or C++ source of the repository drifts from .clang-format; lists the files.
# Usage: scripts/check-format.sh          check
#        scripts/check-format.sh --fix    reformat them in place
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
drifting=()
for file in "${files[@]}"; do
    clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || drifting+=("$file")
done
if [ ${#drifting[@]} -gt 0 ]; then
    echo "clang-format: ${#drifting[@]} file(s) drift from .clang-format (scripts/check-format.sh --fix):" >&2
    printf '  %s\n' "${drifting[@]}" >&2
    exit 1
fi
echo "clang-format: every source file is formatted"
