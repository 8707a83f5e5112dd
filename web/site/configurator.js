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
  // {notices} or {error}.
  load(bytes, name) { return JSON.parse(this.call('load', bytes, name)); }
  zeroed() { return this.call('new'); }
  values() { return JSON.parse(this.call('values')); }
  apply(key, bytes) { return this.call('apply', key, bytes); }
  line() { return this.call('line'); }
  diff(oldLine, showSecrets) { return JSON.parse(this.call('diff', binaryToBytes(oldLine), showSecrets ? 1 : 0)); }
  scale(thousandths) { return this.call('scale', thousandths); }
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

class Configurator {
  constructor(library) {
    this.library = library;
    const baudRates = library.baudRates();
    this.form = new SettingsForm($('settings'), library.keys(), baudRates.rates, library, () => this.update());
    for (const rate of baudRates.rates) {
      $('baud-rate').append(new Option(String(rate), String(rate), false, rate === baudRates.default));
    }
    this.loadedLine = null;   // the line changes are measured against
    this.savedLine = null;    // the line last loaded, saved, copied or written
    this.currentLine = null;  // the line the form stands for, when every field is right
    this.sourceName = 'settings';
    this.waiting = false;  // for the device's line
    this.link = new SerialLink(library.deviceReader(), (message) => this.deviceGone(message));
    this.wire();
  }

  wire() {
    $('open-file').addEventListener('change', (event) => {
      const [file] = event.target.files;
      if (file) this.openFile(file);
      event.target.value = '';
    });
    document.addEventListener('dragover', (event) => event.preventDefault());
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      const [file] = event.dataTransfer.files;
      if (file) this.openFile(file);
    });
    $('use-pasted').addEventListener('click', () => {
      this.loadText(utf8.encode($('paste-text').value), 'the pasted text');
    });
    $('new-record').addEventListener('click', () => {
      if (!this.mayDiscard()) return;
      const message = this.library.zeroed();
      if (message) return this.showLoadMessage(message);
      this.sourceName = 'new settings';
      this.takeRecord('the zeroed record (New)');
    });
    $('save-line').addEventListener('click', () => this.save());
    $('copy-line').addEventListener('click', () => this.copy());
    window.addEventListener('beforeunload', (event) => {
      if (this.unsaved()) {
        event.preventDefault();
        event.returnValue = '';
      }
    });

    const unavailable = serialUnavailableReason();
    if (unavailable) {
      $('serial-support').textContent = unavailable;
      $('connect').disabled = true;
    }
    $('connect').addEventListener('click', () => this.connect());
    $('disconnect').addEventListener('click', () => this.disconnect());
    $('read-device').addEventListener('click', () => this.readDevice());
    $('request-text').addEventListener('input', () => this.checkRequest());
    $('write-device').addEventListener('click', () => this.writeDevice());
  }

  unsaved() { return this.currentLine !== null && this.savedLine !== null && this.currentLine !== this.savedLine; }

  mayDiscard() { return !this.unsaved() || window.confirm('Discard the changes you have not saved?'); }

  showLoadMessage(message) { $('load-message').textContent = message; }

  // What the host library noted while finding the line (broken lines
  // skipped, several different lines), with what to check.
  showLoadNotices(notices) {
    showNotes(
        $('load-notices'), notices,
        'Check that the form shows the settings you meant to open; to take another line, paste that ' +
            'line alone.');
  }

  async openFile(file) {
    if (!this.mayDiscard()) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    this.loadText(bytes, file.name, false);
  }

  loadText(bytes, name, ask = true) {
    if (ask && !this.mayDiscard()) return;
    const loaded = this.library.load(bytes, name);
    if (loaded.error) return this.showLoadMessage(loaded.error);
    this.sourceName = name.replace(/\.[^.]*$/, '') || 'settings';
    this.takeRecord(name, loaded.notices);
  }

  // The library's record becomes what the form shows and what changes are
  // measured against.
  takeRecord(from, notices = []) {
    this.showLoadMessage('');
    this.showLoadNotices(notices);
    this.loadedLine = this.library.line();
    this.savedLine = this.loadedLine;
    this.form.fill(this.library.values());
    $('source-name').textContent = `Loaded from ${from}.`;
    $('settings').hidden = false;
    $('changes').hidden = false;
    this.update();
  }

  // Rebuilds the record from the loaded line and every edited field; a
  // field the library refuses shows why and is not applied.
  update() {
    if (this.loadedLine === null) return;
    this.library.load(binaryToBytes(this.loadedLine), 'the loaded line');
    let wrong = 0;
    for (const field of this.form.fields.values()) this.form.showError(field, '');
    for (const field of this.form.edited()) {
      const message = this.library.apply(field.setting.key, this.form.valueBytes(field));
      this.form.showError(field, message);
      if (message) ++wrong;
    }
    this.form.updateNotes();
    const diff = this.library.diff(this.loadedLine, this.form.showSecrets);
    this.form.markChanged(diff.keys);
    $('diff-text').textContent = diff.text || '(no changes)';
    $('changes-summary').textContent = (diff.keys.length ? `${diff.keys.length} setting(s) changed.` : 'No changes.') +
        (wrong ? ` ${wrong} value(s) are wrong and are not applied; fix them to save or write.` : '');
    this.currentLine = wrong ? null : this.library.line();
    const ready = this.currentLine !== null;
    $('save-line').disabled = !ready;
    $('copy-line').disabled = !ready;
    $('write-device').disabled = !ready || !this.link.connected || this.waiting;
  }

  save() {
    if (this.currentLine === null) return;
    const blob = new Blob([binaryToBytes(this.currentLine)], {type: 'application/octet-stream'});
    const anchor = document.createElement('a');
    anchor.href = URL.createObjectURL(blob);
    anchor.download = `${this.sourceName}.sp`;
    anchor.click();
    setTimeout(() => URL.revokeObjectURL(anchor.href), 0);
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
    $('read-device').disabled = !isConnected || this.waiting;
    $('write-device').disabled = !isConnected || this.waiting || this.currentLine === null;
  }

  // Runs `work`, a wait for the device, with Read and Write off meanwhile:
  // the device has one answer at a time to give.
  async whileWaiting(work) {
    this.waiting = true;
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

  deviceGone(message) {
    this.connected(false);
    this.deviceMessage(message);
  }

  waitSeconds() {
    const seconds = Number($('read-seconds').value);
    return Number.isFinite(seconds) && seconds > 0 ? seconds : 10;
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
    showSkipped();
    return this.link.readLine({
      seconds: this.waitSeconds(),
      request: this.requestBytes(),
      written,
      onWritten,
      onSkipped: ({characters, reason}) => {
        skipped.push(`Skipped a line of ${characters} characters: ${reason}.`);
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
      this.sourceName = 'device-settings';
      this.takeRecord('the device', loaded.notices);
      this.deviceMessage('Read the settings from the device.');
    });
  }

  confirmWrite(diffText) {
    const dialog = $('confirm-write');
    $('confirm-diff').textContent = diffText || '(no changes: the line is written as it was loaded)';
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

  async writeDevice() {
    const line = this.currentLine;
    if (line === null) return;
    const diff = this.library.diff(this.loadedLine, this.form.showSecrets);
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
    });
  }
}

// Fills `container` with one item per note and `advice` below them, or
// hides it when there are none.
function showNotes(container, notes, advice) {
  const list = document.createElement('ul');
  for (const note of notes) list.append(Object.assign(document.createElement('li'), {textContent: note}));
  container.replaceChildren(list, Object.assign(document.createElement('p'), {textContent: advice}));
  container.hidden = notes.length === 0;
}

createKavroModule().then(
    (module) => {
      window.configurator = new Configurator(new Library(module));
      $('module-status').textContent = 'Open a settings file, paste a line, start with New, or read from the device.';
    },
    (error) => {
      $('module-status').textContent = `The settings library could not be loaded: ${error}`;
    });
