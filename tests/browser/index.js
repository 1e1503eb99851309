// Appended to a copy of railgrid-gtfs's index page: checks that the page
// fits its window's width and that the filter box narrows the list, and
// replaces the page with one line per check, "PASS what" or "FAIL what:
// why", after a first line "width N" giving the viewport's width.
(function () {
  const lines = [];
  const check = (what, ok, why) => {
    lines.push((ok ? 'PASS ' : 'FAIL ') + what + (ok ? '' : ': ' + why));
  };
  const root = document.documentElement;
  const width = root.clientWidth;
  check('the page does not scroll sideways', root.scrollWidth <= width,
        'the page is ' + root.scrollWidth + ' px wide in ' + width + ' px');

  const rows = [...document.querySelector('table').tBodies[0].rows];
  const box = document.getElementById('filter');
  check('the list has two rows or more', rows.length >= 2,
        rows.length + ' rows');
  check('the filter box is there', box !== null, 'no element of id filter');
  if (box === null || rows.length < 2) return finish();
  check('the filter box fits the page',
        box.getBoundingClientRect().right <= width,
        'it ends at ' + box.getBoundingClientRect().right + ' px');
  const shown = () => rows.filter((row) => row.getClientRects().length > 0);
  const type = (text) => {
    box.value = text;
    box.dispatchEvent(new Event('input'));
    return shown();
  };
  check('every row shows before anything is typed',
        shown().length === rows.length, shown().length + ' rows show');
  // Each row's train numbers, and its first station in other letter case,
  // leave that row and only rows that hold the text.
  const holds = (row, text) =>
      row.textContent.toLowerCase().includes(text.toLowerCase());
  for (const [column, what] of [[0, 'train numbers'], [3, 'first station']]) {
    for (const row of rows) {
      let text = row.cells[column].textContent;
      if (column === 3) text = text.toUpperCase();
      const left = type(text);
      check('typing the ' + what + ' "' + text + '" keeps its row',
            left.includes(row), 'the row is hidden');
      const stray = left.filter((other) => !holds(other, text));
      check('typing "' + text + '" keeps only rows that hold it',
            stray.length === 0, stray.length + ' other rows show');
    }
  }
  // Words are looked for in any order, in any cell.
  const row = rows[rows.length - 1];
  const words = row.cells[4].textContent + ' ' + row.cells[0].textContent;
  check('typing "' + words + '" keeps its row', type(words).includes(row),
        'the row is hidden');
  check('a text no row holds hides every row',
        type('no such train \u2603').length === 0, 'rows still show');
  check('emptying the box shows every row again',
        type('').length === rows.length, shown().length + ' rows show');
  finish();

  function finish() {
    document.body.innerHTML = '';
    const out = document.createElement('pre');
    out.id = 'index';
    out.textContent = '\nwidth ' + width + '\n' + lines.join('\n') + '\n';
    document.body.appendChild(out);
  }
})();
