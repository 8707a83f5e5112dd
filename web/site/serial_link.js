// The device's serial link over Web Serial: opening the port, a read loop in
// the background that cuts what arrives into lines, waiting for a settings
// line by a deadline, writing. What a line is worth is the library's call
// (through `diagnose`); this file only carries bytes.

// Bounded memory: a run of this many bytes without a line end is junk.
const kLongestLine = 4096;

// Why Web Serial cannot be used here, in words for a technician, or null.
export function serialUnavailableReason() {
  if (!window.isSecureContext) {
    return 'This page is not a secure context, and browsers allow serial ports only on secure pages: ' +
        'open it from http://localhost (see the README) or over https.';
  }
  if (!('serial' in navigator)) {
    return 'This browser cannot talk to serial ports (it has no Web Serial). Use a desktop Chrome, ' +
        'Edge or Opera to read and write the device; here you can still open, change and save settings files.';
  }
  return null;
}

// Turns what Web Serial throws into what a technician can act on.
export function explainSerialError(error, stage) {
  const name = error && error.name;
  if (stage === 'pick' && name === 'NotFoundError') {
    return 'No port was chosen. If the device was not in the list: check the USB cable (some carry only ' +
        'power), that the USB serial driver is installed, and on Linux that you may use serial ports ' +
        '(the dialout group).';
  }
  if (name === 'SecurityError') {
    return 'The browser does not allow this page to use serial ports (a permission or policy setting).';
  }
  if (stage === 'open' && name === 'InvalidStateError') {
    return 'The port is already open in this page: disconnect first.';
  }
  if (stage === 'open') {
    return 'The port could not be opened: another program or browser tab is probably using it. ' +
        'Close it there (serial monitors, other configurator tabs) and connect again.';
  }
  if (stage === 'gone' || name === 'NetworkError' || name === 'NotFoundError') {
    return 'The device went away (unplugged, reset or powered off). Plug it in again and connect.';
  }
  return `The serial port failed: ${error && error.message ? error.message : error}`;
}

// "\r", "\n", "\\" and "\xHH" in a request text.
export function unescapeRequest(text) {
  let bytes = '';
  for (let i = 0; i < text.length; ++i) {
    if (text[i] !== '\\' || i + 1 === text.length) {
      bytes += text[i];
      continue;
    }
    const next = text[++i];
    if (next === 'r')
      bytes += '\r';
    else if (next === 'n')
      bytes += '\n';
    else if (next === '\\')
      bytes += '\\';
    else if (next === 'x' && /^[0-9A-Fa-f]{2}$/.test(text.slice(i + 1, i + 3))) {
      bytes += String.fromCharCode(parseInt(text.slice(i + 1, i + 3), 16));
      i += 2;
    } else {
      throw new Error(`"\\${next}" is not an escape of a request text (\\r, \\n, \\\\ or \\xHH)`);
    }
  }
  return bytes;
}

export class SerialLink {
  constructor(onGone) {
    this.onGone = onGone;
    this.port = null;
    this.reader = null;
    this.partial = '';
    this.lines = [];
    this.waiter = null;
    this.junkBytes = 0;
    this.echoes = false;
    this.sentLines = new Set();
  }

  get connected() { return this.port !== null; }

  // Asks the user for a port and opens it; throws a message on failure.
  async connect(baudRate) {
    let port;
    try {
      port = await navigator.serial.requestPort();
    } catch (error) {
      throw new Error(explainSerialError(error, 'pick'));
    }
    try {
      await port.open({baudRate});
    } catch (error) {
      throw new Error(explainSerialError(error, 'open'));
    }
    // Many USB serial adapters hold the device in reset, or send nothing,
    // until the host raises DTR and RTS.
    try {
      await port.setSignals({dataTerminalReady: true, requestToSend: true});
    } catch (error) {
      await port.close().catch(() => {});
      throw new Error(explainSerialError(error, 'gone'));
    }
    this.port = port;
    port.addEventListener('disconnect', () => this.lost(new DOMException('disconnected', 'NetworkError')));
    this.readLoop(port);
  }

  async disconnect() {
    const port = this.port;
    this.port = null;
    if (!port) return;
    try {
      if (this.reader) await this.reader.cancel();
    } catch {
      // The port is going away in any case.
    }
    await port.close().catch(() => {});
  }

  lost(error) {
    if (!this.port) return;
    this.port = null;
    const message = explainSerialError(error, 'gone');
    if (this.waiter) this.waiter.fail(message);
    this.onGone(message);
  }

  async readLoop(port) {
    while (port.readable && this.port === port) {
      this.reader = port.readable.getReader();
      try {
        for (;;) {
          const {value, done} = await this.reader.read();
          if (done) break;
          this.take(value);
        }
      } catch (error) {
        this.reader.releaseLock();
        this.reader = null;
        this.lost(error);
        return;
      }
      this.reader.releaseLock();
      this.reader = null;
    }
  }

  // Cuts what arrives into lines at LF; CR and blanks before it are the
  // library's to strip.
  take(chunk) {
    let text = this.partial;
    for (const byte of chunk) text += String.fromCharCode(byte);
    let end;
    while ((end = text.indexOf('\n')) >= 0) {
      this.lines.push(text.slice(0, end));
      text = text.slice(end + 1);
    }
    if (text.length > kLongestLine) {
      this.junkBytes += text.length;
      text = '';
    }
    this.partial = text;
    if (this.waiter) this.waiter.look();
  }

  // Forgets what arrived before a new request.
  discard() {
    this.lines = [];
    this.partial = '';
    this.junkBytes = 0;
  }

  async write(binary) {
    if (!this.port) throw new Error('Not connected.');
    const writer = this.port.writable.getWriter();
    try {
      await writer.write(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
    } catch (error) {
      this.lost(error);
      throw new Error(explainSerialError(error, 'gone'));
    } finally {
      writer.releaseLock();
    }
    for (const line of binary.split('\n')) this.sentLines.add(line.replace(/[\r \t]+$/, ''));
  }

  // Waits for the first line `diagnose` calls usable ("") and returns it.
  // `skip` may refuse one usable line (our own line echoed back). On the
  // deadline, says what did arrive.
  waitForSettingsLine(diagnose, seconds, skip = () => false) {
    return new Promise((resolve, reject) => {
      const skipped = [];
      const timer = setTimeout(() => {
        this.waiter = null;
        reject(new Error(this.timeoutMessage(seconds, skipped)));
      }, seconds * 1000);
      this.waiter = {
        look: () => {
          while (this.lines.length) {
            const line = this.lines.shift().replace(/[\r \t]+$/, '');
            if (this.sentLines.has(line) && !line.startsWith('SP#')) this.echoes = true;
            if (diagnose(line) === '' && !skip(line)) {
              clearTimeout(timer);
              this.waiter = null;
              resolve(line);
              return;
            }
            skipped.push(line);
          }
        },
        fail: (message) => {
          clearTimeout(timer);
          this.waiter = null;
          reject(new Error(message));
        },
      };
      this.waiter.look();
    });
  }

  timeoutMessage(seconds, skipped) {
    const within = `No settings line came from the device within ${seconds} s`;
    const partial = this.partial.length ? this.partial : '';
    if (partial.startsWith('SP#')) {
      return `${within}: a settings line began but stopped after ${partial.length} characters ` +
          '(check the baud rate and the cable).';
    }
    const junk = skipped.reduce((sum, line) => sum + line.length + 1, 0) + partial.length + this.junkBytes;
    if (junk > 0) {
      return `${within}: only ${junk} bytes of other text (${skipped.length} lines) arrived. ` +
          'Check the baud rate, and whether the device needs a request text.';
    }
    return `${within}: nothing arrived at all. Check the baud rate, the cable, and whether the device ` +
        'needs a request text to send its line.';
  }
}
