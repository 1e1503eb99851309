// Appended to a copy of a route table page: replaces the page with the
// grid of its (first) table as the browser shows it, one line per body row
// and the cells joined by " | ", each cell's lines joined by " / ". A row
// that does not have a cell for every column shows as an error line.
(function () {
  const table = document.querySelector('table');
  const columns = table.tHead.rows[1].cells.length + 3;
  const lines = [...table.tBodies[0].rows].map((row, r) => {
    const cells = [...row.cells];
    const width = cells.reduce((sum, cell) => sum + cell.colSpan, 0);
    if (width !== columns) {
      return 'ERROR row ' + (r + 1) + ': ' + width + ' columns of ' + columns;
    }
    return cells.map((cell) => cell.innerText.split('\n')
        .map((line) => line.trim()).join(' / ')).join(' | ');
  });
  document.body.innerHTML = '';
  const out = document.createElement('pre');
  out.id = 'grid';
  out.textContent = '\n' + lines.join('\n') + '\n';
  document.body.appendChild(out);
})();
