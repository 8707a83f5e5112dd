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
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
};

let server;
let siteUrl;
// The folder the server serves: the built site, or a test's copy of it.
let servedSite = site;
let browser;

before(async () => {
  for (const [name, value] of Object.entries({KAVRO_SITE: site, KAVRO_SP: kavroSpPath, KAVRO_TEST_OUTPUT: output})) {
    assert.ok(value, `${name} must be set`);
  }
  fs.mkdirSync(output, {recursive: true});
  server = http.createServer((request, response) => {
    const name = request.url === '/' ? 'index.html' : path.basename(new URL(request.url, 'http://x').pathname);
    fs.readFile(path.join(servedSite, name), (error, data) => {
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
  // A number is typed into a text control, which takes 0x as the library
  // does, with the keyboard for its digits and its range beside it.
  const ranges = Object.fromEntries(
      JSON.parse(kavroSp('keys', '--json').stdout).keys.map((entry) => [entry.key, entry]));
  for (const [key, value] of Object.entries(shown)) {
    assert.equal(await page.inputValue(`[name="${key}"]`), String(value), key);
    const type = await page.getAttribute(`[name="${key}"]`, 'type');
    assert.equal(type, key === 'wifi_password' ? 'password' : 'text', key);
    if (typeof value === 'number' && key !== 'fftscale') {
      const {lowest, highest} = ranges[key];
      assert.equal(await page.getAttribute(`[name="${key}"]`, 'inputmode'), lowest < 0 ? 'text' : 'numeric', key);
      assert.ok((await page.textContent(`#setting-${key}-note`)).startsWith(`${lowest}..${highest}`), key);
    }
    assert.ok(await page.$(`label[for="setting-${key}"]`), `${key} has a label`);
  }
  assert.equal(await page.textContent('#setting-timezone-note'), '-128..127');
  assert.equal(await page.textContent('#setting-month-note'), '0..255');
  assert.match(await page.textContent('#setting-fftscale-note'), /scale 0\.25/);
  assert.match(await page.textContent('#setting-pm_name-note'), /13 of 19 bytes/);
  // The rates offered for the port and for the baud-rate settings are the
  // ones kavro-sp offers, its default chosen.
  // Help is wrapped for the terminal: its continuation lines joined first.
  const readHelp = kavroSp('help', 'read').stdout.replace(/\n +/g, ' ');
  const [, rates, defaultRate] = readHelp.match(/rate in baud: ([\d, ]+) \(default[^)]*?(\d+)\)/);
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

// kavro-sp's standard output as bytes, for files compared byte for byte.
const kavroSpBytes = (...args) => spawnSync(kavroSpPath, args).stdout;

// A settings file in the work folder, as UTF-8.
function writeJson(name, value) {
  const file = path.join(output, name);
  fs.writeFileSync(file, JSON.stringify(value), 'utf8');
  return file;
}

async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return fs.readFileSync(await file.path());
}

test('Export gives kavro-sp show --json\'s bytes, the password masked unless it is shown', async () => {
  const page = await openPage();
  await openExample(page);
  assert.ok((await download(page, '#export-file')).equals(kavroSpBytes('show', '--json', example)));
  await page.click('.show-secret');
  assert.ok((await download(page, '#export-file')).equals(kavroSpBytes('show', '--json', '--show-secrets', example)));
  // The settings the form holds, edits included, as kavro-sp shows the line
  // that kavro-sp set makes of them.
  await fillAll(page, kChanges);
  const changed = writeOutput('exported-changes.sp', kavroSp('set', example, ...assignments(kChanges)).stdout);
  assert.ok((await download(page, '#export-file')).equals(kavroSpBytes('show', '--json', '--show-secrets', changed)));
  assert.deepEqual(page.errors, []);
});

test('Import lists every problem of a file beside its key, as kavro-sp does, and applies none of it', async () => {
  const page = await openPage();
  await openExample(page);
  const file = writeJson('problems.json', {
    format: 'kavro-sp settings',
    format_version: 1,
    settings: {
      timzone: 1,
      day: 300,
      fftscale: 0.25,
      mqtt_port: '1883',
      pm_name: 'this name is longer than nineteen bytes',
      wifi_password: 'Pa55-Site-Secret-too-long',
    },
    record_bytes: {reserved: '00'},
  });
  await page.setInputFiles('#import-file', file);
  await page.locator('#import-problems li').first().waitFor();
  const listed = await page.$$eval('#import-problems li', (items) => items.map((item) => item.textContent));
  // Run beside the file, so that its messages name it as the page does.
  const refused = spawnSync(kavroSpPath, ['set', example, '--from', 'problems.json'], {cwd: output, encoding: 'utf8'});
  assert.equal(refused.status, 1, refused.stderr);
  const expected = refused.stderr.trim().split('\n').map((line) => line.replace(/^kavro-sp: /, ''));
  // kavro-sp names its key list after the problems; the page names no
  // program.
  assert.deepEqual(listed, expected.filter((line) => !line.includes('lists every key')));
  assert.ok(listed.length >= 6, listed.join('\n'));
  for (const [key, words] of [['day', /300 is out of range/], ['fftscale', /write 250/], ['mqtt_port', /whole JSON number/],
                              ['pm_name', /39 bytes long/], ['wifi_password', /25 bytes long/]]) {
    assert.match(await page.textContent(`#setting-${key}-file-error`), words, key);
  }
  // Not a word of the password in any message.
  assert.doesNotMatch(await page.textContent('body'), /Pa55/);
  // Nothing was applied: the form and the record are the example's.
  assert.equal(await page.inputValue('[name="day"]'), '22');
  assert.ok((await download(page, '#save-line')).equals(fs.readFileSync(example)));
  assert.deepEqual(page.errors, []);
});

test('Import then Save gives kavro-sp set LINE --from FILE\'s line', async () => {
  const page = await openPage();
  await openExample(page);
  const file = writeJson('patch.json', {
    $schema: 'kavro-sp-settings-1.schema.json',
    format: 'kavro-sp settings',
    format_version: 1,
    settings: {
      timezone: -5,
      year: 2027,
      pm_name: 'Caf\\xE9 M\u00fcller',
      wifi_password: {masked: true},
      fftscale: 125,
    },
    record_bytes: {reserved: 'DEADBEEF', mqtt_topic: 'AB'.repeat(100)},
  });
  await page.setInputFiles('#import-file', file);
  await page.locator('#load-message', {hasText: 'Imported patch.json'}).waitFor();
  assert.equal(await page.inputValue('[name="year"]'), '2027');
  assert.equal(await page.isHidden('#import-problems'), true);
  assert.equal(
      (await download(page, '#save-line')).toString('latin1'), kavroSp('set', example, '--from', file).stdout);
  // The changes are against the line opened, the import's among them.
  assert.match(await page.textContent('#diff-text'), /year: 2026 -> 2027/);
  // An edit after the import applies over it, as a KEY=VALUE word after
  // --from does.
  await page.fill('[name="day"]', '9');
  assert.equal(
      (await download(page, '#save-line')).toString('latin1'),
      kavroSp('set', example, '--from', file, 'day=9').stdout);
  assert.deepEqual(page.errors, []);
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
          /^all 20 bytes of the field, with no terminator \(a typed text takes at most 19 bytes: kept/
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
      // Only damaged lines are named: a device's other text and an echoed
      // request are no fault of the link.
      const skipped = {
        junk: [`Skipped a line of 7 characters: ${kavroSpFault('SP#0A1B')}.`],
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
    // The read, then a read of what the device holds before each of the
    // two writes asked for, then the line.
    assert.deepEqual(
        device.writes, ['?\r\n', '?\r\n', '?\r\n', expectedLine, ...Array(requests).fill('?\r\n')], behaviour);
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
  let downloaded = false;
  for (const {name, bytes, line, arrivals} of cases) {
    assert.ok((line === null) !== (arrivals === null), `${name}: either a line or arrivals`);
    for (const byteByByte of [false, true]) {
      const label = `${name}${byteByByte ? ', byte by byte' : ''}`;
      await page.evaluate((recorded) => (window.fakeDevice.recorded = recorded), {bytes, byteByByte});
      const message = await readFromDevice(page);
      if (line !== null) {
        assert.equal(message, 'Read the settings from the device.', label);
        assert.ok(await page.isEnabled('#save-line'), `${label}: ${await page.textContent('#save-reason')} ${page.errors}`);
        const expected = kavroSp('set', writeOutput(`${name}.sp`, line + '\r\n')).stdout;
        // The first line goes through Save; for the rest, the line Save
        // would give: Chromium may hold back a page's repeated downloads (a
        // run on a loaded machine waited 30 s for one in vain).
        if (!downloaded) {
          const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-line')]);
          assert.equal(fs.readFileSync(await download.path(), 'latin1'), expected, label);
          downloaded = true;
        }
        assert.equal(await page.evaluate(() => window.configurator.currentLine), expected, label);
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

// The page's clock, made the test's own once the page has loaded: time
// moves only when the test moves it, so a deadline left behind by a read
// that ended is seen to fire, or not, without waiting for it.
async function takeClock(page) { await page.clock.install(); }

test('one read at a time: Read and Write off while it waits, Cancel ends it, no deadline outlives it', async () => {
  const deviceLine = fs.readFileSync(example, 'latin1').trimEnd();
  // How a read of a silent device ends before its deadline, and what the
  // page says then and still says long after.
  const endings = [
    ['#cancel-read', 'Cancelled: the page stopped waiting for the device\'s line, and the form is as it was.'],
    ['#disconnect', 'Disconnected.'],
  ];
  for (const [button, message] of endings) {
    const page = await openPage({behaviour: 'silence', deviceLine});
    await connect(page);
    await takeClock(page);
    await page.fill('#read-seconds', '3');
    assert.ok(await page.isDisabled('#cancel-read'), button);
    await page.dblclick('#read-device');
    await page.locator('#device-message', {hasText: 'Waiting'}).waitFor();
    for (const busy of ['#read-device', '#write-device']) assert.ok(await page.isDisabled(busy), `${button}: ${busy}`);
    assert.ok(await page.isEnabled('#cancel-read'), button);
    // The second click of the double-click asked nothing more.
    assert.deepEqual(await page.evaluate(() => window.fakeDevice.writes), ['?\r\n'], button);
    await page.click(button);
    await page.locator('#device-message', {hasText: message}).waitFor();
    await page.clock.runFor(60_000);
    assert.equal(await page.textContent('#device-message'), message, button);
    assert.ok(await page.isDisabled('#cancel-read'), button);
    assert.equal(await page.isEnabled('#read-device'), button === '#cancel-read', button);
    assert.ok(await page.isHidden('#settings'), button);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }

  // A double-click on a device that answers: one read, its success stays.
  const page = await openPage({behaviour: 'clean', deviceLine});
  await connect(page);
  await takeClock(page);
  await page.fill('#read-seconds', '3');
  await page.dblclick('#read-device');
  await page.locator('#device-message', {hasText: 'Read the settings'}).waitFor();
  await page.clock.runFor(60_000);
  assert.equal(await page.textContent('#device-message'), 'Read the settings from the device.');
  assert.ok((await page.evaluate(() => window.fakeDevice.writes)).length <= 2);
  await page.context().close();
});

test('the wait for the line is checked with its range beside it, and a wrong one reads nothing', async () => {
  const page = await openPage({behaviour: 'clean', deviceLine: fs.readFileSync(example, 'latin1').trimEnd()});
  await connect(page);
  assert.equal(await page.textContent('#read-seconds-hint'), 'a whole number of seconds, 1 to 120');
  for (const typed of ['0', '-3', '121', '1000', '2.5', '1e2', 'ten', '']) {
    await page.fill('#read-seconds', typed);
    assert.equal(
        await page.textContent('#read-seconds-error'),
        `"${typed}" is not a wait the page takes: give a whole number of seconds from 1 to 120.`, typed);
    assert.equal(await page.getAttribute('#read-seconds', 'aria-invalid'), '', typed);
    await page.click('#read-device');
    assert.equal(
        await page.textContent('#device-message'), 'The wait is not right: correct it beside its field, then try again.',
        typed);
    assert.deepEqual(await page.evaluate(() => window.fakeDevice.writes), [], typed);
  }
  for (const typed of ['1', '120']) {
    await page.fill('#read-seconds', typed);
    assert.equal(await page.textContent('#read-seconds-error'), '', typed);
    assert.equal(await page.getAttribute('#read-seconds', 'aria-invalid'), null, typed);
    assert.equal(await readFromDevice(page), 'Read the settings from the device.', typed);
  }
  await page.context().close();
});

// The parts of a value kavro-sp show prints behind the value itself, in
// brackets: "(signed: -3)", "(the record holds the float ...)".
function kavroSpShowRemarks(file) {
  const remarks = {};
  for (const line of kavroSp('show', file).stdout.split('\n')) {
    const found = line.match(/^ {2}(\S+) +(.*)$/);
    if (!found) continue;
    const parts = (found[2].match(/\([^()]*\)/g) ?? []).filter((part) => part !== '(thousandths)');
    if (parts.length) remarks[found[1]] = parts;
  }
  return remarks;
}

// `value` as the 4 bytes of a float in the record, as a binary string.
function floatBytes(value) {
  const buffer = Buffer.alloc(4);
  buffer.writeFloatLE(value);
  return buffer.toString('latin1');
}

test('every remark kavro-sp show makes of a value is beside its field: signed readings, an inexact fftscale',
     async () => {
       const rtccadj = kavroSp('set', example, 'rtccadj=65533', 'dm=40000').stdout;
       const cases = [
         ['signed.sp', rtccadj, {rtccadj: ['(signed: -3)'], dm: ['(signed: -25536)']}],
         ['inexact-scale.sp', lineWithFieldBytes('fftscale', floatBytes(0.1234)), {fftscale: [/0\.1234/]}],
       ];
       for (const [name, line, expected] of cases) {
         const file = writeOutput(name, line);
         const page = await openPage();
         await page.setInputFiles('#open-file', file);
         await page.locator('#settings').waitFor();
         const remarks = kavroSpShowRemarks(file);
         // kavro-sp says what the case is about, and the page says all
         // kavro-sp says of every value.
         for (const [key, parts] of Object.entries(expected)) {
           assert.equal(remarks[key].length, parts.length, `${name}: ${key}: ${remarks[key]}`);
           parts.forEach((part, i) => (part instanceof RegExp ? assert.match : assert.equal)(remarks[key][i], part, key));
         }
         for (const [key, parts] of Object.entries(remarks)) {
           const note = await page.textContent(`#setting-${key}-note`);
           for (const part of parts) assert.ok(note.includes(part), `${name}: ${key}: "${note}" lacks ${part}`);
         }
         // Typed again, the pattern is still read both ways; given new
         // thousandths, fftscale holds them exactly.
         await page.fill('[name="rtccadj"]', '0xFFFF');
         assert.equal(await page.textContent('#setting-rtccadj-note'), '-32768..65535; shown as 65535 (signed: -1)');
         await page.fill('[name="fftscale"]', '124');
         assert.equal(await page.textContent('#setting-fftscale-note'), 'thousandths: scale 0.124');
         assert.deepEqual(page.errors, []);
         await page.context().close();
       }
     });

test('a number is taken in hexadecimal after 0x, as the library\'s messages say, and saved as kavro-sp sets it',
     async () => {
       const page = await openPage();
       await openExample(page);
       const typed = {month: '0x0B', ubloxbaudrate: '0x9600', rtcctrim: '0xFFFE'};
       await fillAll(page, typed);
       for (const key of Object.keys(typed)) assert.equal(await page.textContent(`#setting-${key}-error`), '', key);
       assert.equal(
           (await download(page, '#save-line')).toString('latin1'), kavroSp('set', example, ...assignments(typed)).stdout);
       assert.deepEqual(page.errors, []);
       await page.context().close();
     });

test('Save says why it is off, and the summary names every wrong value', async () => {
  const page = await openPage();
  assert.match(await page.textContent('#save-reason'), /start once settings are open/);
  await openExample(page);
  assert.ok(await page.isHidden('#save-reason'));
  const cases = [
    [{month: '300'}, '1 value is wrong: month', 'fix it beside its field.'],
    [{month: '300', timezone: '-129'}, '2 values are wrong: timezone, month', 'fix them beside their fields.'],
  ];
  // Named in the form's order.
  for (const [wrong, named, advice] of cases) {
    await fillAll(page, wrong);
    assert.ok(await page.isDisabled('#save-line'));
    assert.equal(
        await page.textContent('#save-reason'), `Save, Copy, Export and Write are off while ${named}: ${advice}`);
    assert.match(await page.textContent('#changes-summary'), new RegExp(` ${named}; they are not applied`));
  }
  await fillAll(page, {month: '12', timezone: '1'});
  assert.ok(await page.isEnabled('#save-line'));
  assert.ok(await page.isHidden('#save-reason'));
  await page.context().close();
});

test('a file that gives no line is said as a failure, with what the form still shows', async () => {
  const page = await openPage();
  await openExample(page);
  await page.setInputFiles('#open-file', writeOutput('no-line.txt', 'boot 1.4.2\r\nready\r\n'));
  await page.locator('#load-message.failure').waitFor();
  assert.equal(
      await page.textContent('#source-name'),
      'Nothing else was loaded: the form still shows the settings from device-settings.sp.');
  const failure = await page.$eval('#load-message', (node) => getComputedStyle(node).backgroundColor);
  // A message that is no failure looks different.
  await page.setInputFiles('#import-file', writeJson('day.json', {format: 'kavro-sp settings', format_version: 1,
                                                                  settings: {day: 9}}));
  await page.locator('#load-message', {hasText: 'Imported day.json'}).waitFor();
  assert.equal(await page.$('#load-message.failure'), null);
  assert.notEqual(await page.$eval('#load-message', (node) => getComputedStyle(node).backgroundColor), failure);
  await page.context().close();
});

test('the saved and exported files are named by pm_name and the date', async () => {
  const page = await openPage();
  const named = async (button) => {
    const [file] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
    return file.suggestedFilename();
  };
  const today = await page.evaluate(() => {
    const now = new Date();
    return [now.getFullYear(), now.getMonth() + 1, now.getDate()].map((part) => String(part).padStart(2, '0')).join('-');
  });
  await openExample(page);
  // What pm_name holds, and the name it gives the file.
  const cases = [
    [null, 'KAVRO-FM-0417'],
    ['Hall 3/Pump #2', 'Hall_3_Pump_2'],
    ['Café', 'Caf'],
    ['..', 'settings'],
    ['', 'settings'],
  ];
  for (const [pmName, base] of cases) {
    if (pmName !== null) await page.fill('[name="pm_name"]', pmName);
    assert.equal(await named('#save-line'), `${base}-${today}.sp`, pmName);
    assert.equal(await named('#export-file'), `${base}-${today}.json`, pmName);
  }
  await page.context().close();
});

test('a file held over the page is shown where it will go', async () => {
  const page = await openPage();
  const dataTransfer = await page.evaluateHandle(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File(['x'], 'held.sp'));
    return transfer;
  });
  const highlighted = () => page.evaluate(() => document.body.classList.contains('drop-target'));
  await page.dispatchEvent('main', 'dragover', {dataTransfer});
  assert.equal(await highlighted(), true);
  assert.match(await page.evaluate(() => getComputedStyle(document.querySelector('main')).outlineStyle), /dashed/);
  await page.dispatchEvent('main', 'dragleave', {dataTransfer});
  assert.equal(await highlighted(), false);
  await page.dispatchEvent('main', 'dragover', {dataTransfer});
  await page.dispatchEvent('main', 'drop', {dataTransfer});
  assert.equal(await highlighted(), false);
  await page.context().close();
});

test('the read-back checkbox is a target of at least 24 by 24 pixels, its label included', async () => {
  const page = await openPage();
  const box = await page.locator('label.inline', {has: page.locator('#verify-write')}).boundingBox();
  const checkbox = await page.locator('#verify-write').boundingBox();
  assert.ok(box.width >= 24 && box.height >= 24, JSON.stringify(box));
  assert.ok(checkbox.width >= 24 && checkbox.height >= 24, JSON.stringify(checkbox));
  await page.click('label.inline');
  assert.equal(await page.isChecked('#verify-write'), false);
  await page.context().close();
});

test('opened from disk, or without its module, the page says what to do and offers nothing it cannot do',
     async () => {
       const context = await browser.newContext();
       const fromDisk = await context.newPage();
       await fromDisk.goto(`file://${path.join(site, 'index.html')}`);
       await fromDisk.locator('#module-status', {hasText: 'opened from a file on disk'}).waitFor();
       assert.match(await fromDisk.textContent('#module-status'), /python3 -m http.server 8080.*localhost:8080/);

       const page = await context.newPage();
       await page.route('**/*.wasm', (route) => route.fulfill({status: 404, body: ''}));
       await page.goto(siteUrl);
       await page.locator('#module-status.failure').waitFor();
       const status = await page.textContent('#module-status');
       assert.match(status, /kavro_configurator\.wasm\) could not be loaded.*Reload the page/);
       assert.doesNotMatch(status, /ASSERTIONS/);
       for (const id of ['#open-file', '#new-record', '#use-pasted', '#connect']) assert.ok(await page.isDisabled(id), id);
       assert.equal(await page.getAttribute('#open-label', 'aria-disabled'), 'true');
       await context.close();
     });

test('Compare shows what kavro-sp diff gives from the form to a file, a paste or the device', async () => {
  const deviceLine = kavroSp('set', example, 'pm_name=ON-THE-DEVICE', 'day=3').stdout;
  const page = await openPage({behaviour: 'clean', deviceLine: deviceLine.trimEnd()});
  await openExample(page);
  await page.fill('[name="hour"]', '7');
  const formFile = writeOutput('form.sp', kavroSp('set', example, 'hour=7').stdout);
  // A file with bytes no key shows, a log, and the device.
  const reserved = writeJson('reserved.json', {format: 'kavro-sp settings', format_version: 1, settings: {},
                                              record_bytes: {reserved: 'DEADBEEF'}});
  const otherFile = writeOutput('other.sp', kavroSp('set', example, '--from', reserved, 'timezone=-5').stdout);
  await page.setInputFiles('#compare-file', otherFile);
  await page.locator('#compare-message', {hasText: 'other.sp'}).waitFor();
  const expected = kavroSp('diff', formFile, otherFile).stdout;
  assert.match(expected, /reserved: 00000000 -> DEADBEEF/);
  assert.equal(await page.textContent('#compare-diff'), expected);
  assert.equal(await page.textContent('#compare-message'), 'From the settings the form holds to other.sp:');
  await page.locator('#compare').screenshot({path: path.join(output, 'compare.png')});
  // The form is as it was: its edit stays, and nothing else changed.
  assert.equal(await page.inputValue('[name="hour"]'), '7');
  assert.equal(await page.textContent('#diff-text'), kavroSp('diff', example, formFile).stdout);

  await page.fill('#compare-text', `boot\r\n${fs.readFileSync(formFile, 'latin1')}bye\r\n`);
  await page.click('#compare-pasted');
  await page.locator('#compare-message', {hasText: 'same record, byte for byte'}).waitFor();
  assert.ok(await page.isHidden('#compare-diff'));

  await page.fill('#compare-text', 'no line here');
  await page.click('#compare-pasted');
  await page.locator('#compare-message.failure').waitFor();

  await connect(page);
  await page.click('#compare-device');
  await page.locator('#compare-message', {hasText: 'the device'}).waitFor();
  assert.equal(
      await page.textContent('#compare-diff'), kavroSp('diff', formFile, writeOutput('device.sp', deviceLine)).stdout);
  assert.equal(await page.inputValue('[name="pm_name"]'), 'KAVRO-FM-0417');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('before a write, the changes are read against what the device holds now', async () => {
  const loadedLine = fs.readFileSync(example, 'latin1');
  const page = await openPage({behaviour: 'clean', deviceLine: loadedLine.trimEnd()});
  await connect(page);
  await readFromDevice(page);
  // Someone else changes the device meanwhile.
  const nowHeld = kavroSp('set', example, 'pm_name=CHANGED-MEANWHILE', 'month=2').stdout;
  await page.evaluate((line) => (window.fakeDevice.line = line), nowHeld.trimEnd());
  await page.fill('[name="day"]', '9');
  await page.click('#write-device');
  await page.locator('#confirm-write[open]').waitFor();
  const written = writeOutput('written-over.sp', kavroSp('set', example, 'day=9').stdout);
  assert.equal(
      await page.textContent('#confirm-diff'), kavroSp('diff', writeOutput('now-held.sp', nowHeld), written).stdout);
  assert.match(await page.textContent('#confirm-against'), /the device holds now/);
  await page.click('#confirm-write-no');
  assert.equal(await page.textContent('#device-message'), 'Nothing was written.');
  await page.context().close();
});

test('Undo puts one field, or all of them, back as they were loaded', async () => {
  const page = await openPage();
  await openExample(page);
  const loaded = JSON.parse(kavroSp('show', '--json', '--show-secrets', example).stdout).settings;
  await fillAll(page, kChanges);
  await page.fill('[name="day"]', '300');  // a wrong value can be undone too
  for (const key of ['month', 'day', 'wifi_password']) {
    await page.click(`.field[data-key="${key}"] button.undo`);
    assert.equal(await page.inputValue(`[name="${key}"]`), String(loaded[key]), key);
  }
  const rest = Object.fromEntries(Object.entries(kChanges).filter(([key]) => !['month', 'wifi_password'].includes(key)));
  assert.equal(
      (await download(page, '#save-line')).toString('latin1'), kavroSp('set', example, ...assignments(rest)).stdout);
  // After an import too, Undo all is the loaded line.
  await page.setInputFiles('#import-file', writeJson('undo.json', {format: 'kavro-sp settings', format_version: 1,
                                                                   settings: {year: 2030}}));
  await page.locator('#load-message', {hasText: 'Imported'}).waitFor();
  await page.click('#undo-all');
  for (const [key, value] of Object.entries(loaded)) assert.equal(await page.inputValue(`[name="${key}"]`), String(value), key);
  assert.equal(await page.textContent('#diff-text'), '(no changes)');
  assert.ok(await page.isDisabled('#undo-all'));
  assert.ok((await download(page, '#save-line')).equals(fs.readFileSync(example)));
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// A device log of about `megabytes` MiB in this run's folder: text lines,
// then `line` (a settings line and its line end) near the end.
function writeLargeLog(name, megabytes, line) {
  const file = path.join(output, name);
  const chunk = Buffer.from('12:00:01 sensor 3 reading 0.0421 ok\r\n'.repeat(28000));
  const fd = fs.openSync(file, 'w');
  try {
    for (let written = 0; written < megabytes * 1048576; written += chunk.length) fs.writeSync(fd, chunk);
    fs.writeSync(fd, Buffer.from(line, 'latin1'));
    fs.writeSync(fd, chunk.subarray(0, 4096));
  } finally {
    fs.closeSync(fd);
  }
  return file;
}

test('a large log is read a slice at a time, as kavro-sp reads it, with its progress and a Cancel', async () => {
  const line = kavroSp('set', example, 'pm_name=AT-THE-END').stdout;
  const page = await openPage();
  const file = writeLargeLog('large.log', 40, line);
  await page.setInputFiles('#open-file', file);
  await page.locator('#source-name', {hasText: 'large.log'}).waitFor();
  assert.equal(await page.inputValue('[name="pm_name"]'), 'AT-THE-END');
  assert.equal((await download(page, '#save-line')).toString('latin1'), kavroSp('set', file).stdout);
  assert.ok(await page.isHidden('#file-progress'));

  // Cancelled while it is read: the form keeps what it had.
  const larger = writeLargeLog('larger.log', 400, kavroSp('set', example, 'pm_name=NOT-TAKEN').stdout);
  await page.setInputFiles('#open-file', larger);
  await page.locator('#file-progress').waitFor();
  assert.match(await page.textContent('#file-progress-label'), /^Reading larger\.log/);
  await page.click('#cancel-file');
  await page.locator('#load-message', {hasText: 'Cancelled: larger.log was not opened'}).waitFor();
  assert.equal(await page.inputValue('[name="pm_name"]'), 'AT-THE-END');
  assert.ok(await page.isHidden('#file-progress'));
  fs.rmSync(larger);
  fs.rmSync(file);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the printed sheet is the device\'s name, the date and every setting by group, the secret masked, no controls',
     async () => {
       const page = await openPage();
       await openExample(page);
       await page.fill('[name="rtccadj"]', '65533');
       const pdf = await page.pdf({format: 'A4'});
       fs.writeFileSync(path.join(output, 'print-sheet.pdf'), pdf);
       // Each page of a PDF is an object of /Type /Page.
       const pages = pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g) ?? [];
       assert.ok(pages.length >= 1 && pages.length <= 2, `${pages.length} pages`);

       await page.emulateMedia({media: 'print'});
       const printed = await page.evaluate(() => document.body.innerText);
       assert.match(printed, /^Settings of KAVRO-FM-0417\n+Printed .*, from device-settings\.sp\./);
       // Every setting and its value as kavro-sp show gives it, group by
       // group, the password masked.
       const changed = writeOutput('printed.sp', kavroSp('set', example, 'rtccadj=65533').stdout);
       const show = kavroSp('show', changed).stdout.split('\n\nnot reached by any key')[0];
       for (const block of show.split('\n\n')) {
         const [group, ...rows] = block.split('\n');
         assert.ok(printed.includes(group), group);
         for (const row of rows.filter(Boolean)) {
           const [, key, value] = row.match(/^ {2}(\S+) *(.*)$/);
           assert.ok(printed.includes(`${key}\t${value}`), `${key}\t${value}`);
         }
       }
       assert.match(printed, /wifi_password\t\*{8}/);
       const password = kavroSp('get', '--show-secrets', example, 'wifi_password').stdout.trim();
       assert.ok(password.length > 0 && !printed.includes(password));
       assert.doesNotMatch(printed, /Open file|Write to device|Connect|Undo/);
       await page.screenshot({path: path.join(output, 'print-sheet.png'), fullPage: true});
       await page.context().close();
     });

test('after one visit the page works offline, shows its version, and offers a newer one without forcing it',
     async () => {
       // A copy of the site of this test's own, to change under the page.
       const copy = path.join(output, 'site-copy');
       fs.cpSync(site, copy, {recursive: true});
       servedSite = copy;
       try {
         const page = await openPage();
         await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
         const version = fs.readFileSync(path.join(copy, 'site_version.js'), 'utf8').match(/= '(.*)';/)[1];
         assert.match(version, /^[\d.]+\+[0-9a-f]{12}$/);
         assert.equal(await page.textContent('#site-version'), `Version ${version}`);

         // The manifest names the page and an icon the site holds.
         const manifest = await page.evaluate(async () => {
           const response = await fetch(document.querySelector('link[rel=manifest]').href);
           const named = await response.json();
           const icon = await fetch(named.icons[0].src);
           return {named, icon: icon.headers.get('content-type')};
         });
         assert.equal(manifest.named.name, 'KAVRO settings');
         assert.equal(manifest.named.start_url, './');
         assert.equal(manifest.icon, 'image/svg+xml');

         await page.context().setOffline(true);
         await page.reload();
         await page.locator('#module-status', {hasText: 'Open a settings file'}).waitFor();
         await openExample(page);
         await page.fill('[name="day"]', '9');
         assert.equal(
             (await download(page, '#save-line')).toString('latin1'), kavroSp('set', example, 'day=9').stdout);
         await page.fill('[name="day"]', '8');

         // A newer site on the server: offered, and the edit stays.
         await page.context().setOffline(false);
         fs.writeFileSync(path.join(copy, 'site_version.js'), `self.kavroSiteVersion = '${version}.newer';\n`);
         await page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
         await page.locator('#update-offer').waitFor();
         assert.equal(await page.inputValue('[name="day"]'), '8');
         assert.equal(await page.textContent('#site-version'), `Version ${version}`);
         // Taken when the user asks, after the question about the edit.
         page.once('dialog', (dialog) => dialog.accept());
         await page.click('#take-update');
         await page.locator('#site-version', {hasText: `${version}.newer`}).waitFor();
         await page.context().close();
       } finally {
         servedSite = site;
       }
     });

test('a port granted before comes back without the picker after a reload or a replug, and can be forgotten',
     async () => {
       const deviceLine = fs.readFileSync(example, 'latin1').trimEnd();
       const page = await openPage({behaviour: 'clean', deviceLine, granted: true});
       const said = (text) => page.locator('#device-message', {hasText: text}).waitFor();
       await said('Connected again to the port chosen before, at 115200 baud.');
       await page.fill('#request-text', '?\\r\\n');
       assert.equal(await readFromDevice(page), 'Read the settings from the device.');

       await page.evaluate(() => window.fakeSerial.unplug());
       await said('went away');
       assert.ok(await page.isDisabled('#read-device'));
       await page.evaluate(() => window.fakeSerial.plug());
       await said('The device is back: connected again, at 115200 baud.');
       assert.equal(await readFromDevice(page), 'Read the settings from the device.');
       assert.equal(await page.evaluate(() => window.fakeDevice.opened), 2);

       // Disconnect lets go of the reader first: the port closes, and
       // opens again.
       await page.click('#disconnect');
       await said('Disconnected.');
       assert.equal(await page.evaluate(() => window.fakeDevice.closed), 1);
       await page.reload();
       await said('Connected again to the port chosen before');

       await page.click('#forget-port');
       await said('The page forgot the port');
       assert.equal(await page.evaluate(() => window.fakeDevice.forgotten), true);
       assert.ok(await page.isEnabled('#connect'));
       assert.ok(await page.isDisabled('#forget-port'));
       await page.evaluate(() => window.fakeSerial.plug());
       await page.reload();
       await page.locator('#module-status', {hasText: 'Open a settings file'}).waitFor();
       assert.equal(await page.textContent('#device-message'), '');
       assert.ok(await page.isDisabled('#disconnect'));
       assert.deepEqual(page.errors, []);
       await page.context().close();
     });

test('axe-core finds no accessibility violation with a file open, a change, a wrong value and a comparison', async () => {
  const page = await openPage();
  await openExample(page);
  await page.setInputFiles('#compare-file', example);
  await page.locator('#compare-message', {hasText: 'same record'}).waitFor();
  await page.fill('[name="month"]', '7');
  await page.fill('[name="day"]', '300');
  await page.addScriptTag({path: require.resolve('axe-core/axe.min.js')});
  const {violations} = await page.evaluate(() => window.axe.run(document));
  assert.deepEqual(violations.map(({id, nodes}) => `${id}: ${nodes.map((node) => node.target).join(' ')}`), []);
  await page.context().close();
});
