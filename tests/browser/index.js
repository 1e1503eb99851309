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
  // The stations each row's trains call at: its list among the page's
  // hidden ones, which the first of them names for each row.
  const list = document.getElementById('stations');
  const which = list ? list.children[0].textContent.split(' ') : [];
  const calls = (row) => list ?
      list.children[1 + Number(which[rows.indexOf(row)])].textContent : '';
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
  // leave that row and only rows that hold every word of the text.
  // A row holds a text when it holds every word of it, in any cell or
  // among the stations its trains call at.
  const holds = (row, text) => {
    const all = (row.textContent + '\n' + calls(row))
                    .toLowerCase();
    return text.toLowerCase().split(/\s+/).filter(Boolean)
        .every((word) => all.includes(word));
  };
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
  // A station a row's trains call at between its first and last finds the
  // row, though no cell shows it.
  let middles = 0;
  for (const row of rows) {
    const stations = calls(row).split('\n');
    const ends = [row.cells[3].textContent, row.cells[4].textContent];
    for (const station of stations.filter((s) => s && !ends.includes(s))) {
      ++middles;
      const left = type(station.toLowerCase());
      check('typing the intermediate station "' + station + '" keeps its row',
            left.includes(row), 'the row is hidden');
      const stray = left.filter((other) => !holds(other, station));
      check('typing "' + station + '" keeps only rows that call there',
            stray.length === 0, stray.length + ' other rows show');
    }
  }
  check('some row calls at an intermediate station', middles > 0,
        'no row has a station between its ends');
  type('');
  // On a narrow screen each entry reads as a block: its cells one under
  // the other, none narrower than the widest word it holds.
  if (width <= 480) {
    const widest = (cell) => {
      let most = 0;
      for (const word of cell.textContent.split(/\s+/).filter(Boolean)) {
        const probe = document.createElement('span');
        probe.style.whiteSpace = 'nowrap';
        probe.textContent = word;
        cell.appendChild(probe);
        most = Math.max(most, probe.getBoundingClientRect().width);
        probe.remove();
      }
      return most;
    };
    for (const row of rows) {
      const cells = [...row.cells];
      const stacked = cells.every((cell, i) => i === 0 ||
          cell.getBoundingClientRect().top >=
              cells[i - 1].getBoundingClientRect().bottom - 1);
      check('row "' + cells[0].textContent + '" reads as a block', stacked,
            'its cells stand side by side');
      const narrow = cells.filter((cell) =>
          cell.clientWidth + 1 < Math.min(widest(cell), width / 2));
      check('no cell of row "' + cells[0].textContent +
                '" is narrower than a word',
            narrow.length === 0,
            narrow.map((cell) => '"' + cell.textContent + '" in ' +
                                 cell.clientWidth + ' px').join(', '));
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
