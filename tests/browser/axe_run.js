// Appended to a copy of a page after axe-core itself: runs axe-core's WCAG
// 2.1 A and AA rules on the page and adds one line per violation, "VIOLATION
// rule (impact): help at targets", then "DONE n rules passed", in an element
// of id "axe"; "ERROR why" when axe-core fails.
(function () {
  const report = (lines) => {
    const out = document.createElement('pre');
    out.id = 'axe';
    out.textContent = '\n' + lines.join('\n') + '\n';
    document.body.appendChild(out);
  };
  axe.run(document, {
    runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']},
    resultTypes: ['violations'],
  }).then((results) => {
    const lines = results.violations.map(
        (v) => 'VIOLATION ' + v.id + ' (' + v.impact + '): ' + v.help + ' at ' +
               v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', '));
    lines.push('DONE ' + results.passes.length + ' rules passed');
    report(lines);
  }, (error) => report(['ERROR ' + error]));
})();
