// A history prepared for a scenario: stored as the page stored it before encryption, then the account's
// session opened on it (the page moves the clear records into its encrypted store at that opening).
import { keepDataKey } from './keyring.mjs';

/**
 * Stores `conversations` under `userId` while the account screen shows (no conversation list is open, so
 * none is saved over them), puts the account's key in the keyring as its last sign-in would have left it, and
 * reloads the page on the user's session.
 */
export async function openSessionWithHistory(app, userId, conversations) {
  await app.browser.executeAsync(
    (id, list, done) => {
      const request = indexedDB.open('kolta-db', 1);
      request.onupgradeneeded = () => request.result.createObjectStore('convs');
      request.onsuccess = () => {
        const tx = request.result.transaction('convs', 'readwrite');
        tx.objectStore('convs').put(list, id);
        tx.oncomplete = () => {
          request.result.close();
          done(true);
        };
      };
    },
    userId,
    conversations,
  );
  await keepDataKey(userId);
  await app.execute((id) => {
    localStorage.setItem('kolta.session.v1', id);
    location.reload();
  }, userId);
}
