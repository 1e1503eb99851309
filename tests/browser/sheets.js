// Appended to a copy of a route table page of more trains than a printed
// sheet holds: checks the parts printed in place of the screen's table
// against it and replaces the page with one line per check, "PASS what" or
// "FAIL what: why", after a first line "width N" giving the viewport's
// width in CSS pixels. Each part's body rows hold, row by row, the screen
// row's cells of the part's trains and its station cells between the
// halves, with the same texts; together the parts hold every train.
(function () {
  const lines = ['width ' + document.documentElement.clientWidth];
  const check = (what, ok, why) => {
    lines.push((ok ? 'PASS ' : 'FAIL ') + what + (ok ? '' : ': ' + why));
  };
  const text = (cell) => cell.textContent.trim();
  const screen = document.querySelector('.wide table');
  const screenRows = [...screen.tBodies[0].rows];
  const down = screen.querySelector('colgroup.left') ?
      screen.querySelector('colgroup.left').span : 0;
  const sheets = [...document.querySelectorAll('.sheet table')];
  check('the page holds its printed parts',
        document.documentElement.classList.contains('parts') &&
            sheets.length >= 2,
        sheets.length + ' parts');
  let trains = 0;
  sheets.forEach((sheet, p) => {
    const numbers = sheet.tHead.rows[1].cells.length;
    const first = trains;
    const split = Math.min(Math.max(down, first), first + numbers);
    trains += numbers;
    const rows = [...sheet.tBodies[0].rows];
    check('part ' + (p + 1) + ' has every row', rows.length === screenRows.length,
          rows.length + ' rows, not ' + screenRows.length);
    const wrong = [];
    rows.forEach((row, r) => {
      const from = [...screenRows[r].cells];
      if (screenRows[r].className === 'branch') {
        const width = [...row.cells].reduce((sum, cell) => sum + cell.colSpan, 0);
        if (width !== numbers + 3) wrong.push('branch row ' + (r + 1));
        return;
      }
      const expected = [];
      for (let c = first; c < split; ++c) expected.push(text(from[c]));
      for (let c = down; c < down + 3; ++c) expected.push(text(from[c]));
      for (let c = split; c < first + numbers; ++c) expected.push(text(from[c + 3]));
      const got = [...row.cells].map(text);
      if (got.join('|') !== expected.join('|')) {
        wrong.push('row ' + (r + 1) + ': ' + got.join('|') + ' for ' +
                   expected.join('|'));
      }
    });
    check('part ' + (p + 1) + ' shows the cells of its trains', wrong.length === 0,
          wrong.slice(0, 3).join('; '));
  });
  const columns = screen.tHead.rows[1].cells.length;
  check('the parts hold every train', trains === columns,
        trains + ' trains, not ' + columns);
  document.body.innerHTML = '';
  const out = document.createElement('pre');
  out.id = 'sheets';
  out.textContent = '\n' + lines.join('\n') + '\n';
  document.body.appendChild(out);
})();
