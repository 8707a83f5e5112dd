// The configurator page: loads the library's module, builds the form from
// the library's description of the settings, and keeps the record in the
// library in step with the form. Every rule (where the line is in a file or
// in what the device sends, what a value may be, what a request text's
// escapes mean, what differs, the line itself) is the host library's.
import {SerialLink, serialUnavailableReason} from './serial_link.js';
import {binaryToBytes, SettingsForm} from './settings_form.js';

const utf8 = new TextEncoder();

// The module's C functions, with bytes in and texts out.
class Library {
  constructor(module) { this.module = module; }

  text(pointer) { return this.module.UTF8ToString(pointer); }

  // Calls `name` with each byte array as a pointer and a length, and each
  // string as a NUL-terminated text.
  call(name, ...args) {
    const allocated = [];
    const values = [];
    try {
      for (const arg of args) {
        if (arg instanceof Uint8Array) {
          const pointer = this.module._malloc(arg.length + 1);
          allocated.push(pointer);
          this.module.HEAPU8.set(arg, pointer);
          this.module.HEAPU8[pointer + arg.length] = 0;
          values.push(pointer, arg.length);
        } else if (typeof arg === 'string') {
          const bytes = utf8.encode(arg);
          const pointer = this.module._malloc(bytes.length + 1);
          allocated.push(pointer);
          this.module.HEAPU8.set(bytes, pointer);
          this.module.HEAPU8[pointer + bytes.length] = 0;
          values.push(pointer);
        } else {
          values.push(arg);
        }
      }
      return this.text(this.module[`_kavro_web_${name}`](...values));
    } finally {
      for (const pointer of allocated) this.module._free(pointer);
    }
  }

  keys() { return JSON.parse(this.call('keys')).keys; }
  baudRates() { return JSON.parse(this.call('baud_rates')); }
  // Finds the line in `bytes` and has the library take it: {notices} or
  // {error}, the record as it was.
  load(bytes, name) {
    this.module._kavro_web_scan_start();
    this.call('scan_feed', bytes);
    return JSON.parse(this.call('scan_finish', name));
  }

  // The same for a File, read a slice at a time into one buffer of the
  // module's, so that memory stays bounded whatever the file's size.
  // onProgress(bytes read); null when cancelled() said so meanwhile, the
  // record as it was.
  async loadFile(file, onProgress, cancelled) {
    const pointer = this.module._malloc(kSliceBytes);
    try {
      this.module._kavro_web_scan_start();
      for (let offset = 0; offset < file.size; offset += kSliceBytes) {
        const slice = new Uint8Array(await file.slice(offset, offset + kSliceBytes).arrayBuffer());
        if (cancelled()) return null;
        // HEAPU8 is looked up each time: the module's memory may have grown.
        this.module.HEAPU8.set(slice, pointer);
        this.module._kavro_web_scan_feed(pointer, slice.length);
        onProgress(offset + slice.length);
      }
      return JSON.parse(this.call('scan_finish', file.name));
    } finally {
      this.module._free(pointer);
    }
  }
  zeroed() { return this.call('new'); }
  values() { return JSON.parse(this.call('values')); }
  // Every setting as show prints it: {KEY: {text, note}}.
  shown(showSecrets) { return JSON.parse(this.call('shown', showSecrets ? 1 : 0)); }
  apply(key, bytes) { return this.call('apply', key, bytes); }
  line() { return this.call('line'); }
  diff(oldLine, showSecrets) { return JSON.parse(this.call('diff', binaryToBytes(oldLine), showSecrets ? 1 : 0)); }
  scale(thousandths) { return this.call('scale', thousandths); }
  // The settings file of the record, as the command line's show --json
  // writes it.
  exportFile(showSecrets) { return this.call('export', showSecrets ? 1 : 0); }
  // {problems: [{member, text}], lines}: nothing was applied when there
  // are lines.
  importFile(bytes, name) { return JSON.parse(this.call('import', bytes, name)); }
  // {bytes} (a binary string) or {error}.
  request(typed) { return JSON.parse(this.call('request', utf8.encode(typed))); }
  // The host library's line reader, for the serial link.
  deviceReader() {
    return {
      start: (written) => this.call('device_start', written),
      feed: (bytes) => JSON.parse(this.call('device_feed', bytes)),
      arrivals: () => JSON.parse(this.call('device_arrivals')),
    };
  }
}

const $ = (id) => document.getElementById(id);

// A file is read this much at a time: little beside the page's own memory,
// and few enough slices that a large log goes quickly. A file of more than
// one slice shows its progress and may be cancelled.
const kSliceBytes = 8 * 1024 * 1024;

// The waits for the device's line the page offers, in whole seconds: a
// device sends its line within a second or two of a request, or on its own
// every minute or so.
const kWaitSeconds = {lowest: 1, highest: 120};

class Configurator {
  constructor(library) {
    this.library = library;
    const baudRates = library.baudRates();
    this.form = new SettingsForm(
        $('settings'), library.keys(), baudRates.rates, library, () => this.update(), (key) => this.undo([key]));
    for (const rate of baudRates.rates) {
      $('baud-rate').append(new Option(String(rate), String(rate), false, rate === baudRates.default));
    }
    this.loadedLine = null;   // the line changes are measured against
    this.baseLine = null;     // the line the form's edits apply over: the loaded one, or it with a file imported
    this.savedLine = null;    // the line last loaded, saved, copied or written
    this.currentLine = null;  // the line the form stands for, when every field is right
    this.loadedFrom = null;  // where the loaded line came from, in words
    this.waiting = false;  // for the device's line
    $('read-seconds-hint').textContent =
        `a whole number of seconds, ${kWaitSeconds.lowest} to ${kWaitSeconds.highest}`;
    this.link = new SerialLink(library.deviceReader(), (message) => this.deviceGone(message));
    this.wire();
  }

  wire() {
    $('open-file').addEventListener('change', (event) => {
      const [file] = event.target.files;
      if (file) this.openFile(file);
      event.target.value = '';
    });
    // A file held over the page is shown where it will go.
    const dropTarget = (on) => document.body.classList.toggle('drop-target', on);
    document.addEventListener('dragover', (event) => {
      event.preventDefault();
      dropTarget(true);
    });
    document.addEventListener('dragleave', (event) => {
      if (event.relatedTarget === null) dropTarget(false);
    });
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      dropTarget(false);
      const [file] = event.dataTransfer.files;
      if (file) this.openFile(file);
    });
    $('use-pasted').addEventListener('click', () => {
      this.loadText(utf8.encode($('paste-text').value), 'the pasted text');
    });
    $('new-record').addEventListener('click', () => {
      if (!this.mayDiscard()) return;
      const message = this.library.zeroed();
      if (message) return this.showLoadError(message);
      this.takeRecord('the zeroed record (New)');
    });
    $('save-line').addEventListener('click', () => this.save());
    $('import-file').addEventListener('change', (event) => {
      const [file] = event.target.files;
      if (file) this.importFile(file);
      event.target.value = '';
    });
    $('export-file').addEventListener('click', () => this.exportFile());
    $('copy-line').addEventListener('click', () => this.copy());
    $('undo-all').addEventListener('click', () => this.undo(null));
    $('compare-file').addEventListener('change', async (event) => {
      const [file] = event.target.files;
      event.target.value = '';
      if (file) this.compare(new Uint8Array(await file.arrayBuffer()), file.name);
    });
    $('compare-pasted').addEventListener('click', () => this.compare(utf8.encode($('compare-text').value),
                                                                     'the pasted text'));
    $('compare-device').addEventListener('click', () => this.compareWithDevice());
    window.addEventListener('beforeunload', (event) => {
      if (this.unsaved()) {
        event.preventDefault();
        event.returnValue = '';
      }
    });

    // Off until the library is here to read what they open.
    for (const id of ['open-file', 'new-record', 'use-pasted', 'connect']) $(id).disabled = false;
    $('open-label').removeAttribute('aria-disabled');
    const unavailable = serialUnavailableReason();
    if (unavailable) {
      $('serial-support').textContent = unavailable;
      $('connect').disabled = true;
    }
    $('connect').addEventListener('click', () => this.connect());
    $('disconnect').addEventListener('click', () => this.disconnect());
    $('forget-port').addEventListener('click', () => this.forgetPort());
    if (!unavailable) {
      // A port granted before comes back without the picker: now, after a
      // reload, and whenever the device is plugged in again.
      this.reconnect('Connected again to the port chosen before');
      navigator.serial.addEventListener('connect', () => this.reconnect('The device is back: connected again'));
    }
    $('read-device').addEventListener('click', () => this.readDevice());
    $('cancel-read').addEventListener('click', () => this.link.cancelRead(this.cancelMessage));
    $('read-seconds').addEventListener('input', () => this.waitSeconds());
    $('request-text').addEventListener('input', () => this.checkRequest());
    $('write-device').addEventListener('click', () => this.writeDevice());
  }

  unsaved() { return this.currentLine !== null && this.savedLine !== null && this.currentLine !== this.savedLine; }

  mayDiscard() { return !this.unsaved() || window.confirm('Discard the changes you have not saved?'); }

  showLoadMessage(message) {
    $('load-message').textContent = message;
    $('load-message').classList.remove('failure');
  }

  // A file, a paste or New that gave no record: said as a failure, with
  // what the form still shows.
  showLoadError(message) {
    $('load-message').textContent = message;
    $('load-message').classList.add('failure');
    $('source-name').textContent = this.loadedFrom === null ?
        '' :
        `Nothing else was loaded: the form still shows the settings from ${this.loadedFrom}.`;
  }

  // What the host library noted while finding the line (broken lines
  // skipped, several different lines), with what to check.
  showLoadNotices(notices) {
    showNotes(
        $('load-notices'), notices,
        'Check that the form shows the settings you meant to open; to take another line, paste that ' +
            'line alone.');
  }

  async openFile(file) {
    if (!this.mayDiscard() || this.readingFile) return;
    const large = file.size > kSliceBytes;
    const reading = {cancelled: false};
    this.readingFile = reading;
    $('open-file').disabled = true;
    $('file-progress-bar').max = file.size;
    $('file-progress-bar').value = 0;
    $('file-progress-label').textContent = `Reading ${file.name}…`;
    $('file-progress').hidden = !large;
    $('cancel-file').onclick = () => (reading.cancelled = true);
    let loaded;
    try {
      loaded = await this.library.loadFile(file, (done) => {
        $('file-progress-bar').value = done;
        $('file-progress-label').textContent =
            `Reading ${file.name}: ${Math.floor(done / 1048576)} of ${Math.ceil(file.size / 1048576)} MiB…`;
      }, () => reading.cancelled);
    } catch (error) {
      loaded = {error: `${file.name} could not be read: ${error.message}`};
    } finally {
      this.readingFile = null;
      $('open-file').disabled = false;
      $('file-progress').hidden = true;
    }
    if (loaded === null) {
      this.update();
      return this.showLoadMessage(`Cancelled: ${file.name} was not opened, and the form is as it was.`);
    }
    if (loaded.error) {
      this.update();
      return this.showLoadError(loaded.error);
    }
    this.takeRecord(file.name, loaded.notices);
  }

  loadText(bytes, name, ask = true) {
    if (ask && !this.mayDiscard()) return;
    const loaded = this.library.load(bytes, name);
    if (loaded.error) return this.showLoadError(loaded.error);
    this.takeRecord(name, loaded.notices);
  }

  // The library's record becomes what the form shows and what changes are
  // measured against.
  takeRecord(from, notices = []) {
    this.showLoadMessage('');
    this.showLoadNotices(notices);
    this.showImportProblems([]);
    this.form.clearFileProblems();
    this.loadedLine = this.library.line();
    this.baseLine = this.loadedLine;
    this.savedLine = this.loadedLine;
    $('import-file').disabled = false;
    $('import-label').removeAttribute('aria-disabled');
    this.form.fill(this.library.values());
    this.loadedFrom = from;
    $('source-name').textContent = `Loaded from ${from}.`;
    $('settings').hidden = false;
    $('changes').hidden = false;
    $('compare').hidden = false;
    this.showComparison('', null);
    this.update();
  }

  // Rebuilds the record from the base line and every edited field; a
  // field the library refuses shows why and is not applied.
  update() {
    if (this.loadedLine === null) return;
    this.library.load(binaryToBytes(this.baseLine), 'the loaded line');
    const wrong = [];
    for (const field of this.form.fields.values()) this.form.showError(field, '');
    for (const field of this.form.edited()) {
      const message = this.library.apply(field.setting.key, this.form.valueBytes(field));
      this.form.showError(field, message);
      if (message) wrong.push(field.setting.key);
    }
    this.form.updateNotes(this.library.shown(this.form.showSecrets));
    const diff = this.library.diff(this.loadedLine, this.form.showSecrets);
    this.form.markChanged(diff.keys);
    $('diff-text').textContent = diff.text || '(no changes)';
    const wrongText = wrong.length === 1 ? `1 value is wrong: ${wrong[0]}` :
                                           `${wrong.length} values are wrong: ${wrong.join(', ')}`;
    $('changes-summary').textContent = (diff.keys.length ? `${diff.keys.length} setting(s) changed.` : 'No changes.') +
        (wrong.length ? ` ${wrongText}; they are not applied until they are fixed.` : '');
    this.currentLine = wrong.length ? null : this.library.line();
    this.fillPrintSheet();
    const ready = this.currentLine !== null;
    $('save-reason').textContent =
        ready ? '' : `Save, Copy, Export and Write are off while ${wrongText}: ` +
            (wrong.length === 1 ? 'fix it beside its field.' : 'fix them beside their fields.');
    $('undo-all').disabled = diff.keys.length === 0 && this.form.edited().length === 0;
    $('save-line').disabled = !ready;
    $('copy-line').disabled = !ready;
    $('export-file').disabled = !ready;
    $('write-device').disabled = !ready || !this.link.connected || this.waiting;
  }

  // The sheet the page prints: the device's name, the date, and every
  // setting by group as show gives it, the secret masked.
  fillPrintSheet() {
    const shown = this.library.shown(false);
    $('print-title').textContent = `Settings of ${shown.pm_name.text || 'a device without a name'}`;
    $('print-date').textContent = `Printed ${new Date().toLocaleDateString()}, from ${this.loadedFrom}` +
        (this.currentLine === null ? '; some values in the form are wrong and are not on this sheet.' : '.');
    const groups = [];
    for (const setting of this.form.settings) {
      if (!groups.length || groups.at(-1).name !== setting.group) groups.push({name: setting.group, rows: []});
      const {text, note} = shown[setting.key];
      groups.at(-1).rows.push([setting.key, note ? `${text} ${note}` : text]);
    }
    $('print-groups').replaceChildren(...groups.map(({name, rows}) => {
      const table = document.createElement('table');
      table.createCaption().textContent = name;
      for (const [key, value] of rows) {
        const row = table.insertRow();
        row.insertCell().textContent = key;
        row.insertCell().textContent = value;
      }
      return table;
    }));
  }

  // The settings of `line` as the library reads them; the record is put
  // back as the form has it.
  valuesOf(line) {
    this.library.load(binaryToBytes(line), 'the loaded line');
    const values = this.library.values();
    this.update();
    return values;
  }

  // Puts the fields of `keys` (all, when null) back as they were loaded.
  undo(keys) {
    if (keys === null) {
      // The loaded line again, the import over it undone as well.
      this.library.load(binaryToBytes(this.loadedLine), 'the loaded line');
      this.baseLine = this.loadedLine;
      this.form.clearFileProblems();
      this.form.fill(this.library.values());
      this.showLoadMessage('Every change is undone: the form holds the settings as they were loaded.');
    } else {
      const loaded = this.valuesOf(this.loadedLine);
      for (const key of keys) this.form.setValue(key, loaded[key]);
    }
    this.update();
  }

  // Shows what differs from the form's settings to `other` (in words), as
  // the diff's text; an empty `text` with a null `other` clears it.
  showComparison(text, other) {
    $('compare-message').classList.remove('failure');
    $('compare-message').textContent = other === null ? '' :
        text ? `From the settings the form holds to ${other}:` :
               `The settings the form holds and ${other} are the same record, byte for byte.`;
    $('compare-diff').textContent = text;
    $('compare-diff').hidden = !text;
  }

  compareFailed(message) {
    this.showComparison('', null);
    $('compare-message').textContent = message;
    $('compare-message').classList.add('failure');
  }

  // What would change from the form's settings to the line the host
  // library finds in `bytes` (a line, a settings file, a device log):
  // the diff of the form's line first and that line second.
  compare(bytes, name) {
    if (this.currentLine === null) return this.compareFailed('Fix the wrong values first: the form has no line to compare.');
    const other = this.library.load(bytes, name);
    if (other.error) {
      this.update();
      return this.compareFailed(other.error);
    }
    const diff = this.library.diff(this.currentLine, this.form.showSecrets);
    this.update();
    this.showComparison(diff.text, name);
  }

  async compareWithDevice() {
    await this.whileWaiting(async () => {
      const request = this.requestLine();
      this.deviceMessage('Waiting for the device\'s settings line…');
      const line = await request;
      this.deviceMessage('Read the device\'s line to compare it.');
      this.compare(utf8.encode(line), 'the device');
    }, 'Cancelled: the page stopped waiting for the device\'s line; nothing was compared.');
  }

  // What an imported file got wrong: each problem beside its key where
  // it names one, and all of them as sentences below the buttons.
  showImportProblems(lines) {
    showNotes(
        $('import-problems'), lines,
        'Nothing was imported. Correct these in the file and import it again.');
  }

  // Applies a settings file over the settings the form shows, as the
  // command line's set --from does; with any problem, nothing of it.
  async importFile(file) {
    if (this.loadedLine === null) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    const imported = this.library.importFile(bytes, file.name);
    this.form.clearFileProblems();
    this.showImportProblems(imported.lines);
    if (imported.lines.length) {
      for (const problem of imported.problems) this.form.showFileProblem(problem.member, problem.text);
      return;
    }
    // The record holds the file over the form's settings; it becomes what
    // the fields start from, and the changes are still measured against
    // the loaded line.
    this.baseLine = this.library.line();
    this.form.fill(this.library.values());
    this.showLoadMessage(`Imported ${file.name}.`);
    this.update();
  }

  exportFile() {
    if (this.currentLine === null) return;
    // The password as the form shows it: masked unless it is shown.
    const text = this.library.exportFile(this.form.showSecrets);
    downloadFile(new Blob([text], {type: 'application/json'}), `${this.fileName()}.json`);
  }

  // A saved file's name without its extension: the device's pm_name and
  // today's date, so that files from several devices and days stay apart.
  // What a file name cannot hold becomes "_".
  fileName() {
    const name = this.library.values().pm_name.replace(/[^A-Za-z0-9.-]+/g, '_').replace(/^[_.]+|_+$/g, '');
    const today = new Date();
    const date = [today.getFullYear(), today.getMonth() + 1, today.getDate()]
                     .map((part) => String(part).padStart(2, '0'))
                     .join('-');
    return `${name || 'settings'}-${date}`;
  }

  save() {
    if (this.currentLine === null) return;
    downloadFile(new Blob([binaryToBytes(this.currentLine)], {type: 'application/octet-stream'}), `${this.fileName()}.sp`);
    this.savedLine = this.currentLine;
  }

  async copy() {
    if (this.currentLine === null) return;
    try {
      await navigator.clipboard.writeText(this.currentLine);
      this.savedLine = this.currentLine;
      this.showLoadMessage('The settings line is on the clipboard.');
    } catch (error) {
      this.showLoadMessage(`The clipboard refused the line: ${error.message}`);
    }
  }

  deviceMessage(text) { $('device-message').textContent = text; }

  connected(isConnected) {
    $('connect').disabled = isConnected;
    $('disconnect').disabled = !isConnected;
    $('forget-port').disabled = this.link.knownPort === null;
    $('read-device').disabled = !isConnected || this.waiting;
    $('compare-device').disabled = !isConnected || this.waiting;
    $('write-device').disabled = !isConnected || this.waiting || this.currentLine === null;
    $('cancel-read').disabled = !this.waiting;
  }

  // Runs `work`, a wait for the device, with Read and Write off and Cancel
  // on meanwhile: the device has one answer at a time to give. Cancel ends
  // the wait with `cancelMessage`.
  async whileWaiting(work, cancelMessage) {
    this.waiting = true;
    this.cancelMessage = cancelMessage;
    this.connected(this.link.connected);
    try {
      await work();
    } catch (error) {
      this.deviceMessage(error.message);
    } finally {
      this.waiting = false;
      this.connected(this.link.connected);
    }
  }

  async connect() {
    const baudRate = Number($('baud-rate').value);
    this.deviceMessage('Choose the device\'s port…');
    try {
      await this.link.connect(baudRate);
      this.connected(true);
      this.deviceMessage(`Connected at ${baudRate} baud.`);
    } catch (error) {
      this.deviceMessage(error.message);
    }
  }

  async disconnect() {
    await this.link.disconnect();
    this.connected(false);
    this.deviceMessage('Disconnected.');
  }

  async reconnect(saying) {
    const baudRate = Number($('baud-rate').value);
    try {
      if (!(await this.link.reconnect(baudRate))) return;
      this.connected(true);
      this.deviceMessage(`${saying}, at ${baudRate} baud.`);
    } catch (error) {
      this.deviceMessage(error.message);
    }
  }

  async forgetPort() {
    await this.link.forget();
    this.connected(false);
    this.deviceMessage('The page forgot the port: it opens it no more by itself, and Connect asks for a port again.');
  }

  deviceGone(message) {
    this.connected(false);
    this.deviceMessage(message);
  }

  // The wait for the device's line in seconds, or null when the field
  // does not hold a whole number in its range, which is then said beside
  // it.
  waitSeconds() {
    const typed = $('read-seconds').value.trim();
    const seconds = /^\d+$/.test(typed) ? Number(typed) : NaN;
    const right = seconds >= kWaitSeconds.lowest && seconds <= kWaitSeconds.highest;
    $('read-seconds-error').textContent = right ? '' :
        `"${typed}" is not a wait the page takes: give a whole number of seconds from ${kWaitSeconds.lowest} to ` +
            `${kWaitSeconds.highest}.`;
    $('read-seconds').toggleAttribute('aria-invalid', !right);
    return right ? seconds : null;
  }

  // The request text as the host library reads its escapes, {bytes} or
  // {error}; what is wrong is said beside the field.
  checkRequest() {
    const request = this.library.request($('request-text').value);
    $('request-error').textContent =
        request.error ? `${request.error}; write \\\\ for a backslash itself, or correct the escape.` : '';
    $('request-text').toggleAttribute('aria-invalid', Boolean(request.error));
    return request;
  }

  // The request text's bytes, or null when there is none; throws when the
  // text is not right.
  requestBytes() {
    const request = this.checkRequest();
    if (request.error) throw new Error('The request text is not right: correct it beside its field, then try again.');
    return request.bytes ? binaryToBytes(request.bytes) : null;
  }

  // Waits for the device's line after the request text, if any, and after
  // `written`, a settings line being written (onWritten: it has left); each
  // line skipped meanwhile is named under the device's message.
  requestLine(written = null, onWritten = () => {}) {
    const skipped = [];
    const showSkipped = () =>
        showNotes($('device-notices'), skipped, 'A damaged line usually means a wrong baud rate or a poor cable.');
    const seconds = this.waitSeconds();
    if (seconds === null) throw new Error('The wait is not right: correct it beside its field, then try again.');
    showSkipped();
    return this.link.readLine({
      seconds,
      request: this.requestBytes(),
      written,
      onWritten,
      onSkipped: ({characters, reason}) => {
        skipped.push(`Skipped a line of ${characters} ${characters === 1 ? 'character' : 'characters'}: ${reason}.`);
        showSkipped();
      },
    });
  }

  async readDevice() {
    if (!this.mayDiscard()) return;
    await this.whileWaiting(async () => {
      const request = this.requestLine();
      this.deviceMessage('Waiting for the device\'s settings line…');
      const line = await request;
      const loaded = this.library.load(utf8.encode(line), 'the device');
      if (loaded.error) return this.deviceMessage(loaded.error);
      this.takeRecord('the device', loaded.notices);
      this.deviceMessage('Read the settings from the device.');
    }, 'Cancelled: the page stopped waiting for the device\'s line, and the form is as it was.');
  }

  confirmWrite(diffText) {
    const dialog = $('confirm-write');
    $('confirm-diff').textContent = diffText || '(no changes: the settings written are the ones compared with)';
    return new Promise((resolve) => {
      const answer = (yes) => {
        $('confirm-write-yes').onclick = null;
        $('confirm-write-no').onclick = null;
        dialog.close();
        resolve(yes);
      };
      $('confirm-write-yes').onclick = () => answer(true);
      $('confirm-write-no').onclick = () => answer(false);
      dialog.oncancel = () => answer(false);
      dialog.showModal();
    });
  }

  // The line the device holds now, read just before a write so that the
  // write is shown against it: {line}, or {failed: why none came}; null
  // when the read was cancelled.
  async readHeldLine() {
    let held = null;
    await this.whileWaiting(async () => {
      this.deviceMessage('Reading the settings the device holds now, to show what the write changes…');
      try {
        held = {line: await this.requestLine()};
      } catch (error) {
        if (error.cancelled) throw error;
        held = {failed: error.message};
      }
      this.deviceMessage('');
    }, 'Cancelled: nothing was written.');
    return held;
  }

  async writeDevice() {
    if (this.currentLine === null) return;
    const held = await this.readHeldLine();
    if (held === null) return;
    const line = this.currentLine;
    if (line === null) return;
    const diff = this.library.diff(held.line ?? this.loadedLine, this.form.showSecrets);
    $('confirm-against').textContent = held.line ?
        'What changes from the settings the device holds now (read just before):' :
        `The device did not send its line, so the changes are shown against the line loaded: ${held.failed}`;
    if (!(await this.confirmWrite(diff.text))) return this.deviceMessage('Nothing was written.');
    await this.whileWaiting(async () => {
      if (!$('verify-write').checked) {
        await this.link.write(binaryToBytes(line));
        this.savedLine = line;
        return this.deviceMessage(`Wrote ${line.length} characters to the device.`);
      }
      const answer = this.requestLine(binaryToBytes(line), () => (this.savedLine = line));
      this.deviceMessage('Writing, then reading the line back…');
      const received = await answer;
      // The record still holds the line written: the library compares
      // the settings the device sends back with it.
      const same = this.library.diff(received, false).keys.length === 0;
      this.deviceMessage(
          same ? 'Written and verified: the device sends back the line written.' :
                 'Written, but the device sends back a different line: its settings may not have been taken.');
    }, 'Cancelled the read back: the line may have been written, but it is not verified. Read from the device to ' +
        'see which settings it holds.');
  }
}

// Hands `blob` to the browser as a download named `name`. Its address is
// given back only a minute later: the browser fetches it after the click
// returns, and on a busy machine not within a task, so revoking it at once
// lost the download now and then.
function downloadFile(blob, name) {
  const anchor = Object.assign(document.createElement('a'), {href: URL.createObjectURL(blob), download: name});
  anchor.click();
  setTimeout(() => URL.revokeObjectURL(anchor.href), 60_000);
}

// Fills `container` with one item per note and `advice` below them, or
// hides it when there are none.
function showNotes(container, notes, advice) {
  const list = document.createElement('ul');
  for (const note of notes) list.append(Object.assign(document.createElement('li'), {textContent: note}));
  container.replaceChildren(list, Object.assign(document.createElement('p'), {textContent: advice}));
  container.hidden = notes.length === 0;
}

// Shows the site's version, and has the service worker keep the site for
// use offline. A newer version it finds waits, offered, until the user
// takes it: a reload, which asks first about unsaved changes.
function offerNewerVersions() {
  $('site-version').textContent = `Version ${self.kavroSiteVersion}`;
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  let taking = false;
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (taking) window.location.reload();
  });
  $('take-update').addEventListener('click', async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    if (!registration?.waiting) return window.location.reload();
    taking = true;
    registration.waiting.postMessage('take-new-version');
  });
  navigator.serviceWorker.register('service_worker.js', {updateViaCache: 'none'}).then(
      (registration) => {
        const offer = () => {
          if (registration.waiting && navigator.serviceWorker.controller) $('update-offer').hidden = false;
        };
        offer();
        registration.addEventListener('updatefound', () => registration.installing?.addEventListener('statechange', offer));
      },
      // Without it the page works, only not offline.
      (error) => console.warn(`The page is not kept for use offline: ${error.message}`));
}

offerNewerVersions();

createKavroModule().then(
    (module) => {
      window.configurator = new Configurator(new Library(module));
      $('module-status').textContent = 'Open a settings file, paste a line, start with New, or read from the device.';
    },
    (error) => {
      // The module's own words ask for a debug build: of no use here.
      console.error(error);
      $('module-status').textContent =
          'The settings library (kavro_configurator.wasm) could not be loaded, so nothing can be opened here. ' +
          'Reload the page; if this stays, the site is missing files: copy the whole site folder again.';
      $('module-status').classList.add('failure');
    });
