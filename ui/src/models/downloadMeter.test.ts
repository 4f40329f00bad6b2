import { describe, expect, it } from 'vitest';
import { downloadDetail, DownloadMeter, formatBytes, formatDuration } from './downloadMeter';

/** `~` stands for the no-break space between a number and its unit. */
const sp = (text: string) => text.replace(/~/g, '\u00a0');

describe('download figures in French', () => {
  it.each<[number, string]>([
    [0, '0~o'],
    [850, '850~o'],
    [12_345, '12~Ko'],
    [999_999, '1~Mo'],
    [14_000_000, '14~Mo'],
    [1_234_567_890, '1,2~Go'],
    [2_500_000_000, '2,5~Go'],
    [9_960_000_000, '10~Go'],
    [12_600_000_000, '13~Go'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(sp(text));
  });

  it.each<[number, string]>([
    [0.2, '1~s'],
    [3, '3~s'],
    [5.4, '5~s'],
    [9.4, '9~s'],
    [11, '10~s'],
    [42, '40~s'],
    [58, '60~s'],
    [61, '1~min'],
    [125, '2~min'],
    [3599, '1~h'],
    [3900, '1~h~05'],
    [7200, '2~h'],
  ])('%d seconds read %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(sp(text));
  });

  it.each<[string, Parameters<typeof downloadDetail>[0], string]>([
    ['no rate yet', { completed: 0, total: 2_500_000_000, bytesPerSecond: null }, '0~o sur 2,5~Go'],
    [
      'whole line',
      { completed: 1_200_000_000, total: 2_500_000_000, bytesPerSecond: 14_000_000 },
      '1,2~Go sur 2,5~Go · 14~Mo/s · environ 2~min',
    ],
    ['finished', { completed: 5_000, total: 5_000, bytesPerSecond: 1_000 }, '5~Ko sur 5~Ko · 1~Ko/s'],
  ])('%s', (_, figures, text) => {
    expect(downloadDetail(figures)).toBe(sp(text));
  });
});

describe('DownloadMeter', () => {
  it('adds up the layers of a model by digest and ignores status lines', () => {
    let now = 0;
    const meter = new DownloadMeter(() => now);
    expect(meter.add({ status: 'pulling manifest' })).toBeNull();
    expect(meter.add({ status: 'pulling a', digest: 'a', total: 1000, completed: 0 })).toEqual({
      completed: 0,
      total: 1000,
      bytesPerSecond: null,
    });
    now = 1000;
    meter.add({ status: 'pulling b', digest: 'b', total: 10, completed: 10 });
    now = 2000;
    expect(meter.add({ status: 'pulling a', digest: 'a', total: 1000, completed: 400 })).toEqual({
      completed: 410,
      total: 1010,
      // Layer b came complete: its bytes were there already and are no speed.
      bytesPerSecond: 200,
    });
  });

  it('measures the speed over the last seconds only', () => {
    let now = 0;
    const meter = new DownloadMeter(() => now);
    meter.add({ completed: 0, total: 100_000 });
    for (now = 1000; now <= 20_000; now += 1000)
      meter.add({ completed: now < 10_000 ? now : now * 3, total: 100_000 });
    // After the speed tripled, the last five seconds show the new speed, not the average since the start.
    expect(meter.add({ completed: 63_000, total: 100_000 })?.bytesPerSecond).toBe(3000);
  });

  it('follows the time left as a model comes in: layers already there are not speed', () => {
    // A resumed 4 GB layer seen at 10 %, then a 1 GB layer the engine already holds, at a steady 20 MB/s.
    const rate = 20_000_000;
    const big = 4_000_000_000;
    let now = 0;
    const meter = new DownloadMeter(() => now);
    const left: string[] = [];
    for (let second = 0; second <= 100; second += 1) {
      now = second * 1000;
      const completed = big / 10 + rate * second;
      let figures = meter.add({ digest: 'sha256:big', total: big, completed });
      if (second === 30) figures = meter.add({ digest: 'sha256:other', total: 1e9, completed: 1e9 });
      if (second % 10 === 0 && second > 0) left.push(downloadDetail(figures!).split(' · ')[2]);
    }
    // Left of the big layer: 3.6 GB, less 20 MB a second (counting layer « other » as speed read « environ 15 s » at 30 s).
    const expected = Array.from({ length: 10 }, (_, i) => (big * 0.9 - rate * (i + 1) * 10) / rate);
    expect(left).toEqual(expected.map((seconds) => `environ ${formatDuration(seconds)}`));
    expect(left.slice(0, 4)).toEqual(
      ['environ 3~min', 'environ 3~min', 'environ 3~min', 'environ 2~min'].map(sp),
    );
  });

  it('counts a completed beyond the total as the total', () => {
    const meter = new DownloadMeter(() => 0);
    expect(meter.add({ completed: 150, total: 100 })?.completed).toBe(100);
  });
});
