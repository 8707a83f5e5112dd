// What opening a large device log costs the page, in Chromium's own
// counters: the time from choosing the file to the form filled, the page's
// JavaScript heap (CDP Performance.getMetrics) and the module's memory
// above the idle page, at their highest while the file is read. Not a
// test: run
// it by hand, as web-tests.sh's environment sets it up,
//   node tests/web/large_file_bench.js [MiB ...]   (default 50 400 800)
// The logs are written to KAVRO_TEST_OUTPUT's folder and removed after.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const {spawnSync} = require('node:child_process');
const {chromium} = require('playwright-core');

const site = process.env.KAVRO_SITE;
const output = process.env.KAVRO_TEST_OUTPUT;
const example = path.join(__dirname, '..', '..', 'examples', 'device-settings.sp');

function writeLog(file, megabytes, line) {
  const chunk = Buffer.from('12:00:01 sensor 3 reading 0.0421 ok\r\n'.repeat(28000));
  const fd = fs.openSync(file, 'w');
  for (let written = 0; written < megabytes * 1048576; written += chunk.length) fs.writeSync(fd, chunk);
  fs.writeSync(fd, Buffer.from(line, 'latin1'));
  fs.closeSync(fd);
}

async function main() {
  const sizes = process.argv.slice(2).map(Number);
  const server = http.createServer((request, response) => {
    const name = request.url === '/' ? 'index.html' : path.basename(new URL(request.url, 'http://x').pathname);
    fs.readFile(path.join(site, name), (error, data) => {
      if (error) return response.writeHead(404).end();
      const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm'};
      response.writeHead(200, {'content-type': types[path.extname(name)] || 'application/octet-stream'}).end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const line = spawnSync(process.env.KAVRO_SP, ['set', example, 'pm_name=AT-THE-END'], {encoding: 'latin1'}).stdout;
  const MiB = 1048576;
  for (const megabytes of sizes.length ? sizes : [50, 400, 800]) {
    const file = path.join(output, `bench-${megabytes}.log`);
    writeLog(file, megabytes, line);
    // A browser of its own for each size, so that one peak is not another's.
    const browser = await chromium.launch({executablePath: '/usr/bin/chromium', args: ['--no-sandbox']});
    const page = await browser.newPage();
    await page.goto(`http://localhost:${server.address().port}/`);
    await page.locator('#module-status', {hasText: 'Open a settings file'}).waitFor();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const sample = async () => {
      const {metrics} = await cdp.send('Performance.getMetrics');
      const heap = metrics.find((metric) => metric.name === 'JSHeapUsedSize').value;
      const wasm = await page.evaluate(() => window.configurator.library.module.HEAPU8.length);
      return heap + wasm;
    };
    await cdp.send('HeapProfiler.collectGarbage');
    const idle = await sample();
    let peak = idle;
    let reading = true;
    const sampler = (async () => {
      while (reading) {
        peak = Math.max(peak, await sample());
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    })();
    const start = Date.now();
    await page.setInputFiles('#open-file', file);
    await page.locator('#source-name', {hasText: path.basename(file)}).waitFor({timeout: 600000});
    const seconds = (Date.now() - start) / 1000;
    reading = false;
    await sampler;
    const taken = await page.inputValue('[name="pm_name"]');
    console.log(`${megabytes} MiB: ${seconds.toFixed(2)} s, heap and module ${((peak - idle) / MiB).toFixed(1)} MiB ` +
                `above the idle page at most, pm_name ${taken}`);
    await browser.close();
    fs.rmSync(file);
  }
  server.close();
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
