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
  // The modern page marks each time as an arrival or a departure. A mark
  // must be the one its time's class names; the grid then shows the times
  // alone, as the classic page does.
  for (const time of table.querySelectorAll('span.arrival, span.departure')) {
    const mark = time.firstElementChild;
    const [text, title] = time.className === 'arrival' ? ['Ar', 'arrival']
                                                       : ['Dp', 'departure'];
    if (!mark || mark.tagName !== 'ABBR' || mark.textContent !== text ||
        mark.title !== title) {
      errors.push('a time of class ' + time.className + ' without its mark');
    } else {
      mark.remove();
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
      const text = cell.innerText.split('\n').map((line) => line.trim())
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
