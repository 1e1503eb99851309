// Appended to a copy of a timetable page: lays the table out from the
// browser's own DOM, row spans included, and replaces the page with the grid
// as text, one line per body row and the cells joined by " | ". A row that
// does not cover the expected number of columns shows as an error line.
(function () {
  const table = document.querySelector('table');
  const columns = table.rows[0].cells.length === 3 ? 7 : 5;
  const body = [...table.rows].slice(3);
  const grid = body.map(() => new Array(columns).fill(null));
  const errors = [];
  // The modern page's style marks the two times of a cell that holds two
  // (the second in a paragraph) as an arrival and a departure, with their
  // words: Ar then Dp reading down on the left, Dp then Ar reading up on
  // the right of the station name. A mark must be the one its place asks
  // for; the grid then shows the times alone, as the classic page does.
  const marks = {Ar: '"Ar " / "arrival "', Dp: '"Dp " / "departure "'};
  const mark = (element) => getComputedStyle(element, '::before').content;
  if (document.querySelector('style')) {
    for (const second of table.querySelectorAll('tbody td > p')) {
      const cell = second.parentElement;
      const right = cell.matches('th ~ td');
      const [first, then] = right ? ['Dp', 'Ar'] : ['Ar', 'Dp'];
      if (mark(cell) !== marks[first] || mark(second) !== marks[then]) {
        errors.push('a cell of two times marked ' + mark(cell) + ' and ' +
                    mark(second) + ', not ' + first + ' and ' + then);
      }
    }
    for (const cell of table.querySelectorAll('tbody td:not(:has(> p))')) {
      if (mark(cell) !== 'none' && mark(cell) !== 'normal') {
        errors.push('a cell of one time or none marked ' + mark(cell));
      }
    }
  }
  body.forEach((row, r) => {
    let column = 0;
    for (const cell of row.cells) {
      while (column < columns && grid[r][column] !== null) column++;
      if (column >= columns) {
        errors.push('row ' + (r + 1) + ': a cell beyond column ' + columns);
        break;
      }
      // A paragraph's line breaks come as blank lines in innerText.
      const text = cell.innerText.split('\n').map((line) => line.trim())
          .filter((line, i, lines) => line !== '' || lines.length === 1)
          .join(' / ');
      for (let k = 0; k < cell.rowSpan; k++) {
        if (r + k >= body.length) {
          errors.push('row ' + (r + 1) + ': a span below the table');
        } else {
          grid[r + k][column] = text;
        }
      }
      column++;
    }
  });
  grid.forEach((cells, r) => {
    if (cells.some((c) => c === null)) {
      errors.push('row ' + (r + 1) + ': fewer than ' + columns + ' columns');
    }
    if (!/^[A-Z]{3}$/.test(cells[2] || '')) {
      errors.push('row ' + (r + 1) + ': no station code in column 3');
    }
  });
  const lines = errors.length ? errors.map((e) => 'ERROR ' + e)
                              : grid.map((cells) => cells.join(' | '));
  document.body.innerHTML = '';
  const out = document.createElement('pre');
  out.id = 'grid';
  out.textContent = '\n' + lines.join('\n') + '\n';
  document.body.appendChild(out);
})();
