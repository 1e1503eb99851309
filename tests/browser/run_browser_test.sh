#!/usr/bin/env bash
# Opens the bundled example as a two-train and a one-train page in headless
# Chromium, lays out the table from the browser's DOM with its row spans, and
# compares that grid with the expected one. Exits 77 (skipped) when no
# Chromium is found: on PATH as chromium, or named by $CHROMIUM.
#
#   run_browser_test.sh path/to/railgrid path/to/source
set -euo pipefail
railgrid=$1
source=$2
browser=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$browser" ] || [ ! -x "$browser" ]; then
  echo "skipped: no Chromium found (set CHROMIUM to its path)"
  exit 77
fi
flags=(--headless --disable-gpu --disable-quic --no-first-run
       --disable-background-networking --disable-component-update --disable-sync)
# Chromium refuses to start as root with its sandbox on.
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source"/examples/48sked.txt "$source"/examples/49sked.txt "$work"
cd "$work"
"$railgrid" 48 49 -o two_trains.html
"$railgrid" 48 -o one_train.html

status=0
for page in two_trains one_train; do
  { cat "$page.html"; echo '<script>'; cat "$source/tests/browser/grid.js"; echo '</script>'; } \
    > "$page-check.html"
  timeout 120 "$browser" "${flags[@]}" --user-data-dir="$work/profile-$page" \
    --dump-dom "file://$work/$page-check.html" 2>/dev/null > "$page.dom"
  sed -n '/<pre id="grid">/,/<\/pre>/p' "$page.dom" | sed '1d;$d' > "$page.grid"
  if diff -u "$source/tests/browser/$page.grid" "$page.grid"; then
    echo "$page: the browser's grid is the expected one"
  else
    echo "$page: the browser's grid differs from the expected one"
    status=1
  fi
done
exit $status
