// Appended to a copy of a modern timetable page: measures how the browser
// laid the page out at its window's width and replaces the page with one
// line per check, "PASS what" or "FAIL what: why", after a first line
// "width N" giving the viewport's width in CSS pixels.
(function () {
  const lines = [];
  const check = (what, ok, why) => {
    lines.push((ok ? 'PASS ' : 'FAIL ') + what + (ok ? '' : ': ' + why));
  };
  const root = document.documentElement;
  const width = root.clientWidth;
  const table = document.querySelector('table');
  const box = table.parentElement;
  const px = (element, property) =>
    parseFloat(getComputedStyle(element).getPropertyValue(property));

  check('the page does not scroll sideways', root.scrollWidth <= width,
        'the page is ' + root.scrollWidth + ' px wide in ' + width + ' px');
  const boxRect = box.getBoundingClientRect();
  check('the table box lies within the page',
        boxRect.left >= 0 && boxRect.right <= width,
        'it spans ' + boxRect.left + ' to ' + boxRect.right + ' px');
  const fits = box.scrollWidth <= box.clientWidth;
  const scrolls = ['auto', 'scroll'].includes(getComputedStyle(box).overflowX);
  check('the table fits or scrolls in its own box', fits || scrolls,
        'the table is ' + box.scrollWidth + ' px wide in a box of ' +
            box.clientWidth + ' px that does not scroll');
  if (width >= 1000) {
    check('the table fits its box on a wide screen', fits,
          'the table is ' + box.scrollWidth + ' px wide');
    const tableRect = table.getBoundingClientRect();
    const left = tableRect.left - boxRect.left;
    const right = boxRect.right - tableRect.right;
    check('the table is centred', Math.abs(left - right) <= 2,
          'margins ' + left + ' and ' + right + ' px');
  }

  // Every element that holds text shows it at 12 px or more.
  let smallest = Infinity;
  let smallestTag = '';
  for (const element of document.body.querySelectorAll('*')) {
    const holdsText = [...element.childNodes].some(
        (node) => node.nodeType === Node.TEXT_NODE && node.data.trim());
    if (holdsText && px(element, 'font-size') < smallest) {
      smallest = px(element, 'font-size');
      smallestTag = element.tagName;
    }
  }
  check('text is at least 12 px', smallest >= 12,
        smallestTag + ' text is ' + smallest + ' px');

  // The station columns: no text cut or spilling, the name column wide
  // enough for a few words, and both in view before any scrolling.
  const body = [...table.tBodies[0].rows];
  const codes = body.map((row) => [...row.cells].find(
      (cell) => /^[A-Z]{3}$/.test(cell.textContent)));
  const names = body.map((row) => row.querySelector('th'));
  const station = codes.concat(names).filter((cell) => cell);
  check('every row has a code and a name cell',
        station.length === 2 * body.length, station.length + ' cells found');
  const spilled = station.filter((cell) => cell.scrollWidth > cell.clientWidth);
  check('no station cell spills', spilled.length === 0,
        spilled.map((cell) => cell.textContent).join(', '));
  const narrow = names.filter((cell) => cell && cell.clientWidth < 64);
  check('name cells are at least 64 px wide', narrow.length === 0,
        narrow.map((cell) => cell.textContent + ' ' + cell.clientWidth)
            .join(', '));
  const hidden = station.filter(
      (cell) => cell.getBoundingClientRect().right > boxRect.right);
  check('the station columns are in view', hidden.length === 0,
        hidden.length + ' cells right of the box');

  document.body.innerHTML = '';
  const out = document.createElement('pre');
  out.id = 'layout';
  out.textContent = '\nwidth ' + width + '\n' + lines.join('\n') + '\n';
  document.body.appendChild(out);
})();
