// The device's serial link over Web Serial: opening the port, a read loop in
// the background, writing, and waiting for the device's settings line by a
// deadline. Which bytes make a settings line is the host library's line
// reader's call, the same reader the command line uses: every byte that
// arrives while the page waits goes to it as it is, and this file only moves
// bytes and keeps time.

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

// What to try when no line came, by what the reader says did arrive.
function nextStep(arrivals, asking) {
  if (arrivals.bytes === 0) {
    return 'Check the cable and the baud rate, and whether the device needs a request text to send its line.';
  }
  if (arrivals.partial > 0 || arrivals.skipped > 0) {
    return 'The line was damaged or cut short on the way: check the baud rate and the cable, and try again.';
  }
  if (arrivals.own_copies > 0) {
    return asking ? 'The device did not send its line again when asked: read from the device to see which ' +
            'settings it holds.' :
                    'Give a request text, so that the device is asked for its line after the write, or read ' +
            'from the device to see which settings it holds.';
  }
  return 'Check the baud rate, and whether the device needs a request text to send its line.';
}

export class SerialLink {
  // reader: the host library's line reader through the module, as
  // {start(written), feed(bytes), arrivals()}; onGone(message): the device
  // went away.
  constructor(reader, onGone) {
    this.reader = reader;
    this.onGone = onGone;
    this.port = null;
    this.portReader = null;
    this.waiter = null;
    this.lastWrite = Promise.resolve();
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
    await this.open(port, baudRate);
  }

  // Opens the port this page was granted before, with no picker: after a
  // reload, or when the device is plugged in again. False when there is no
  // such port, or several, among which the user picks with Connect.
  async reconnect(baudRate) {
    if (this.port) return false;
    const ports = await navigator.serial.getPorts();
    if (ports.length !== 1) return false;
    await this.open(ports[0], baudRate);
    return true;
  }

  // The port last opened, kept after a disconnect so that it can be
  // forgotten.
  get knownPort() { return this.lastPort ?? null; }

  // Closes the port and takes back the page's permission to use it, so
  // that neither a reload nor a replug opens it again.
  async forget() {
    const port = this.lastPort;
    await this.disconnect();
    this.lastPort = null;
    if (port && port.forget) await port.forget();
  }

  async open(port, baudRate) {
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
    this.lastPort = port;
    port.addEventListener('disconnect', () => this.lost(new DOMException('disconnected', 'NetworkError')));
    this.readLoop(port);
  }

  // Stops the wait for the device's line, if one runs: its promise
  // rejects with `message` and an error whose `cancelled` is true, and its
  // deadline goes with it.
  cancelRead(message) {
    if (this.waiter) this.waiter.fail(message, true);
  }

  // Ends a wait first, so that no deadline of it outlives the port, then
  // cancels the reader, so that the port is free to close.
  async disconnect() {
    const port = this.port;
    this.port = null;
    this.cancelRead('Disconnected.');
    if (!port) return;
    try {
      if (this.portReader) {
        const reader = this.portReader;
        await reader.cancel();
        // The read loop lets go of it too, but perhaps not before close,
        // which a locked stream refuses.
        reader.releaseLock();
      }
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
      this.portReader = port.readable.getReader();
      try {
        for (;;) {
          const {value, done} = await this.portReader.read();
          if (done) break;
          // Between waits the device's bytes answer nothing asked: forgotten.
          if (this.waiter) this.waiter.take(value);
        }
      } catch (error) {
        this.portReader.releaseLock();
        this.portReader = null;
        this.lost(error);
        return;
      }
      this.portReader.releaseLock();
      this.portReader = null;
    }
  }

  // Writes one after another: the port takes one writer at a time, and the
  // device is asked again while a request may still be leaving.
  write(bytes) {
    const written = this.lastWrite.then(() => this.writeNow(bytes));
    this.lastWrite = written.catch(() => {});
    return written;
  }

  async writeNow(bytes) {
    if (!this.port) throw new Error('Not connected.');
    const writer = this.port.writable.getWriter();
    try {
      await writer.write(bytes);
    } catch (error) {
      this.lost(error);
      throw new Error(explainSerialError(error, 'gone'));
    } finally {
      writer.releaseLock();
    }
  }

  // Writes `written` (a settings line, or null) and then `request` (bytes,
  // or null), and waits until `seconds` have passed for the device's
  // settings line, which it returns. The first copy of `written` that comes
  // back is not the answer: a port that echoes hands it back. When that
  // copy came after the request, it may be the device's answer to it, so
  // the device is asked once more, as the command line does. `onWritten`
  // hears that `written` has left, `onSkipped` of each line the reader
  // skipped. At the deadline, throws what did arrive and what to try.
  readLine({seconds, request = null, written = null, onWritten = () => {}, onSkipped = () => {}}) {
    const asking = request !== null && request.length > 0;
    // One wait at a time, since the reader has one start: the page keeps
    // Read and Write off while it waits.
    if (this.waiter) this.waiter.fail('Stopped: another read from the device began.');
    return new Promise((resolve, reject) => {
      this.reader.start(written ?? new Uint8Array());
      let timer = null;
      let requestSent = false;
      let askedAgain = false;
      const finish = (settle) => {
        if (this.waiter !== waiter) return;
        clearTimeout(timer);
        this.waiter = null;
        settle();
      };
      timer = setTimeout(() => {
        const arrivals = this.reader.arrivals();
        finish(
            () => reject(new Error(
                `No settings line came from the device within ${seconds} s: ` +
                `${arrivals.text}. ${nextStep(arrivals, asking)}`)));
      }, seconds * 1000);
      const fail = (message, cancelled = false) =>
          finish(() => reject(Object.assign(new Error(message), {cancelled})));
      const waiter = {
        take: (bytes) => {
          const answer = this.reader.feed(bytes);
          for (const skipped of answer.skipped) onSkipped(skipped);
          if (answer.lines.length) return finish(() => resolve(answer.lines[0]));
          if (asking && requestSent && answer.own_copies === 1 && !askedAgain) {
            askedAgain = true;
            this.write(request).catch((error) => fail(error.message));
          }
        },
        fail,
      };
      this.waiter = waiter;
      (async () => {
        if (written) {
          await this.write(written);
          onWritten();
        }
        // Sent from its first byte on: the device may answer before the
        // write is done.
        requestSent = true;
        if (asking) await this.write(request);
      })().catch((error) => fail(error.message));
    });
  }
}
