#!/usr/bin/env bash
# Opens timetable pages in headless Chromium and checks what the browser
# makes of them. Exits 77 (skipped) when no Chromium is found (on PATH as
# chromium, or named by $CHROMIUM), or a tool a check needs is missing;
# with RAILGRID_REQUIRE_BROWSER set (as .ci/run sets it), a missing tool
# fails the check instead.
#
#   run_browser_test.sh path/to/railgrid path/to/source [grid|layout|print|axe]
#   run_browser_test.sh path/to/railgrid path/to/source index DIR
#   run_browser_test.sh path/to/railgrid path/to/source tables DIR
#
# grid (the default): the bundled example as a two-train and a one-train
#   page, classic and modern; the table is laid out from the browser's DOM
#   with its row spans and compared with the expected grid. A long generated
#   pair is laid out in both formats and the two grids compared, and the
#   modern page with UTF-8 names from a station file is laid out. A route
#   table of three trains is laid out at 1200 and 400 CSS px and compared
#   with its expected grid.
# layout: the modern example pages, and their route table, at 1200 and
#   400 CSS px width, and a route table of eight trains at 400 (see
#   layout.js for the checks).
# print: the modern page of a long pair printed to PDF; every page of it
#   must repeat the header rows, hold only whole rows, and give every row
#   its days on each side; and a route table of twelve trains, printed
#   landscape in parts of ten trains that each carry the station columns
#   and end with the key, each part's rows the screen table's cells of its
#   trains (see sheets.js). Needs pdftotext and pdfinfo (poppler-utils).
# axe: axe-core's WCAG 2.1 A and AA rules on the modern example pages (two
#   trains and one, and one with stop-kind marks) and on a route table of
#   eight trains, marks among them; any violation
#   fails. Needs axe-core: axe.min.js named
#   by $AXE_CORE, or in node_modules/axe-core of the source's build/, of
#   npm's global root, /usr/local/lib or /usr/lib.
# index: railgrid-gtfs's index page DIR/index.html at 320 CSS px (see
#   index.js: it fits, and its filter box narrows the list), then axe-core
#   on it and on every other page in DIR.
# tables: each route table DIR/route-*.html, as railgrid-gtfs --routes --csv
#   wrote it, laid out at 1200 CSS px (table_grid.js: its caption, its
#   header and body rows as a grid, its notes); its CSV beside it held to
#   that grid cell for cell (table_csv.py, needs python3); what the browser
#   shows of every table compared with published_tables.grid; then, where
#   axe-core is found, its rules on every table.
set -euo pipefail
railgrid=$1
source=$2
mode=${3:-grid}
pages=${4:-}
if [ -n "$pages" ]; then pages=$(cd "$pages" && pwd); fi

# missing WHAT: skips the check, or fails it where the tools are required.
missing() {
  if [ -n "${RAILGRID_REQUIRE_BROWSER:-}" ]; then
    echo "failed: $1, and RAILGRID_REQUIRE_BROWSER is set"
    exit 1
  fi
  echo "skipped: $1"
  exit 77
}

browser=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$browser" ] || [ ! -x "$browser" ]; then
  missing "no Chromium found (set CHROMIUM to its path)"
fi
flags=(--headless --disable-gpu --disable-quic --no-first-run
       --disable-background-networking --disable-component-update --disable-sync)
# Chromium refuses to start as root with its sandbox on.
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)

# axe-core's script, where it is installed; empty when it is nowhere.
find_axe() {
  local npm_root
  npm_root=$(npm root -g 2>/dev/null || true)
  for axe in "${AXE_CORE:-}" "$source/build/node_modules/axe-core/axe.min.js" \
      ${npm_root:+"$npm_root/axe-core/axe.min.js"} \
      /usr/local/lib/node_modules/axe-core/axe.min.js \
      /usr/lib/node_modules/axe-core/axe.min.js; do
    if [ -n "$axe" ] && [ -f "$axe" ]; then
      echo "$axe"
      return
    fi
  done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source"/examples/48sked.txt "$source"/examples/49sked.txt "$work"
cd "$work"

# browse PAGE SCRIPT ID WIDTH: PAGE with SCRIPT appended, opened in a frame
# WIDTH CSS px wide (a headless window is never narrower than 500 px);
# prints the text of the element ID that the script leaves. Scroll bars are
# hidden, as a phone's take no room.
browse() {
  local page=$1 script=$2 id=$3 width=$4
  local check=${page%.html}-$id-$width.html
  { cat "$page"; echo '<script>'; cat "$source/tests/browser/$script"; echo '</script>'; } \
    > "$check"
  cat > "frame-$check" <<FRAME
<!DOCTYPE html>
<html><body style="margin:0">
<iframe src="$check" width="$width" height="900" style="border:0"
  onload="document.getElementById('$id').textContent =
          this.contentDocument.getElementById('$id').textContent"></iframe>
<pre id="$id"></pre>
</body></html>
FRAME
  timeout 120 "$browser" "${flags[@]}" --allow-file-access-from-files --hide-scrollbars \
    --user-data-dir="$work/profile-$check" --window-size="$((width + 100)),1000" \
    --dump-dom "file://$work/frame-$check" 2>/dev/null |
    sed -n "/<pre id=\"$id\">/,/<\/pre>/p" | sed '1d;$d'
}

# accessible PAGE: runs axe-core on a copy of PAGE and prints what it
# found; fails when it found a violation or did not finish. The page's own
# scripts run first, as in a reader's browser.
accessible() {
  local page=$1
  local check=${page%.html}-axe.html
  { cat "$page"; echo '<script>'; cat "$axe"; echo '</script>'
    echo '<script>'; cat "$source/tests/browser/axe_run.js"; echo '</script>'; } \
    > "$check"
  timeout 120 "$browser" "${flags[@]}" --allow-file-access-from-files \
    --user-data-dir="$work/profile-$(basename "$check")" --virtual-time-budget=60000 \
    --dump-dom "file://$work/$check" 2>/dev/null |
    sed -n '/<pre id="axe">/,/<\/pre>/p' | sed '1d;$d' > axe.txt
  if grep -q '^DONE' axe.txt && ! grep -q '^VIOLATION\|^ERROR' axe.txt; then
    echo "$page: axe-core finds no WCAG 2.1 A or AA violation ($(sed -n 's/^DONE //p' axe.txt))"
  else
    echo "$page: axe-core:"
    cat axe.txt
    [ -s axe.txt ] || echo "(no report: axe-core did not finish)"
    return 1
  fi
}

# renumbered N...: for each N, the example's train 48 as train N
# (NNsked.txt) and its train 49 as train N + 1, for route tables of many
# trains.
renumbered() {
  local number
  for number in "$@"; do
    sed "1s/NO\.  48\./NO.  $number./" 48sked.txt > "${number}sked.txt"
    sed "1s/NO\.  49\./NO.  $((number + 1))./" 49sked.txt > "$((number + 1))sked.txt"
  done
}

# judged WHAT FILE WIDTH LEAST: the checks a script left in FILE passed:
# its first line names WIDTH, at least LEAST checks passed and none failed.
# Prints what it found; fails otherwise.
judged() {
  local what=$1 file=$2 width=$3 least=$4
  if [ "$(head -n 1 "$file")" != "width $width" ] ||
     [ "$(grep -c '^PASS' "$file")" -lt "$least" ] || grep -q '^FAIL' "$file"; then
    echo "$what:"
    cat "$file"
    return 1
  fi
  echo "$what: $(grep -c '^PASS' "$file") checks passed"
}

status=0
case $mode in
grid)
  # A long pair: enough rows for several screens and printed pages.
  awk -v n=120 -v left=long-left.txt -v right=long-right.txt \
    -f "$source/bench/generate.awk"
  for format in classic modern; do
    "$railgrid" 48 49 --format $format -o two_trains-$format.html
    "$railgrid" 48 --format $format -o one_train-$format.html
    "$railgrid" long-left.txt long-right.txt --format $format -o long-$format.html
    for page in two_trains one_train; do
      browse $page-$format.html grid.js grid 1200 > $page-$format.grid
      if diff -u "$source/tests/browser/$page.grid" $page-$format.grid; then
        echo "$page, $format: the browser's grid is the expected one"
      else
        echo "$page, $format: the browser's grid differs from the expected one"
        status=1
      fi
    done
    browse long-$format.html grid.js grid 1200 > long-$format.grid
  done
  # UTF-8 names from a station file show as written on the modern page.
  printf 'CHI\tZ\303\274rich Caf\303\251\nNYP\t\346\235\261\344\272\254 \342\200\223 Tokyo\n' \
    > utf8.tsv
  "$railgrid" 48 49 --stations utf8.tsv --format modern -o utf8.html
  browse utf8.html grid.js grid 1200 > utf8.grid
  sed -e "s/| Chicago - Union Station, IL |/| $(printf 'Z\303\274rich Caf\303\251') |/" \
      -e "s/| New York - Penn Station, NY |/| $(printf '\346\235\261\344\272\254 \342\200\223 Tokyo') |/" \
      "$source/tests/browser/two_trains.grid" > utf8-expected.grid
  if cmp -s "$source/tests/browser/two_trains.grid" utf8-expected.grid; then
    echo "station file: the expected grid names no station of the file"
    status=1
  elif diff -u utf8-expected.grid utf8.grid; then
    echo "station file: the modern page shows the UTF-8 names as written"
  else
    echo "station file: the modern page's grid differs from the expected one"
    status=1
  fi
  # A route table of the example's trains and an express that calls at four
  # of their stations, read back from the browser.
  printf '%s\n' 'PASSENGER TRAIN NO.  50. Effective November 1, 2026' \
    '  Great Lakes Express   (PDF, 212 KB)' \
    '  CHI  *  *     1  1000P             CT  SuMoTuWeThFr' \
    '  TOL  2  310A  2  315A              ET' \
    '  CLE  2  510A  2  520A              ET' \
    '  BUF  2  925A  *  *                 ET' > 50sked.txt
  "$railgrid" --route 48 50 49 -o route.html
  for width in 1200 400; do
    browse route.html route_grid.js grid $width > route-$width.grid
    if diff -u "$source/tests/browser/route.grid" route-$width.grid; then
      echo "route table at $width px: the browser's grid is the expected one"
    else
      echo "route table at $width px: the browser's grid differs from the expected one"
      status=1
    fi
  done
  if grep -q '^ERROR' long-classic.grid || [ "$(wc -l < long-classic.grid)" -ne 120 ]; then
    echo "long pair: the classic page's grid is not 120 full rows"
    head -n 5 long-classic.grid
    status=1
  elif diff -u long-classic.grid long-modern.grid; then
    echo "long pair: the modern page's grid is the classic page's"
  else
    echo "long pair: the modern page's grid differs from the classic page's"
    status=1
  fi
  ;;
layout)
  "$railgrid" 48 49 --format modern -o two_trains.html
  "$railgrid" 48 --format modern -o one_train.html
  "$railgrid" --route 48 49 -o route.html
  for page in two_trains one_train route; do
    for width in 1200 400; do
      browse $page.html layout.js layout $width > layout.txt
      judged "$page at $width px" layout.txt $width 10 || status=1
    done
  done
  # A route table of eight trains on a phone: it scrolls in its box, the
  # station columns held in view.
  renumbered 50 52 54
  "$railgrid" --route 48 50 52 54 49 51 53 55 -o wide_route.html
  browse wide_route.html layout.js layout 400 > layout.txt
  judged "wide_route at 400 px" layout.txt 400 10 || status=1
  ;;
print)
  command -v pdftotext >/dev/null || missing "no pdftotext (poppler-utils)"
  awk -v n=150 -v left=long-left.txt -v right=long-right.txt \
    -f "$source/bench/generate.awk"
  "$railgrid" long-left.txt long-right.txt --format modern -o long.html
  timeout 120 "$browser" "${flags[@]}" --user-data-dir="$work/profile-print" \
    --no-pdf-header-footer --print-to-pdf="$work/long.pdf" "file://$work/long.html" \
    2>/dev/null
  pdftotext long.pdf long.txt
  # One record per printed page. Each repeats the three header rows, and
  # holds whole rows: a generated row shows two times on each side, the
  # first and the last row one, so a page's times are four per station code
  # less two for each end of the route on it. Every page holds rows, none
  # but the last fewer than half as many as the fullest. Every row gives its
  # days on each side, in the merged day cell or in the row's own label, so
  # a page shows at least two day texts per station code.
  awk -v RS='\f' -v stops=150 '
    NF == 0 { next }
    {
      pages++
      for (h = split("Train Number|Read Down|Station|Read Up|Code|Name|Zone", header, "|"); h > 0; h--) {
        if (index($0, header[h]) == 0) { print "page " pages ": no \"" header[h] "\" header"; bad = 1 }
      }
      codes = 0; times = 0; ends = 0; days = 0
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^[A-Z][A-Z][A-Z]$/) codes++
        if ($i ~ /^[0-2][0-9]:[0-5][0-9]$/) times++
        if ($i ~ /^(Su|Mo|Tu|We|Th|Fr|Sa)+$/) days++
      }
      if (days < 2 * codes) {
        print "page " pages ": " codes " rows but " days " day texts: a row without its days"
        bad = 1
      }
      if (rows == 0 && codes > 0) ends++
      rows += codes
      if (rows == stops && codes > 0) ends++
      if (times != 4 * codes - 2 * ends) {
        print "page " pages ": " codes " rows but " times " times: a row is split"
        bad = 1
      }
      on_page[pages] = codes
      if (codes > most) most = codes
    }
    END {
      for (p = 1; p < pages; p++) {
        if (2 * on_page[p] < most) { print "page " p ": " on_page[p] " rows of " most; bad = 1 }
      }
      if (pages < 3) { print "only " pages " printed pages"; bad = 1 }
      if (rows != stops) { print rows " rows printed, not " stops; bad = 1 }
      if (!bad) print pages " printed pages, each with the header rows and whole rows with their days"
      exit bad
    }' long.txt || status=1
  # A route table of twelve trains, too wide for a sheet: printed in parts,
  # every sheet shows the header rows and the station columns with their
  # codes, and every train's column is printed.
  renumbered 50 52 54 56 58
  numbers=(48 49 50 51 52 53 54 55 56 57 58 59)
  "$railgrid" --route "${numbers[@]}" -o wide.html
  timeout 120 "$browser" "${flags[@]}" --user-data-dir="$work/profile-wide" \
    --no-pdf-header-footer --print-to-pdf="$work/wide.pdf" "file://$work/wide.html" \
    2>/dev/null
  pdftotext wide.pdf wide.txt
  awk -v RS='\f' -v trains="${numbers[*]}" '
    NF == 0 { next }
    {
      pages++
      for (h = split("Station|Code|Name|Zone", header, "|"); h > 0; h--) {
        if (index($0, header[h]) == 0) { print "sheet " pages ": no \"" header[h] "\""; bad = 1 }
      }
      codes = 0
      for (i = 1; i < NF; i++) {
        if ($i == "Train") printed[$(i + 1)] = 1
        if ($i ~ /^[A-Z][A-Z][A-Z]$/) codes++
      }
      if (codes == 0) { print "sheet " pages ": no station code"; bad = 1 }
    }
    END {
      n = split(trains, number, " ")
      for (t = 1; t <= n; t++) {
        if (!(number[t] in printed)) { print "train " number[t] " is not printed"; bad = 1 }
      }
      if (pages < 2) { print "only " pages " printed sheet"; bad = 1 }
      if (!bad) print pages " printed sheets of the route table, each with the station columns"
      exit bad
    }' wide.txt || status=1
  # Each printed part's rows are the screen table's cells of its trains.
  browse wide.html sheets.js sheets 1200 > sheets.txt
  judged "wide route table's printed parts" sheets.txt 1200 4 || status=1
  # Printed landscape, at least 10 trains a sheet, and each part's notes
  # and key after its last rows: as many keys as parts (of 10 trains), the
  # last on the last sheet.
  command -v pdfinfo >/dev/null || missing "no pdfinfo (poppler-utils)"
  pdfinfo wide.pdf | awk '/^Page size:/ {
      if ($3 > $5) print "printed landscape: " $3 " x " $5 " pt"
      else { print "printed " $3 " x " $5 " pt: not landscape"; exit 1 } }' || status=1
  awk -v RS='\f' -v parts=2 '
    NF == 0 { next }
    {
      sheets++
      trains = 0
      for (i = 1; i < NF; i++) if ($i == "Train") trains++
      if (sheets == 1 && trains < 10) { print "the first sheet holds " trains " trains, fewer than 10"; bad = 1 }
      keyed = index($0, "passes without stopping") > 0
      keys += keyed
    }
    END {
      if (keys != parts || !keyed) { print keys " sheets with the key, not one a part and the last"; bad = 1 }
      if (!bad) print "10 trains and more a sheet, the key after each part"
      exit bad
    }' wide.txt || status=1
  ;;
axe)
  axe=$(find_axe)
  [ -n "$axe" ] || missing "no axe-core found (npm install axe-core; or set AXE_CORE)"
  "$railgrid" 48 49 --format modern -o two_trains.html
  "$railgrid" 48 --format modern -o one_train.html
  # A route table of eight trains, more than a printed sheet holds: the
  # example's two, and each again under three other numbers.
  renumbered 50 52 54
  # Train 50 with a stop-kind mark of each kind in column 24, on its own
  # modern page and in the route table.
  awk 'NR >= 6 && NR <= 8 { $0 = substr($0, 1, 24) substr("DUR", NR - 5, 1) substr($0, 26) } 1' \
    50sked.txt > marked.txt && mv marked.txt 50sked.txt
  "$railgrid" 50 --format modern -o marked.html
  "$railgrid" --route 48 50 52 54 49 51 53 55 -o route.html
  grep -q '>Train 55<' route.html || { echo "route.html: no column of train 55"; status=1; }
  for page in marked.html route.html; do
    [ "$(grep -o 'class="kind"' "$page" | wc -l)" -ge 6 ] ||
      { echo "$page: not every stop-kind mark and key entry"; status=1; }
  done
  for page in two_trains.html one_train.html marked.html route.html; do
    accessible $page || status=1
  done
  ;;
index)
  axe=$(find_axe)
  [ -n "$axe" ] || missing "no axe-core found (npm install axe-core; or set AXE_CORE)"
  [ -n "$pages" ] || { echo "index needs the directory of the pages"; exit 2; }
  cp "$pages"/*.html "$work"
  browse index.html index.js index 320 > index.txt
  judged "index at 320 px" index.txt 320 8 || status=1
  for page in *.html; do
    case $page in *-index-320.html|frame-*|*-axe.html) continue ;; esac
    accessible "$page" || status=1
  done
  ;;
tables)
  command -v python3 >/dev/null || missing "no python3"
  [ -n "$pages" ] || { echo "tables needs the directory of the pages"; exit 2; }
  cp "$pages"/route-*.html "$pages"/route-*.csv "$work"
  : > tables.grid
  for page in route-*.html; do
    browse "$page" table_grid.js grid 1200 > "${page%.html}.json"
    echo "== $page" >> tables.grid
    python3 "$source/tests/browser/table_csv.py" "${page%.html}.json" \
      "${page%.html}.csv" >> tables.grid || status=1
  done
  if diff -u "$source/tests/browser/published_tables.grid" tables.grid; then
    echo "route tables: the browser shows the expected tables, and each CSV is its page's grid"
  else
    echo "route tables: the browser's tables or their CSV differ from the expected ones"
    status=1
  fi
  # Their notes, labels and captions for screen readers: axe-core's rules.
  axe=$(find_axe)
  if [ -n "$axe" ]; then
    for page in route-*.html; do
      case $page in *-grid-*|*-axe.html) continue ;; esac
      accessible "$page" || status=1
    done
  elif [ -n "${RAILGRID_REQUIRE_BROWSER:-}" ]; then
    echo "failed: no axe-core found, and RAILGRID_REQUIRE_BROWSER is set"
    status=1
  else
    echo "axe-core not found: the tables' accessibility not checked"
  fi
  ;;
*)
  echo "unknown mode $mode"
  exit 2
  ;;
esac
exit $status
