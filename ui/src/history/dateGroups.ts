// The history's date headings: each conversation goes under the heading of its last update, counted in
// calendar days of the user's time zone (a day that lasts 23 or 25 hours still counts as one).

export const TODAY = "Aujourd'hui";
export const YESTERDAY = 'Hier';
export const LAST_7_DAYS = '7 derniers jours';
export const LAST_30_DAYS = '30 derniers jours';

const MONTHS = [
  'janvier',
  'février',
  'mars',
  'avril',
  'mai',
  'juin',
  'juillet',
  'août',
  'septembre',
  'octobre',
  'novembre',
  'décembre',
];

export interface DateGroup<T> {
  label: string;
  items: T[];
}

interface CalendarDay {
  year: number;
  /** 1 to 12. */
  month: number;
  /** Days since 1970-01-01 of that calendar date, to count whole days between two dates. */
  serial: number;
}

const DAY_MS = 86_400_000;
const formatters = new Map<string, Intl.DateTimeFormat>();

/** The calendar date of an instant in a time zone (the system's when none is given). */
function calendarDay(time: number, timeZone?: string): CalendarDay {
  let year: number;
  let month: number;
  let day: number;
  if (timeZone === undefined) {
    const date = new Date(time);
    year = date.getFullYear();
    month = date.getMonth() + 1;
    day = date.getDate();
  } else {
    let formatter = formatters.get(timeZone);
    if (formatter === undefined) {
      formatter = new Intl.DateTimeFormat('en-US', {
        timeZone,
        year: 'numeric',
        month: 'numeric',
        day: 'numeric',
      });
      formatters.set(timeZone, formatter);
    }
    const parts = formatter.formatToParts(time);
    const part = (type: string) => Number(parts.find((p) => p.type === type)?.value);
    year = part('year');
    month = part('month');
    day = part('day');
  }
  return { year, month, serial: Math.round(Date.UTC(year, month - 1, day) / DAY_MS) };
}

/** "octobre 2026". */
export function monthLabel(year: number, month: number): string {
  return `${MONTHS[month - 1]} ${year}`;
}

/**
 * The heading of a conversation last updated at `updated` when it is now `now`: today (also for a time after
 * now, from a clock set back), yesterday, within the 7 or 30 days before today, else its month.
 */
export function dateLabel(updated: number, now: number, timeZone?: string): string {
  const today = calendarDay(now, timeZone);
  const day = calendarDay(updated, timeZone);
  const daysAgo = today.serial - day.serial;
  if (daysAgo <= 0) return TODAY;
  if (daysAgo === 1) return YESTERDAY;
  if (daysAgo <= 7) return LAST_7_DAYS;
  if (daysAgo <= 30) return LAST_30_DAYS;
  return monthLabel(day.year, day.month);
}

/**
 * Consecutive runs of a list already sorted newest first, one per heading, in the list's order. An item whose
 * time is not a finite number joins the heading before it.
 */
export function groupByDate<T>(
  items: readonly T[],
  timeOf: (item: T) => number,
  now: number,
  timeZone?: string,
): DateGroup<T>[] {
  const groups: DateGroup<T>[] = [];
  let last: DateGroup<T> | undefined;
  for (const item of items) {
    const time = timeOf(item);
    const label = Number.isFinite(time) ? dateLabel(time, now, timeZone) : (last?.label ?? TODAY);
    if (last === undefined || last.label !== label) {
      last = { label, items: [] };
      groups.push(last);
    }
    last.items.push(item);
  }
  return groups;
}
