// Files dragged from the desktop onto the screen: an overlay while they hover, handed over when dropped.
import { useState, type DragEvent } from 'react';

export interface FileDrop {
  /** True while files hover over the screen. */
  dragOver: boolean;
  /** Handlers for the element that receives the drop. */
  handlers: {
    onDragOver(event: DragEvent<HTMLElement>): void;
    onDragLeave(event: DragEvent<HTMLElement>): void;
    onDrop(event: DragEvent<HTMLElement>): void;
  };
}

export function useFileDrop(onFiles: (files: File[]) => void): FileDrop {
  const [dragOver, setDragOver] = useState(false);

  const onDragOver = (event: DragEvent<HTMLElement>) => {
    // Only files are taken: dragged text or links keep their usual behaviour.
    if (!Array.from(event.dataTransfer.types).includes('Files')) return;
    event.preventDefault();
    setDragOver(true);
  };
  const onDragLeave = (event: DragEvent<HTMLElement>) => {
    // Leaving a child element is not leaving the screen.
    if (event.target === event.currentTarget) setDragOver(false);
  };
  const onDrop = (event: DragEvent<HTMLElement>) => {
    event.preventDefault();
    setDragOver(false);
    const files = Array.from(event.dataTransfer.files);
    if (files.length > 0) onFiles(files);
  };

  return { dragOver, handlers: { onDragOver, onDragLeave, onDrop } };
}
