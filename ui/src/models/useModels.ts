// The model that answers (kept where the start sequence reads it) and the engine's installed models.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../bridge';
import { listModels, type InstalledModel } from '../bridge/commands';
import {
  currentModel,
  DOWNLOADED_MODELS,
  modelScope,
  storedModel,
  storeModel,
  type EngineAbilities,
} from './chosenModel';

export interface Models {
  current: string;
  installed: readonly InstalledModel[];
  /** The engine's failure to list its models; empty when the list came. */
  error: string;
  /** The engine downloads models: the picker offers the recommended ones. */
  canDownload: boolean;
  refresh: () => Promise<void>;
  /** Makes a model the one that answers, from the next message on. */
  choose: (name: string) => void;
}

/**
 * The models of `engine` as described by the core; until its description arrives, the engines whose models
 * the app downloads are assumed, as before any server was chosen.
 */
export function useModels(engine: EngineAbilities | null): Models {
  const canDownload = engine?.can.download ?? true;
  const scope = engine === null ? DOWNLOADED_MODELS : modelScope(engine);
  const scopeRef = useRef(scope);
  const [current, setCurrent] = useState(() => currentModel(scope));
  const [installed, setInstalled] = useState<readonly InstalledModel[]>([]);
  const [error, setError] = useState('');

  const refresh = useCallback(
    () =>
      listModels().then(
        (list) => {
          const own = scopeRef.current;
          setInstalled(list);
          setError('');
          // A server just switched to, with no model chosen for it yet: its first model answers.
          const first = list[0];
          if (own !== DOWNLOADED_MODELS && storedModel(own) === null && first !== undefined)
            storeModel(own, first.name);
          // The engine may have changed: its own chosen model answers from now on.
          setCurrent(currentModel(own));
        },
        (failure: unknown) => setError(errorText(failure)),
      ),
    [],
  );

  // The engine described anew (at first, or after the settings changed it): its models and its choice.
  useEffect(() => {
    scopeRef.current = scope;
    void refresh();
  }, [scope, engine, refresh]);

  const choose = useCallback((name: string) => {
    storeModel(scopeRef.current, name);
    setCurrent(name);
  }, []);

  return { current, installed, error, canDownload, refresh, choose };
}
