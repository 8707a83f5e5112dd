// The page's service worker: the whole site in a cache named by its
// version, so that after one visit the page opens and works with no
// network. A newer version is fetched and cached in the background and
// waits until the page asks for it (the user chose to reload), so it is
// never forced on an edit in progress.
importScripts('site_version.js');

const kCache = `kavro-site-${self.kavroSiteVersion}`;
const kSiteFiles = [
  './', 'index.html', 'style.css', 'configurator.js', 'settings_form.js', 'serial_link.js', 'kavro_configurator.js',
  'kavro_configurator.wasm', 'site_version.js', 'manifest.webmanifest', 'icon.svg',
];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kSiteFiles)));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name !== kCache) await caches.delete(name);
    }
    // The page of the first visit is served from here too.
    await self.clients.claim();
  })());
});

// The page asks for the waiting version when the user chose to take it.
self.addEventListener('message', (event) => {
  if (event.data === 'take-new-version') self.skipWaiting();
});

// The site from the cache; anything else, or a file the cache lacks, from
// the network.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.open(kCache).then(async (cache) =>
    (await cache.match(event.request, {ignoreSearch: true})) ?? fetch(event.request)));
});
