import { useEffect, useId, useRef, useState } from 'react';
import type { AttachmentRecord } from '../store/records';
import { Dialog } from '../theme/Dialog';
import { Icon } from '../theme/icons';
import { acquireThumbnail, releaseThumbnail } from './thumbnails';

/** How far outside the window a picture keeps its small copy; farther off, the copy is let go. */
const KEEP_MARGIN = '2000px 0px';

/** The picture at full size over the window, closed by Escape, a click beside it or its button. */
function PictureDialog({ att, onClose }: { att: AttachmentRecord; onClose: () => void }) {
  const headingId = useId();
  return (
    <Dialog labelledBy={headingId} className="modal picture-view" onCancel={onClose}>
      <div className="picture-head">
        <h2 id={headingId} dir="auto">
          {att.name}
        </h2>
        <button type="button" className="icon-btn" aria-label="Fermer" title="Fermer" onClick={onClose}>
          <Icon name="x" />
        </button>
      </div>
      <img src={att.data} alt={att.name} />
    </Dialog>
  );
}

/**
 * A picture of a sent message: a small copy while the tile is near the window (a blank tile of the same
 * size meanwhile, so the thread never moves), the full picture on click.
 */
export function ThreadPicture({ att }: { att: AttachmentRecord }) {
  const tile = useRef<HTMLButtonElement>(null);
  const [url, setUrl] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [open, setOpen] = useState(false);
  const data = att.data;

  useEffect(() => {
    const el = tile.current;
    if (el === null) return;
    let held = false;
    const hold = () => {
      if (held) return;
      held = true;
      void acquireThumbnail(data).then((made) => {
        if (!held) return;
        if (made === null) setFailed(true);
        else setUrl(made);
      });
    };
    const letGo = () => {
      if (!held) return;
      held = false;
      setUrl(null);
      releaseThumbnail(data);
    };
    if (typeof IntersectionObserver !== 'function') {
      hold();
      return letGo;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        const near = entries[entries.length - 1]?.isIntersecting ?? false;
        if (near) hold();
        else letGo();
      },
      { rootMargin: KEEP_MARGIN },
    );
    observer.observe(el);
    return () => {
      observer.disconnect();
      letGo();
    };
  }, [data]);

  const label = `Agrandir ${att.name}`;
  return (
    <div className="att image">
      <button
        ref={tile}
        type="button"
        className="picture-tile"
        aria-label={label}
        title={label}
        onClick={() => setOpen(true)}
      >
        {url !== null ? (
          <img src={url} alt={att.name} decoding="async" />
        ) : failed ? (
          <img src={data} alt={att.name} decoding="async" />
        ) : (
          <span className="picture-wait" />
        )}
      </button>
      {open && <PictureDialog att={att} onClose={() => setOpen(false)} />}
    </div>
  );
}
