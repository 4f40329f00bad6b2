// What the benchmarks read of processes in /proc: processor time, private memory and process trees.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';

/** Clock ticks per second of the times in /proc. */
const CLOCK_TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;

/** The command name of a process, or null once it has ended. */
export function commandName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return null;
  }
}

/** Every descendant of `pid` (children, their children...). */
export function descendants(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent === pid) found.push(Number(entry), ...descendants(Number(entry)));
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

function ticksOf(statPath) {
  const fields = readFileSync(statPath, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

/** Processor time (ms) used so far by all threads of a process; 0 once it has ended. */
export function processCpu(pid) {
  try {
    return (ticksOf(`/proc/${pid}/stat`) * 1000) / CLOCK_TICKS;
  } catch {
    return 0;
  }
}

/** Processor time (ms) used so far by one thread. */
export function threadCpu(pid, tid = pid) {
  return (ticksOf(`/proc/${pid}/task/${tid}/stat`) * 1000) / CLOCK_TICKS;
}

/** Private memory (USS: private clean + private dirty pages) of a process, in MB. */
export function ussMb(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
  return (kb('Private_Clean') + kb('Private_Dirty')) / 1024;
}

/**
 * Private dirty memory of a process, in MB: what it wrote (heaps, the page's JavaScript, drawn frames). Unlike
 * USS it leaves out clean pages of libraries that no other running process happens to touch, which come and
 * go with whatever else runs on the machine (another WebKit program, say).
 */
export function dirtyMb(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  return Number(/^Private_Dirty:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0) / 1024;
}

/** Private dirty memory of a process and all its descendants, in MB. */
export function treeDirty(pid) {
  return [pid, ...descendants(pid)].reduce((sum, p) => sum + dirtyMb(p), 0);
}

/** USS of a process and all its descendants, in MB, with the share of each. */
export function treeUss(pid) {
  const parts = [pid, ...descendants(pid)].map((p) => ({
    pid: p,
    name: commandName(p),
    mb: ussMb(p),
  }));
  return { total: parts.reduce((sum, part) => sum + part.mb, 0), parts };
}

/** Processor time (ms) used so far by a process and all its descendants. */
export function treeCpu(pid) {
  return [pid, ...descendants(pid)].reduce((sum, p) => sum + processCpu(p), 0);
}

/** Processor time (ms) used so far by each process of a tree, by "name (pid)". */
export function treeCpuParts(pid) {
  return Object.fromEntries(
    [pid, ...descendants(pid)].map((p) => [`${commandName(p)} (${p})`, processCpu(p)]),
  );
}

/** What each process of a tree used between two readings of treeCpuParts, as "name (pid) N ms, ...". */
export function cpuPartsSince(before, after) {
  return Object.entries(after)
    .map(([name, ms]) => `${name} ${Math.round(ms - (before[name] ?? 0))} ms`)
    .join(', ');
}

/** A line for scripts/bench's table: name | value | unit | target. */
export const figure = (name, value, unit, target) =>
  console.log(`FIGURE ${name} | ${value} | ${unit} | ${target}`);

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Private memory of a process by mapping (the file mapped, or [heap], [anon] for anonymous memory), in MB,
 * largest first: what a USS figure is made of.
 */
export function ussByMapping(pid) {
  const sizes = new Map();
  let name = '';
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const header = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (header) {
      name = header[1] === '' ? '[anon]' : header[1].replace(/ \(deleted\)$/, '');
      continue;
    }
    const size = /^Private_(?:Clean|Dirty):\s+(\d+) kB/.exec(line);
    if (size) sizes.set(name, (sizes.get(name) ?? 0) + Number(size[1]) / 1024);
  }
  return [...sizes].map(([mapping, mb]) => ({ mapping, mb })).sort((a, b) => b.mb - a.mb);
}
