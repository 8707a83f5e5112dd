// A stand-in for navigator.serial, installed into the page before its own
// scripts run. Its one port is backed by streams and behaves like a device
// on the far end of a serial link: it holds a settings line, sends it when
// it receives a request (any other line), takes a whole settings line it
// receives as its new settings and answers with its line. `behaviour` makes
// it misbehave as real links do; 'quiet-after-write' takes a settings line
// without answering it and answers only requests; 'recorded' answers with
// the bytes a test puts into window.fakeDevice.recorded ({bytes,
// byteByByte}: a binary string, sent in one chunk or one chunk per byte),
// as a case of tests/device-output holds them. It stands in for a device in
// tests only; it is no description of any device's own protocol.
//
// config: {behaviour, deviceLine, noPort, openError, goneAfterOpen,
//          withoutSerial, granted}
function installFakeSerial(config) {
  if (config.withoutSerial) {
    delete Navigator.prototype.serial;
    return;
  }
  const toBytes = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
  const device =
      {line: config.deviceLine, pending: '', writes: [], signals: null, baudRate: null, opened: 0, recorded: null};
  window.fakeDevice = device;

  class FakePort extends EventTarget {
    constructor() {
      super();
      this.readable = null;
      this.writable = null;
    }

    getInfo() { return {}; }

    async open(options) {
      if (config.openError) throw new DOMException('Failed to open serial port.', config.openError);
      if (this.readable) throw new DOMException('The port is already open.', 'InvalidStateError');
      device.baudRate = options.baudRate;
      device.opened += 1;
      this.readable = new ReadableStream({start: (controller) => (this.controller = controller)});
      this.writable = new WritableStream({write: (chunk) => this.receive(chunk)});
      if (config.goneAfterOpen) {
        setTimeout(() => {
          this.controller.error(new DOMException('The device has been lost.', 'NetworkError'));
          this.dispatchEvent(new Event('disconnect'));
        }, 0);
      }
    }

    async setSignals(signals) { device.signals = signals; }

    // As a real port, refuses to close while its stream is locked by a
    // reader.
    async close() {
      if (this.readable && this.readable.locked) throw new DOMException('The stream is locked.', 'InvalidStateError');
      device.closed = (device.closed ?? 0) + 1;
      this.readable = null;
      this.writable = null;
    }

    send(text) { this.controller.enqueue(toBytes(text)); }

    // Sends `parts` one after another, each in a later task, as a slow link
    // hands a line over in pieces.
    sendInPieces(parts) { parts.forEach((part, i) => setTimeout(() => this.send(part), 5 * (i + 1))); }

    receive(chunk) {
      const text = String.fromCharCode(...chunk);
      device.writes.push(text);
      if (config.behaviour === 'echo') this.send(text);
      device.pending += text;
      let end;
      while ((end = device.pending.indexOf('\n')) >= 0) {
        const line = device.pending.slice(0, end).replace(/\r$/, '');
        device.pending = device.pending.slice(end + 1);
        const settings = /^SP#[0-9A-Fa-f]{544}$/.test(line);
        if (settings) device.line = line.toUpperCase();
        if (!(settings && config.behaviour === 'quiet-after-write')) this.answer();
      }
    }

    answer() {
      const line = device.line;
      switch (config.behaviour) {
        case 'silence':
          return;
        case 'recorded':
          if (!device.recorded.byteByByte) return this.send(device.recorded.bytes);
          for (const byte of device.recorded.bytes) this.send(byte);
          return;
        case 'junk':
          return this.send('boot 1.4.2\r\n\x00\xff\xfe\x1b[2J noise\r\nSP#0A1B\r\n' + line + '\r\n');
        case 'split':
          return this.sendInPieces([line.slice(0, 100), line.slice(100, 400), line.slice(400) + '\r', '\n']);
        case 'lf-only':
          return this.send(line + '\n');
        case 'corrupted-then-good':
          return this.send(line.slice(0, 200) + 'G' + line.slice(201) + '\r\n' + line + '\r\n');
        default:  // 'clean' and 'echo'
          return this.send(line + '\r\n');
      }
    }
  }

  const port = new FakePort();
  const serial = new EventTarget();
  // A port is granted once the user picked it, or, with config.granted, on
  // an earlier visit; forget() takes the grant back.
  // The grant outlives a reload of the tab, as the browser's does.
  const granted = (value) => {
    if (value !== undefined) sessionStorage.setItem('fakeSerialGranted', value ? 'yes' : 'no');
    return (sessionStorage.getItem('fakeSerialGranted') ?? (config.granted ? 'yes' : 'no')) === 'yes';
  };
  device.forgotten = false;
  serial.getPorts = async () => (granted() ? [port] : []);
  serial.requestPort = async () => {
    if (config.noPort) throw new DOMException('No port selected by the user.', 'NotFoundError');
    granted(true);
    return port;
  };
  port.forget = async () => {
    granted(false);
    device.forgotten = true;
  };
  // The device unplugged, then plugged in again, as the browser tells of it.
  window.fakeSerial = {
    unplug: () => {
      port.controller.error(new DOMException('The device has been lost.', 'NetworkError'));
      port.readable = null;
      port.writable = null;
      port.dispatchEvent(new Event('disconnect'));
    },
    plug: () => serial.dispatchEvent(new Event('connect')),
  };
  Object.defineProperty(Navigator.prototype, 'serial', {configurable: true, get: () => serial});
}

module.exports = {installFakeSerial};
