// End-to-end tests of the configurator page in Debian's chromium: the site
// from the build tree, served from localhost, a stand-in serial device, and
// kavro-sp from the native build as the judge of every line and diff.
//
// Environment: KAVRO_SITE (the built site), KAVRO_SP (a native kavro-sp),
// KAVRO_TEST_OUTPUT (a folder of this run's own for downloads, files and the
// screenshot), NODE_PATH (where npm ci put playwright-core). The table of
// what devices send, tests/device-output, is read from the source tree.
const assert = require('node:assert/strict');
const {test, before, after} = require('node:test');
const {spawnSync} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const {chromium} = require('playwright-core');
const {installFakeSerial} = require('./fake_serial.js');

const site = process.env.KAVRO_SITE;
const kavroSpPath = process.env.KAVRO_SP;
const output = process.env.KAVRO_TEST_OUTPUT;
const example = path.join(__dirname, '..', '..', 'examples', 'device-settings.sp');
const deviceOutputs = path.join(__dirname, '..', 'device-output');

const kContentTypes = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm'
};

let server;
let siteUrl;
let browser;

before(async () => {
  for (const [name, value] of Object.entries({KAVRO_SITE: site, KAVRO_SP: kavroSpPath, KAVRO_TEST_OUTPUT: output})) {
    assert.ok(value, `${name} must be set`);
  }
  fs.mkdirSync(output, {recursive: true});
  server = http.createServer((request, response) => {
    const name = request.url === '/' ? 'index.html' : path.basename(new URL(request.url, 'http://x').pathname);
    fs.readFile(path.join(site, name), (error, data) => {
      if (error) {
        response.writeHead(404);
        return response.end();
      }
      response.writeHead(200, {'content-type': kContentTypes[path.extname(name)] || 'application/octet-stream'});
      response.end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  siteUrl = `http://localhost:${server.address().port}/`;
  // Root may not run chromium's sandbox.
  browser = await chromium.launch({executablePath: '/usr/bin/chromium', args: ['--no-sandbox']});
});

after(async () => {
  await browser?.close();
  server?.close();
});

// kavro-sp's standard output and error, bytes as latin1 characters (or,
// from kavroSpUtf8, read as the UTF-8 text they are).
function runKavroSp(args, encoding) {
  const result = spawnSync(kavroSpPath, args, {encoding});
  // diff answers 1 when the lines differ.
  assert.ok(
      result.status === 0 || (args[0] === 'diff' && result.status === 1),
      `kavro-sp ${args.join(' ')}: ${result.stderr}`);
  return {stdout: result.stdout, stderr: result.stderr};
}
const kavroSp = (...args) => runKavroSp(args, 'latin1');
const kavroSpUtf8 = (...args) => runKavroSp(args, 'utf8');

function kavroSpError(...args) {
  const result = spawnSync(kavroSpPath, args, {encoding: 'latin1'});
  assert.notEqual(result.status, 0, `kavro-sp ${args.join(' ')} should fail`);
  return result.stderr.replace(/^kavro-sp: /, '').trim();
}

function writeOutput(name, text) {
  const file = path.join(output, name);
  fs.writeFileSync(file, text, 'latin1');
  return file;
}

async function openPage(config = {}, contextOptions = {}) {
  const context =
      await browser.newContext({acceptDownloads: true, viewport: {width: 1000, height: 1100}, ...contextOptions});
  await context.addInitScript(installFakeSerial, config);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(siteUrl);
  await page.locator('#module-status', {hasText: 'Open a settings file'}).waitFor();
  page.errors = errors;
  return page;
}

async function openExample(page) {
  await page.setInputFiles('#open-file', example);
  await page.locator('#settings').waitFor();
}

const kChanges = {
  pm_name: 'BENCH-7',
  month: '7',
  timezone: '-3',
  fftscale: '-1500',
  ubloxbaudrate: '38400',
  rtcctrim: '-2',
  wifi_password: 'new-secret',
};
const assignments = (changes) => Object.entries(changes).map(([key, value]) => `${key}=${value}`);

async function fillAll(page, changes) {
  for (const [key, value] of Object.entries(changes)) await page.fill(`[name="${key}"]`, value);
}

test('every setting of the example file is in its control, typed by its kind', async () => {
  const page = await openPage();
  await openExample(page);
  // A settings file: its settings, beside its format and record bytes.
  const shown = JSON.parse(kavroSp('show', '--json', '--show-secrets', example).stdout).settings;
  const names = await page.$$eval('#settings input[name]', (inputs) => inputs.map((input) => input.name));
  assert.deepEqual(names, Object.keys(shown));
  for (const [key, value] of Object.entries(shown)) {
    assert.equal(await page.inputValue(`[name="${key}"]`), String(value), key);
    const type = await page.getAttribute(`[name="${key}"]`, 'type');
    const expected = typeof value === 'number' ? 'number' : key === 'wifi_password' ? 'password' : 'text';
    assert.equal(type, expected, key);
    assert.ok(await page.$(`label[for="setting-${key}"]`), `${key} has a label`);
  }
  assert.equal(await page.getAttribute('[name="timezone"]', 'min'), '-128');
  assert.equal(await page.getAttribute('[name="month"]', 'max'), '255');
  assert.match(await page.textContent('#setting-fftscale-note'), /scale 0\.25/);
  assert.match(await page.textContent('#setting-pm_name-note'), /13 of 19 bytes/);
  // The rates offered for the port and for the baud-rate settings are the
  // ones kavro-sp offers, its default chosen. Help wraps its lines under
  // their option, so the text is read with each run of blanks as one space.
  const help = kavroSp('help', 'read').stdout.replace(/\s+/g, ' ');
  const [, rates, defaultRate] = help.match(/rate in baud: ([\d, ]+) \(default[^)]*?(\d+)\)/);
  const offered = (selector) => page.$$eval(selector, (options) => options.map((option) => option.value));
  assert.deepEqual(await offered('#baud-rate option'), rates.split(', '));
  assert.equal(await page.inputValue('#baud-rate'), defaultRate);
  assert.deepEqual(await offered('#baud-rates option'), rates.split(', '));
  assert.equal(await page.getAttribute('[name="ubloxbaudrate"]', 'list'), 'baud-rates');
  await page.screenshot({path: path.join(output, 'configurator.png')});
  await page.click('.show-secret');
  assert.equal(await page.getAttribute('[name="wifi_password"]', 'type'), 'text');
  await page.click('.show-secret');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('changes are marked, read as kavro-sp diff reads them, and Save and Copy give kavro-sp set\'s line', async () => {
  const page = await openPage({}, {permissions: ['clipboard-read', 'clipboard-write']});
  await openExample(page);
  await fillAll(page, kChanges);
  const expectedLine = kavroSp('set', example, ...assignments(kChanges)).stdout;
  const changedFile = writeOutput('changed.sp', expectedLine);
  assert.equal(await page.textContent('#diff-text'), kavroSp('diff', example, changedFile).stdout);
  const marked = await page.$$eval('.field.changed', (rows) => rows.map((row) => row.dataset.key));
  assert.deepEqual(marked.sort(), Object.keys(kChanges).sort());

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-line')]);
  const saved = fs.readFileSync(await download.path(), 'latin1');
  assert.equal(saved.length, 549);
  assert.equal(saved, expectedLine);

  await page.click('#copy-line');
  await page.locator('#load-message', {hasText: 'clipboard'}).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expectedLine);

  // Setting a field back to its loaded value takes its mark away.
  await page.fill('[name="month"]', String(JSON.parse(kavroSp('show', '--json', example).stdout).settings.month));
  assert.equal(await page.$('.field.changed[data-key="month"]'), null);
  await page.context().close();
});

test('a wrong value is refused beside its field with kavro-sp\'s reason, and nothing is saved', async () => {
  const page = await openPage();
  await openExample(page);
  const wrongValues = [
    ['month', '300'],
    ['timezone', '-129'],
    ['fftscale', '32768'],
    ['ubloxbaudrate', '4294967296'],
    ['dRate', '1e3'],
    ['pm_name', 'A-NAME-OF-20-BYTES!!'],
    ['wifi_name', 'é'.repeat(10)],
  ];
  for (const [key, value] of wrongValues) {
    const loaded = await page.inputValue(`[name="${key}"]`);
    await page.fill(`[name="${key}"]`, value);
    assert.equal(await page.textContent(`#setting-${key}-error`), kavroSpError('set', example, `${key}=${value}`), key);
    assert.equal(await page.getAttribute(`[name="${key}"]`, 'aria-invalid'), 'true');
    assert.ok(await page.isDisabled('#save-line'), `${key}: Save stays off`);
    assert.equal(await page.textContent('#diff-text'), '(no changes)');
    await page.fill(`[name="${key}"]`, loaded);
    assert.equal(await page.textContent(`#setting-${key}-error`), '');
    assert.ok(await page.isEnabled('#save-line'));
  }
  await page.context().close();
});

test('a device log is read as kavro-sp reads it, a damaged line is explained, New is the zeroed record', async () => {
  const page = await openPage();
  const deviceLine = kavroSp('set', example, 'pm_name=FROM-LOG').stdout;
  const log = writeOutput('device.log', 'boot 1.4.2\r\nready\r\n' + deviceLine + 'bye\r\n');
  await page.setInputFiles('#open-file', log);
  await page.locator('#settings').waitFor();
  assert.equal(await page.inputValue('[name="pm_name"]'), 'FROM-LOG');

  const damaged = writeOutput('damaged.sp', deviceLine.slice(0, 40) + 'x' + deviceLine.slice(41));
  await page.setInputFiles('#open-file', damaged);
  // kavro-sp names the file by its path, the page by its name.
  const reason = kavroSpError('show', damaged).replace(damaged, 'damaged.sp');
  assert.equal(await page.textContent('#load-message'), reason);
  assert.equal(await page.inputValue('[name="pm_name"]'), 'FROM-LOG');

  // Dropped onto the page, or pasted.
  const dropped = kavroSp('set', example, 'pm_name=DROPPED').stdout;
  const dataTransfer = await page.evaluateHandle((text) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([text], 'dropped.sp'));
    return transfer;
  }, dropped);
  await page.dispatchEvent('main', 'drop', {dataTransfer});
  await page.locator('#source-name', {hasText: 'dropped.sp'}).waitFor();
  assert.equal(await page.inputValue('[name="pm_name"]'), 'DROPPED');
  await page.click('#paste-panel summary');
  await page.fill('#paste-text', kavroSp('set', example, 'pm_name=PASTED').stdout);
  await page.click('#use-pasted');
  assert.equal(await page.inputValue('[name="pm_name"]'), 'PASTED');

  await page.click('#new-record');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-line')]);
  assert.equal(fs.readFileSync(await download.path(), 'latin1'), kavroSp('new').stdout);
  await page.context().close();
});

// The example line with `key`'s bytes in the record replaced by `bytes`
// (a binary string as wide as the field).
function lineWithFieldBytes(key, bytes) {
  const {offset, width} = JSON.parse(kavroSp('keys', '--json').stdout).keys.find((entry) => entry.key === key);
  assert.equal(bytes.length, width);
  const line = fs.readFileSync(example, 'latin1');
  const digits = [...bytes].map((c) => c.charCodeAt(0).toString(16).padStart(2, '0').toUpperCase()).join('');
  const start = 'SP#'.length + 2 * offset;
  return line.slice(0, start) + digits + line.slice(start + digits.length);
}

test(
    'text bytes that are not UTF-8, or fill their field, are kept byte for byte unless their field is changed',
    async () => {
      // The shell hands kavro-sp the raw bytes 0xE9 't' 0xE9, which node's
      // own argument passing would turn into UTF-8.
      const shell = (command) =>
          spawnSync('/bin/sh', ['-c', command], {encoding: 'latin1', env: {...process.env, EXAMPLE: example}});
      const latin1Line = shell('"$KAVRO_SP" set "$EXAMPLE" "pm_name=$(printf \'\\351t\\351\')"');
      assert.equal(latin1Line.status, 0, latin1Line.stderr);
      const cases = [
        ['latin1.sp', latin1Line.stdout, '\xe9t\xe9', /^3 of 19 bytes \(not UTF-8: kept/],
        // All 20 bytes of the field and no terminator, as a device's own
        // firmware may leave it.
        [
          'full-width.sp', lineWithFieldBytes('pm_name', 'A'.repeat(20)), 'A'.repeat(20),
          /^20 of 19 bytes \(the whole field, with no terminator: kept/
        ],
      ];
      for (const [name, line, shown, note] of cases) {
        const file = writeOutput(name, line);
        const page = await openPage();
        await page.setInputFiles('#open-file', file);
        await page.locator('#settings').waitFor();
        assert.equal(await page.inputValue('[name="pm_name"]'), shown, name);
        assert.match(await page.textContent('#setting-pm_name-note'), note, name);
        await page.fill('[name="day"]', '9');
        assert.equal(await page.textContent('#setting-pm_name-error'), '', name);
        const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-line')]);
        assert.equal(fs.readFileSync(await download.path(), 'latin1'), kavroSp('set', file, 'day=9').stdout, name);
        await page.context().close();
      }
    });

// Texts typed into the form are their bytes in UTF-8, with no escapes: each
// row is a field, what is typed, and the same value in the command line's
// written form, where a backslash is written \\.
const kTypedTexts = [
  ['wifi_name', 'C:\\temp', 'C:\\\\temp'],
  ['mqtt_host', 'a\\x41b', 'a\\\\x41b'],
  ['mqtt_topic', 'Café Müller Süd', 'Café Müller Süd'],
  ['pm_name', 'FULL-WIDTH-19-BYTES', 'FULL-WIDTH-19-BYTES'],
];

test('typed texts are stored as typed, counted in bytes, and round-trip as kavro-sp set stores them', async () => {
  const page = await openPage();
  await openExample(page);
  const longest = Object.fromEntries(
      JSON.parse(kavroSp('keys', '--json').stdout).keys.map((entry) => [entry.key, entry.longest_bytes]));
  for (const [key, typed] of kTypedTexts) {
    await page.fill(`[name="${key}"]`, typed);
    assert.equal(await page.textContent(`#setting-${key}-error`), '', key);
    assert.equal(
        await page.textContent(`#setting-${key}-note`), `${Buffer.byteLength(typed)} of ${longest[key]} bytes`, key);
  }
  const expectedLine = kavroSp('set', example, ...kTypedTexts.map(([key, , written]) => `${key}=${written}`)).stdout;
  let [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-line')]);
  const savedFile = writeOutput('typed.sp', fs.readFileSync(await download.path(), 'latin1'));
  assert.equal(fs.readFileSync(savedFile, 'latin1'), expectedLine);

  // Opened again, each field shows what was typed, and a loaded text with a
  // backslash is edited as the text it is.
  await page.setInputFiles('#open-file', savedFile);
  await page.locator('#source-name', {hasText: 'typed.sp'}).waitFor();
  for (const [key, typed] of kTypedTexts) assert.equal(await page.inputValue(`[name="${key}"]`), typed, key);
  await page.fill('[name="wifi_name"]', 'C:\\temp\\new');
  assert.equal(await page.textContent('#setting-wifi_name-error'), '');
  [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-line')]);
  assert.equal(
      fs.readFileSync(await download.path(), 'latin1'),
      kavroSp('set', savedFile, 'wifi_name=C:\\\\temp\\\\new').stdout);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// kavro-sp's notices about the line it took, as the page words them: the
// tool's name and the file's path left out, and its option hints (--last),
// in whose place the page gives its own advice.
function kavroSpNotices(file, name) {
  return kavroSp('show', file)
      .stderr.split('\n')
      .filter((line) => line && !line.startsWith('kavro-sp: --'))
      .map((line) => line.replace(/^kavro-sp: /, '').replace(file, name));
}

test(
    'a log with several settings lines, or a broken one, says so on the page, and no text names a program',
    async () => {
      const line = (pmName) => kavroSp('set', example, `pm_name=${pmName}`).stdout;
      const logs = [
        ['two-lines.log', 'boot 1.4.2\r\n' + line('FIRST') + line('SECOND') + 'bye\r\n'],
        ['broken-first.log', line('BROKEN').slice(0, 300) + 'G\r\n' + line('FIRST')],
      ];
      const page = await openPage();
      for (const [name, text] of logs) {
        const file = writeOutput(name, text);
        await page.setInputFiles('#open-file', file);
        await page.locator('#source-name', {hasText: name}).waitFor();
        assert.equal(await page.inputValue('[name="pm_name"]'), 'FIRST', name);
        const notices = await page.$$eval('#load-notices li', (items) => items.map((item) => item.textContent));
        assert.deepEqual(notices, kavroSpNotices(file, name), name);
        assert.ok(notices.length > 0, name);
        assert.ok(await page.isVisible('#load-notices'), name);
        assert.match(await page.textContent('#load-notices'), /Check that the form shows the settings you meant/);
        assert.ok(!(await page.content()).includes('kavro-sp'), name);
      }
      await openExample(page);
      assert.ok(await page.isHidden('#load-notices'));

      // Nor is it in any message the page's own files could show.
      for (const file of fs.readdirSync(site).filter((file) => /\.(html|js|css)$/.test(file))) {
        assert.ok(!fs.readFileSync(path.join(site, file), 'utf8').includes('kavro-sp'), file);
      }
      await page.context().close();
    });

async function connect(page) {
  await page.fill('#request-text', '?\\r\\n');
  await page.click('#connect');
  await page.locator('#device-message', {hasText: 'Connected at 115200 baud.'}).waitFor();
}

async function readFromDevice(page) {
  await page.click('#read-device');
  await page.locator('#device-message', {hasText: /Read the settings|No settings line|went away/}).waitFor();
  return page.textContent('#device-message');
}

// Why kavro-sp skips `line` when it finds it in a file.
function kavroSpFault(line) {
  return kavroSpError('show', writeOutput('skipped.sp', line + '\r\n')).replace(/^.*, line 1: /, '');
}

test(
    'Read from device fills the form from a clean, noisy, split, LF-only, echoing or corrupted-then-good link',
    async () => {
      const deviceLine = kavroSp('set', example, 'pm_name=BENCH-DEVICE', 'fftscale=125').stdout.trimEnd();
      // The lines each behaviour has skipped, named under the message.
      const corrupted = deviceLine.slice(0, 200) + 'G' + deviceLine.slice(201);
      // Text lines are named too, escaped as the line reader escapes them.
      const skipped = {
        junk: [
          'Skipped a line of 10 characters: no settings line in it: "boot 1.4.2".',
          'Skipped a line of 13 characters: no settings line in it: "\\x00\\xFF\\xFE\\x1B[2J noise".',
          `Skipped a line of 7 characters: ${kavroSpFault('SP#0A1B')}.`,
        ],
        // The request, as the port echoes it.
        echo: ['Skipped a line of 1 characters: no settings line in it: "?".'],
        'corrupted-then-good': [`Skipped a line of 547 characters: ${kavroSpFault(corrupted)}.`],
      };
      for (const behaviour of ['clean', 'junk', 'split', 'lf-only', 'echo', 'corrupted-then-good']) {
        const page = await openPage({behaviour, deviceLine});
        await connect(page);
        assert.equal(await readFromDevice(page), 'Read the settings from the device.', behaviour);
        assert.equal(await page.inputValue('[name="pm_name"]'), 'BENCH-DEVICE', behaviour);
        assert.equal(await page.inputValue('[name="fftscale"]'), '125', behaviour);
        const device = await page.evaluate(() => window.fakeDevice);
        assert.deepEqual(device.signals, {dataTerminalReady: true, requestToSend: true});
        assert.equal(device.baudRate, 115200);
        assert.deepEqual(device.writes, ['?\r\n'], behaviour);
        const notices = await page.$$eval('#device-notices li', (items) => items.map((item) => item.textContent));
        assert.deepEqual(notices, skipped[behaviour] ?? [], behaviour);
        assert.deepEqual(page.errors, []);
        await page.context().close();
      }
    });

test('a silent device ends the read at its deadline with a message saying nothing arrived', async () => {
  const page = await openPage({behaviour: 'silence', deviceLine: kavroSp('new').stdout.trimEnd()});
  await page.fill('#read-seconds', '1');
  await connect(page);
  assert.match(await readFromDevice(page), /within 1 s: nothing arrived at all/);
  assert.ok(await page.isHidden('#settings'));
  await page.context().close();
});

test('Write to device asks with the diff, sends kavro-sp set\'s line, and verifies it read back', async () => {
  const deviceLine = kavroSp('set', example, 'pm_name=BENCH-DEVICE').stdout;
  const deviceFile = writeOutput('device-before-write.sp', deviceLine);
  // What the page sends after the line, by how the device answers it: at
  // once, echoed and at once, or only when asked; the first copy of the
  // line back may be an echo, so a device that answered only the request
  // is asked once more.
  const requestsAfterTheLine = {clean: 1, echo: 1, 'quiet-after-write': 2};
  for (const [behaviour, requests] of Object.entries(requestsAfterTheLine)) {
    const page = await openPage({behaviour, deviceLine: deviceLine.trimEnd()});
    await connect(page);
    await readFromDevice(page);
    await page.fill('[name="pm_name"]', 'WRITTEN-1');
    await page.fill('[name="wifi_update"]', '9');
    const expectedLine = kavroSp('set', deviceFile, 'pm_name=WRITTEN-1', 'wifi_update=9').stdout;

    // Cancelling writes nothing.
    await page.click('#write-device');
    await page.locator('#confirm-write').waitFor();
    await page.click('#confirm-write-no');
    assert.equal(await page.textContent('#device-message'), 'Nothing was written.');

    await page.click('#write-device');
    const expectedDiff = kavroSp('diff', deviceFile, writeOutput('written.sp', expectedLine)).stdout;
    assert.equal(await page.textContent('#confirm-diff'), expectedDiff);
    await page.click('#confirm-write-yes');
    await page.locator('#device-message', {hasText: /verified|different|No settings/}).waitFor();
    assert.equal(
        await page.textContent('#device-message'), 'Written and verified: the device sends back the line written.',
        behaviour);
    const device = await page.evaluate(() => window.fakeDevice);
    assert.deepEqual(device.writes, ['?\r\n', expectedLine, ...Array(requests).fill('?\r\n')], behaviour);
    assert.equal(device.line + '\r\n', expectedLine);
    await page.context().close();
  }
});

test('a write is verified only by a copy of the line after its first, which may be an echo', async () => {
  // Without a request text the device cannot be asked again: the one copy
  // it sent back is all that came, and the page says so.
  const deviceLine = fs.readFileSync(example, 'latin1').trimEnd();
  const page = await openPage({behaviour: 'clean', deviceLine});
  await connect(page);
  await page.fill('#read-seconds', '1');
  await readFromDevice(page);
  await page.fill('#request-text', '');
  await page.fill('[name="day"]', '9');
  await page.click('#write-device');
  await page.click('#confirm-write-yes');
  await page.locator('#device-message', {hasText: /verified|different|No settings/}).waitFor();
  assert.match(
      await page.textContent('#device-message'),
      /within 1 s: only the line sent came back \(1 copy\).*; 549 bytes in all\. Give a request text/);
  assert.equal((await page.evaluate(() => window.fakeDevice.writes)).length, 2);
  await page.context().close();
});

test('the changes list and the write dialog show a text that is not ASCII as it was typed', async () => {
  const page = await openPage({behaviour: 'clean', deviceLine: fs.readFileSync(example, 'latin1').trimEnd()});
  await connect(page);
  await readFromDevice(page);
  const name = 'Café Müller Süd';
  await page.fill('[name="pm_name"]', name);
  const changedFile = writeOutput('cafe.sp', kavroSp('set', example, `pm_name=${name}`).stdout);
  const expectedDiff = kavroSpUtf8('diff', example, changedFile).stdout;
  assert.ok(expectedDiff.includes(`"${name}"`), expectedDiff);
  assert.equal(await page.textContent('#diff-text'), expectedDiff);
  await page.click('#write-device');
  await page.locator('#confirm-write').waitFor();
  assert.equal(await page.textContent('#confirm-diff'), expectedDiff);
  await page.click('#confirm-write-no');
  await page.context().close();
});

test('the request text\'s escapes are read as kavro-sp reads --request, and a wrong one is named', async () => {
  // What is typed, and the bytes sent or null for kavro-sp's refusal.
  const requests = [
    ['?\\r\\n', '?\r\n'],
    ['\\x3F\\\\\\n', '?\\\n'],
    ['Grüß?\\n', Buffer.from('Grüß?\n').toString('latin1')],
    ['SP?\\', null],
    ['SP?\\t\\n', null],
  ];
  for (const [typed, sent] of requests) {
    const page = await openPage({behaviour: 'clean', deviceLine: fs.readFileSync(example, 'latin1').trimEnd()});
    await page.click('#connect');
    await page.locator('#device-message', {hasText: 'Connected'}).waitFor();
    await page.fill('#request-text', typed);
    if (sent === null) {
      const refusal =
          kavroSpError('read', '--port', 'COM9', '--request', typed).split('\n')[0].replace(/^--request: /, '');
      assert.ok((await page.textContent('#request-error')).startsWith(`${refusal}; write \\\\ for a backslash`), typed);
      await page.click('#read-device');
      assert.match(await page.textContent('#device-message'), /request text is not right: correct it/, typed);
      assert.deepEqual(await page.evaluate(() => window.fakeDevice.writes), [], typed);
    } else {
      assert.equal(await page.textContent('#request-error'), '', typed);
      assert.equal(await readFromDevice(page), 'Read the settings from the device.', typed);
      assert.deepEqual(await page.evaluate(() => window.fakeDevice.writes), [sent], typed);
    }
    await page.context().close();
  }
});

// tests/device-output: one folder per case, `bytes` exactly as a device
// sends them, and `line`, the settings line a host takes from them (without
// its line end), or `arrivals`, what the line reader says arrived when no
// line is taken. A final LF in those two is an editor's, not the case's.
function deviceOutputCases() {
  const read = (folder, name) => {
    const file = path.join(deviceOutputs, folder, name);
    return fs.existsSync(file) ? fs.readFileSync(file, 'latin1').replace(/\n$/, '') : null;
  };
  return fs.readdirSync(deviceOutputs, {withFileTypes: true})
      .filter((entry) => entry.isDirectory())
      .map(({name}) => ({
             name,
             bytes: fs.readFileSync(path.join(deviceOutputs, name, 'bytes'), 'latin1'),
             line: read(name, 'line'),
             arrivals: read(name, 'arrivals'),
           }));
}

test('every case of tests/device-output, in one chunk and byte by byte, gives the line or the arrivals', async () => {
  const cases = deviceOutputCases();
  assert.ok(cases.length > 0, 'no cases in tests/device-output');
  const page = await openPage({behaviour: 'recorded'});
  await connect(page);
  await page.fill('#read-seconds', '1');
  for (const {name, bytes, line, arrivals} of cases) {
    assert.ok((line === null) !== (arrivals === null), `${name}: either a line or arrivals`);
    for (const byteByByte of [false, true]) {
      const label = `${name}${byteByByte ? ', byte by byte' : ''}`;
      await page.evaluate((recorded) => (window.fakeDevice.recorded = recorded), {bytes, byteByByte});
      const message = await readFromDevice(page);
      if (line !== null) {
        assert.equal(message, 'Read the settings from the device.', label);
        const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-line')]);
        assert.equal(
            fs.readFileSync(await download.path(), 'latin1'),
            kavroSp('set', writeOutput(`${name}.sp`, line + '\r\n')).stdout, label);
      } else {
        assert.ok(message.includes(` within 1 s: ${arrivals}. `), `${label}: ${message}`);
      }
    }
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('serial failures are explained: no port chosen, a port held elsewhere, a device that went away', async () => {
  const cases = [
    [{noPort: true}, /No port was chosen.*cable.*driver.*dialout/],
    [{openError: 'NetworkError'}, /another program or browser tab/],
    [{goneAfterOpen: true, deviceLine: kavroSp('new').stdout.trimEnd()}, /device went away/],
  ];
  for (const [config, message] of cases) {
    const page = await openPage(config);
    await page.click('#connect');
    await page.locator('#device-message', {hasText: message}).waitFor();
    assert.ok(await page.isEnabled('#connect'), JSON.stringify(config));
    assert.ok(await page.isDisabled('#read-device'), JSON.stringify(config));
    await page.context().close();
  }
});

test('a browser without Web Serial is told so plainly, and the file side still works', async () => {
  const page = await openPage({withoutSerial: true});
  assert.match(await page.textContent('#serial-support'), /no Web Serial.*Chrome, Edge or Opera/);
  assert.ok(await page.isDisabled('#connect'));
  await openExample(page);
  assert.ok(await page.isEnabled('#save-line'));
  await page.context().close();
});

test('leaving the page with unsaved changes asks first', async () => {
  const page = await openPage();
  await openExample(page);
  await page.fill('[name="pm_name"]', 'UNSAVED');
  const dialog = new Promise((resolve) => page.once('dialog', async (d) => {
    resolve(d.type());
    await d.accept();
  }));
  await page.close({runBeforeUnload: true});
  assert.equal(await dialog, 'beforeunload');
  await page.context().close();
});

test('the page fits a 360-pixel-wide screen without scrolling sideways', async () => {
  const page = await openPage({}, {viewport: {width: 360, height: 800}});
  await openExample(page);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 360));
  await page.context().close();
});
