// What the engine in use can do, as the core describes it: asked when the main screen opens and again when
// the settings change the engine.
import { useCallback, useEffect, useRef, useState } from 'react';
import { engineDescribe } from '../bridge/commands';
import type { EngineAbilities } from './chosenModel';

export interface Engine {
  /** The latest description, or null until the first one arrives (or when it could not be read). */
  description: EngineAbilities | null;
  /** The description once it has arrived; fails with the core's French failure when it cannot be read. */
  described: () => Promise<EngineAbilities>;
  /** Asks the core again (the settings changed the engine). */
  refresh: () => Promise<void>;
}

export function useEngine(): Engine {
  const [description, setDescription] = useState<EngineAbilities | null>(null);
  // The latest question to the core; null after a failure, so that the next use asks again.
  const asked = useRef<Promise<EngineAbilities> | null>(null);

  const ask = useCallback(() => {
    const asking = engineDescribe();
    asked.current = asking;
    asking.then(
      (value) => {
        if (asked.current === asking) setDescription(value);
      },
      () => {
        if (asked.current !== asking) return;
        asked.current = null;
        setDescription(null);
      },
    );
    return asking;
  }, []);

  useEffect(() => {
    void ask().catch(() => {});
  }, [ask]);

  const described = useCallback(() => asked.current ?? ask(), [ask]);
  const refresh = useCallback(
    () =>
      ask().then(
        () => {},
        () => {},
      ),
    [ask],
  );
  return { description, described, refresh };
}
