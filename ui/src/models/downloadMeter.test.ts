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
    [0.2, '5~s'],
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
      bytesPerSecond: 205,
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

  it('counts a completed beyond the total as the total', () => {
    const meter = new DownloadMeter(() => 0);
    expect(meter.add({ completed: 150, total: 100 })?.completed).toBe(100);
  });
});
