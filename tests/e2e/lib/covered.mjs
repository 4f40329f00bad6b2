// Whether a dialog's backdrop lies over the composer: what the pointer would reach at the middle of the
// composer's box, and a real click there.

/** The composer's middle point and the element on top there, described by its classes. */
export function composerSpot(app) {
  return app.execute(() => {
    const box = document.querySelector('.composer').getBoundingClientRect();
    const x = Math.round(box.left + box.width / 2);
    const y = Math.round(box.top + box.height / 2);
    const top = document.elementFromPoint(x, y);
    return { x, y, onBackdrop: top?.classList.contains('modal-back') ?? false, top: top?.className ?? null };
  });
}

/** Clicks with the pointer at the composer's middle point. */
export async function clickComposerSpot(app) {
  const { x, y } = await composerSpot(app);
  await app.browser.action('pointer').move({ x, y, origin: 'viewport' }).down().up().perform();
}
