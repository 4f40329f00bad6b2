// The model that answers (kept where the start sequence reads it) and the engine's installed models.
import { useCallback, useEffect, useState } from 'react';
import { errorText } from '../bridge';
import { listModels, type InstalledModel } from '../bridge/commands';
import { currentModel, onServer, storedModel, storeModel } from './chosenModel';

export interface Models {
  current: string;
  installed: readonly InstalledModel[];
  /** The engine's failure to list its models; empty when the list came. */
  error: string;
  refresh: () => Promise<void>;
  /** Makes a model the one that answers, from the next message on. */
  choose: (name: string) => void;
}

export function useModels(): Models {
  const [current, setCurrent] = useState(currentModel);
  const [installed, setInstalled] = useState<readonly InstalledModel[]>([]);
  const [error, setError] = useState('');

  const refresh = useCallback(
    () =>
      listModels().then(
        (list) => {
          setInstalled(list);
          setError('');
          // A server just switched to, with no model chosen for it yet: its first model answers.
          const first = list[0];
          if (onServer() && storedModel() === null && first !== undefined) storeModel(first.name);
          // The engine may have changed: its own chosen model answers from now on.
          setCurrent(currentModel());
        },
        (failure: unknown) => setError(errorText(failure)),
      ),
    [],
  );

  useEffect(() => {
    listModels().then(setInstalled, (failure: unknown) => setError(errorText(failure)));
  }, []);

  const choose = useCallback((name: string) => {
    storeModel(name);
    setCurrent(name);
  }, []);

  return { current, installed, error, refresh, choose };
}
