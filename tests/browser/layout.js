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

  // Readable in black and white: black text and cell borders on white or a
  // light grey.
  const rgb = (colour) => (colour.match(/[\d.]+/g) || []).map(Number);
  const light = (colour) => {
    const [r, g, b, a] = rgb(colour);
    return a === 0 || 0.2126 * r + 0.7152 * g + 0.0722 * b >= 200;
  };
  const background = (element) => {
    for (let e = element; e; e = e.parentElement) {
      const colour = getComputedStyle(e).backgroundColor;
      const alpha = rgb(colour)[3];
      if (alpha === undefined || alpha > 0) return colour;
    }
    return 'rgb(255, 255, 255)';
  };
  const unreadable = [...document.body.querySelectorAll('caption, th, td')]
      .filter((e) => getComputedStyle(e).color !== 'rgb(0, 0, 0)' ||
                     !light(background(e)));
  check('text is black on a light background', unreadable.length === 0,
        unreadable.slice(0, 3).map((e) => e.tagName + ' ' +
            getComputedStyle(e).color + ' on ' + background(e)).join(', '));
  const cells = [...table.querySelectorAll('th, td')];
  const faint = cells.filter((cell) => {
    const style = getComputedStyle(cell);
    return ['Top', 'Right', 'Bottom', 'Left'].some(
        (side) => style['border' + side + 'Style'] !== 'solid' ||
                  style['border' + side + 'Color'] !== 'rgb(0, 0, 0)' ||
                  parseFloat(style['border' + side + 'Width']) < 1);
  });
  check('every cell has black borders', faint.length === 0,
        faint.length + ' cells without them');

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
