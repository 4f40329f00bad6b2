import { describe, expect, it } from 'vitest';
import { dateLabel, groupByDate, LAST_30_DAYS, LAST_7_DAYS, TODAY, YESTERDAY } from './dateGroups';

const PARIS = 'Europe/Paris';
const NEW_YORK = 'America/New_York';
const at = (iso: string) => Date.parse(iso);

describe('dateLabel', () => {
  it.each([
    // [now, updated, zone, heading]
    ['2026-10-15T12:00:00+02:00', '2026-10-15T00:00:00+02:00', PARIS, TODAY],
    ['2026-10-15T00:30:00+02:00', '2026-10-14T23:59:59+02:00', PARIS, YESTERDAY],
    // The same two instants fall on one day in New York.
    ['2026-10-15T00:30:00+02:00', '2026-10-14T23:59:59+02:00', NEW_YORK, TODAY],
    ['2026-10-15T00:30:00+02:00', '2026-10-14T05:00:00+02:00', NEW_YORK, YESTERDAY],
    // Clocks go back on 25 October in Paris: 24 h 30 min ago is still yesterday, not two days.
    ['2026-10-26T00:30:00+01:00', '2026-10-25T00:30:00+02:00', PARIS, YESTERDAY],
    ['2026-10-26T00:30:00+01:00', '2026-10-24T23:59:00+02:00', PARIS, LAST_7_DAYS],
    ['2026-10-15T09:00:00+02:00', '2026-10-08T23:00:00+02:00', PARIS, LAST_7_DAYS],
    ['2026-10-15T09:00:00+02:00', '2026-10-07T23:00:00+02:00', PARIS, LAST_30_DAYS],
    // Month change: the last day of October is yesterday on the first of November.
    ['2026-11-01T08:00:00+01:00', '2026-10-31T23:00:00+01:00', PARIS, YESTERDAY],
    ['2026-11-01T08:00:00+01:00', '2026-10-02T10:00:00+02:00', PARIS, LAST_30_DAYS],
    ['2026-11-01T08:00:00+01:00', '2026-10-01T10:00:00+02:00', PARIS, 'octobre 2026'],
    ['2027-01-05T08:00:00+01:00', '2026-08-20T10:00:00+02:00', PARIS, 'août 2026'],
    ['2027-02-05T08:00:00+01:00', '2026-12-31T23:30:00+01:00', PARIS, 'décembre 2026'],
    // A time after now (a clock set back) counts as today.
    ['2026-10-15T09:00:00+02:00', '2026-10-17T09:00:00+02:00', PARIS, TODAY],
  ])('now %s, updated %s in %s: %s', (now, updated, zone, heading) => {
    expect(dateLabel(at(updated), at(now), zone)).toBe(heading);
  });

  it("uses the system's time zone when none is given", () => {
    const now = new Date(2026, 9, 15, 0, 30).getTime();
    expect(dateLabel(new Date(2026, 9, 14, 23, 59).getTime(), now)).toBe(YESTERDAY);
    expect(dateLabel(new Date(2026, 9, 15, 0, 0).getTime(), now)).toBe(TODAY);
    expect(dateLabel(new Date(2026, 4, 3).getTime(), now)).toBe('mai 2026');
  });
});

describe('groupByDate', () => {
  it('keeps the order of a newest-first list, one run per heading', () => {
    const now = at('2026-11-01T08:00:00+01:00');
    const items = [
      { id: 'a', t: at('2026-11-01T07:00:00+01:00') },
      { id: 'b', t: at('2026-11-01T01:00:00+01:00') },
      { id: 'c', t: at('2026-10-31T20:00:00+01:00') },
      { id: 'd', t: at('2026-10-20T20:00:00+02:00') },
      { id: 'e', t: at('2026-09-30T20:00:00+02:00') },
      { id: 'f', t: Number.NaN },
      { id: 'g', t: at('2026-08-30T20:00:00+02:00') },
    ];
    const groups = groupByDate(items, (item) => item.t, now, PARIS);
    expect(groups.map((g) => [g.label, g.items.map((item) => item.id).join('')])).toEqual([
      [TODAY, 'ab'],
      [YESTERDAY, 'c'],
      [LAST_30_DAYS, 'd'],
      ['septembre 2026', 'ef'],
      ['août 2026', 'g'],
    ]);
  });

  it('gives no group for an empty list', () => {
    expect(groupByDate([], () => 0, Date.now())).toEqual([]);
  });
});
