// Appended to a copy of a route table page: replaces the page with what
// the browser shows of its (first) table, as JSON: the caption's lines,
// every row of the header and the body laid out as a grid (a cell that
// spans rows or columns stands in its first place, the places it covers
// empty), each cell's lines trimmed and joined by "\n", and the lines of
// the notes below the table.
(function () {
  const table = document.querySelector('table');
  const text = (element) => element.innerText.split('\n')
      .map((line) => line.trim()).filter((line) => line !== '').join('\n');
  const rows = [...table.tHead.rows, ...table.tBodies[0].rows];
  const grid = rows.map(() => []);
  rows.forEach((row, r) => {
    let c = 0;
    for (const cell of row.cells) {
      while (grid[r][c] !== undefined) ++c;
      for (let dr = 0; dr < cell.rowSpan && r + dr < rows.length; ++dr) {
        for (let dc = 0; dc < cell.colSpan; ++dc) {
          grid[r + dr][c + dc] = dr === 0 && dc === 0 ? text(cell) : '';
        }
      }
      c += cell.colSpan;
    }
  });
  const notes = document.querySelector('.notes');
  const result = {
    caption: text(table.caption).split('\n'),
    rows: grid,
    notes: notes ? [...notes.querySelectorAll('p')].map(text) : [],
  };
  document.body.innerHTML = '';
  const out = document.createElement('pre');
  out.id = 'grid';
  out.textContent = '\n' + JSON.stringify(result) + '\n';
  document.body.appendChild(out);
})();
