"""Holds a route table's CSV to what the browser showed of its page.

    table_csv.py PAGE.json TABLE.csv

PAGE.json is table_grid.js's output. The CSV's first rows must be the
caption's first lines (the line and its days; the agency and the dates),
then the page's grid cell for cell, then, after an empty row, the notes as
the page shows them (a note's label and its text in two cells). Prints the
grid as text, one line a row, cells joined by " | " and a cell's lines by
" / ", for the caller to hold to its expected form; exits 1 on a
difference.
"""
import csv
import json
import sys


def main():
    with open(sys.argv[1], encoding='utf-8') as page_file:
        page = json.loads(page_file.read().strip()
                          .replace('&lt;', '<').replace('&gt;', '>')
                          .replace('&quot;', '"').replace('&amp;', '&'))
    with open(sys.argv[2], encoding='utf-8', newline='') as csv_file:
        rows = list(csv.reader(csv_file))
    heading = 2 if len(page['caption']) > 2 else 1
    wrong = []
    for line in range(heading):
        if rows[line] != [page['caption'][line]]:
            wrong.append('caption line %d: %r, the page %r'
                         % (line + 1, rows[line], page['caption'][line]))
    grid = rows[heading:heading + len(page['rows'])]
    for r, (ours, shown) in enumerate(zip(grid, page['rows'])):
        if ours != shown:
            wrong.append('row %d: the CSV %r, the page %r' % (r + 1, ours, shown))
    if len(grid) != len(page['rows']):
        wrong.append('%d rows, the page %d' % (len(grid), len(page['rows'])))
    rest = rows[heading + len(page['rows']):]
    notes = [' '.join(row) for row in rest[1:]]
    if rest[:1] not in ([], [[]], [['']]) or notes != page['notes']:
        wrong.append('notes %r, the page %r' % (rest, page['notes']))
    for line in page['caption']:
        print('caption: ' + line)
    for row in page['rows']:
        print(' | '.join(cell.replace('\n', ' / ') for cell in row))
    for note in page['notes']:
        print('note: ' + note)
    for line in wrong:
        print('DIFFERS ' + line)
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main())
