// Runs before the first frame is drawn, ahead of the page's own script: shows the theme the page will show
// (the stored choice, else the system's preference; the key is the one in src/storageKeys.ts), so the setup
// card written in index.html paints at once in the right colours. The page's script sets the same attribute
// again when it starts, and handles storage that cannot be read.
(function () {
  var dark;
  try {
    var stored = window.localStorage.getItem('kolta.theme');
    dark = stored !== null ? stored === 'dark' : window.matchMedia('(prefers-color-scheme: dark)').matches;
  } catch (error) {
    // Left to the page's script, which reads the same storage and reports what goes wrong.
    return;
  }
  document.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
})();
