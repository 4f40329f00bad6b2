import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readConversations, saveConversations, storedRecords } from './conversationDb';
import { conversation, openAccountStore } from '../test/fixtures';
import { useConversations } from './useConversations';

/** What the database holds under a user id (undefined when nothing), decrypted. */
async function stored(userId: string): Promise<unknown> {
  if ((await storedRecords(userId)).length === 0) return undefined;
  return readConversations(userId);
}

beforeEach(async () => {
  await openAccountStore('user-a');
  await openAccountStore('user-b');
  // Only the save timer is faked: the database schedules its own work with real timers.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** One turn of the real event loop (the faked clock does not cover it). */
const realTick = () =>
  new Promise<void>((resolve) =>
    (globalThis as unknown as { setImmediate: (run: () => void) => void }).setImmediate(resolve),
  );

/** Waits, without moving the faked clock, until the check passes (the database works on real timers). */
async function until(check: () => unknown) {
  const deadline = Date.now() + 10000;
  for (;;) {
    try {
      await check();
      return;
    } catch (failure) {
      if (Date.now() > deadline) throw failure;
    }
    await act(realTick);
  }
}

async function loadedHook(userId: string) {
  const hook = renderHook(() => useConversations(userId));
  await until(() => expect(hook.result.current.loaded).toBe(true));
  return hook;
}

async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
}

describe('useConversations', () => {
  it('loads the stored list and writes it back 500 ms later; a new account gets an empty list', async () => {
    await saveConversations('user-a', [conversation('1')]);
    const a = await loadedHook('user-a');
    const b = await loadedHook('user-b');
    expect(a.result.current.convs).toEqual([conversation('1')]);
    expect(b.result.current.convs).toEqual([]);
    await advance(499);
    expect(await stored('user-b')).toBeUndefined();
    await advance(1);
    await until(async () => expect(await stored('user-b')).toEqual([]));
  });

  it('saves nothing before the loaded list has arrived', async () => {
    const hook = renderHook(() => useConversations('user-a'));
    expect(hook.result.current.loaded).toBe(false);
    act(() => window.dispatchEvent(new Event('beforeunload')));
    await hook.result.current.flush();
    expect(await stored('user-a')).toBeUndefined();
    hook.unmount();
  });

  it('keeps a conversation started before the stored list arrived, on top of it, and saves both', async () => {
    await saveConversations('user-a', [conversation('old')]);
    const hook = renderHook(() => useConversations('user-a'));
    expect(hook.result.current.loaded).toBe(false);
    act(() => hook.result.current.setConvs((list) => [conversation('sent-at-once'), ...list]));
    await until(() => expect(hook.result.current.loaded).toBe(true));
    expect(hook.result.current.convs).toEqual([conversation('sent-at-once'), conversation('old')]);
    await act(() => hook.result.current.flush());
    expect(await stored('user-a')).toEqual([conversation('sent-at-once'), conversation('old')]);
    hook.unmount();
  });

  it('waits for a 500 ms pause in the changes and saves the list of that moment', async () => {
    const hook = await loadedHook('user-a');
    const { setConvs } = hook.result.current;
    act(() => setConvs([conversation('1')]));
    await advance(300);
    act(() => setConvs((list) => [conversation('2'), ...list]));
    await advance(300);
    act(() => setConvs((list) => list.map((c) => ({ ...c, title: 'changé' }))));
    await advance(499);
    expect(await stored('user-a')).toBeUndefined();
    await advance(1);
    const expected = [conversation('2', { title: 'changé' }), conversation('1', { title: 'changé' })];
    await until(async () => expect(await stored('user-a')).toEqual(expected));
  });

  it('saves the latest list when the window is about to close', async () => {
    const hook = await loadedHook('user-a');
    act(() => hook.result.current.setConvs([conversation('late')]));
    act(() => window.dispatchEvent(new Event('beforeunload')));
    await until(async () => expect(await stored('user-a')).toEqual([conversation('late')]));
  });

  it('the window waits for the save of the latest list before it closes', async () => {
    const hook = await loadedHook('user-a');
    act(() => hook.result.current.setConvs([conversation('closing')]));
    // No timer is moved: the close itself must write the list, and resolve only once it is stored.
    await act(() => window.__zumliBeforeClose!());
    expect(await stored('user-a')).toEqual([conversation('closing')]);
    hook.unmount();
  });

  it('flush writes the latest list at once and cancels the waiting save', async () => {
    const hook = await loadedHook('user-a');
    act(() => hook.result.current.setConvs([conversation('just-now')]));
    await act(() => hook.result.current.flush());
    expect(await stored('user-a')).toEqual([conversation('just-now')]);
  });

  it('stops saving once the screen closes', async () => {
    await saveConversations('user-a', [conversation('kept')]);
    const hook = await loadedHook('user-a');
    act(() => hook.result.current.setConvs([]));
    hook.unmount();
    await advance(1000);
    window.dispatchEvent(new Event('beforeunload'));
    await window.__zumliBeforeClose!();
    await realTick();
    expect(await stored('user-a')).toEqual([conversation('kept')]);
  });

  it('after a failed load never writes over the stored history, by timer, close or flush', async () => {
    await saveConversations('user-a', [conversation('precious')]);
    const open = indexedDB.open.bind(indexedDB);
    vi.spyOn(indexedDB, 'open')
      .mockImplementationOnce(() => {
        throw new Error('database unavailable');
      })
      .mockImplementation(open);
    const hook = await loadedHook('user-a');
    expect(hook.result.current.convs).toEqual([]);
    act(() => hook.result.current.setConvs([conversation('new')]));
    await advance(1000);
    act(() => window.dispatchEvent(new Event('beforeunload')));
    await act(() => window.__zumliBeforeClose!());
    await act(() => hook.result.current.flush());
    expect(await stored('user-a')).toEqual([conversation('precious')]);
    hook.unmount();

    // The next opening loads again, and saving works once that load succeeded.
    const again = await loadedHook('user-a');
    expect(again.result.current.convs).toEqual([conversation('precious')]);
    act(() => again.result.current.setConvs([conversation('new')]));
    await act(() => again.result.current.flush());
    expect(await stored('user-a')).toEqual([conversation('new')]);
  });

  it('while changes keep coming, saves at least every 2 s', async () => {
    const hook = await loadedHook('user-a');
    await advance(500);
    await until(async () => expect(await stored('user-a')).toEqual([]));
    // A streaming reply: a change every 300 ms never leaves a 500 ms pause.
    for (let i = 0; i < 6; i += 1) {
      act(() => hook.result.current.setConvs([conversation(String(i))]));
      await advance(300);
    }
    expect(await stored('user-a')).toEqual([]);
    act(() => hook.result.current.setConvs([conversation('6')]));
    await advance(200);
    await until(async () => expect(await stored('user-a')).toEqual([conversation('6')]));
  });

  it('saveNow writes the change made just before it without waiting for any timer', async () => {
    const hook = await loadedHook('user-a');
    act(() => {
      hook.result.current.setConvs([conversation('sent')]);
      hook.result.current.setConvs((list) => [...list, conversation('reply')]);
      hook.result.current.saveNow();
    });
    await until(async () =>
      expect(await stored('user-a')).toEqual([conversation('sent'), conversation('reply')]),
    );
  });

  it('reports a failed save in French and tries again with the next change', async () => {
    const hook = await loadedHook('user-a');
    const open = indexedDB.open.bind(indexedDB);
    vi.spyOn(indexedDB, 'open')
      .mockImplementationOnce(() => {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      })
      .mockImplementation(open);
    act(() => {
      hook.result.current.setConvs([conversation('lost?')]);
      hook.result.current.saveNow();
    });
    await until(() => expect(hook.result.current.saveError).toBe("l'espace de stockage est plein"));
    expect(await stored('user-a')).toBeUndefined();
    act(() => hook.result.current.setConvs((list) => [...list, conversation('next')]));
    await advance(500);
    await until(() => expect(hook.result.current.saveError).toBeNull());
    expect(await stored('user-a')).toEqual([conversation('lost?'), conversation('next')]);
  });

  it('keeps two accounts apart', async () => {
    const a = await loadedHook('user-a');
    const b = await loadedHook('user-b');
    act(() => a.result.current.setConvs([conversation('of-a')]));
    act(() => b.result.current.setConvs([conversation('of-b')]));
    await act(() => Promise.all([a.result.current.flush(), b.result.current.flush()]));
    a.unmount();
    b.unmount();
    const reloaded = await loadedHook('user-b');
    expect(reloaded.result.current.convs).toEqual([conversation('of-b')]);
    expect(await stored('user-a')).toEqual([conversation('of-a')]);
  });
});
