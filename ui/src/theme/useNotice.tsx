// A short notice at the bottom of the screen (a copy or an export done, or why it failed), read out by
// assistive technology; it goes away by itself.
import { useCallback, useEffect, useRef, useState } from 'react';

export const NOTICE_MS = 3500;
/** An error stays longer: it has more to read. */
export const ERROR_NOTICE_MS = 8000;

export function useNotice() {
  const [notice, setNotice] = useState<{ text: string; error: boolean } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const show = useCallback((text: string, error = false) => {
    clearTimeout(timer.current);
    setNotice({ text, error });
    timer.current = setTimeout(() => setNotice(null), error ? ERROR_NOTICE_MS : NOTICE_MS);
  }, []);

  const element = notice && (
    <div className={notice.error ? 'notice error' : 'notice'} role={notice.error ? 'alert' : 'status'}>
      {notice.text}
    </div>
  );
  return { show, element };
}
