// The settings form: one labelled control per setting, in the groups and the
// order the library lists them, typed by the setting's kind and range. The
// form holds no rule of its own; what a value may be comes from the library's
// description of each setting, and every value is checked by the library.
// A control holds the value itself: a text's characters are its bytes in
// UTF-8, with no escapes, and a number its digits.

// Texts travel between the page and the library as binary strings: one
// character per byte, of the byte's value.
export function binaryToBytes(binary) { return Uint8Array.from(binary, (c) => c.charCodeAt(0)); }

const utf8 = new TextEncoder();
const strictUtf8 = new TextDecoder('utf-8', {fatal: true});

// What a text control shows for a text's bytes: the text they spell in
// UTF-8, or, for bytes that are not UTF-8, one character per byte.
function displayText(binary) {
  try {
    return {text: strictUtf8.decode(binaryToBytes(binary)), utf8: true};
  } catch {
    return {text: binary, utf8: false};
  }
}

function element(tag, attributes = {}, text = '') {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  if (text) node.textContent = text;
  return node;
}

export class SettingsForm {
  // settings: the library's description of every setting (the keys
  // document); baudRates: the rates offered for the baud-rate settings;
  // library: the module wrapper (for the scale beside fftscale); onInput:
  // called after every edit.
  // onUndo(key): the user asked for one field back as it was loaded.
  constructor(form, settings, baudRates, library, onInput, onUndo) {
    this.onUndo = onUndo;
    this.form = form;
    this.settings = settings;
    this.baudRates = baudRates;
    this.library = library;
    this.fields = new Map();
    this.showSecrets = false;
    this.build(onInput);
  }

  build(onInput) {
    const datalist = element('datalist', {id: 'baud-rates'});
    for (const rate of this.baudRates) datalist.append(element('option', {value: String(rate)}));
    this.form.append(datalist);

    let fieldset = null;
    for (const setting of this.settings) {
      if (!fieldset || fieldset.dataset.group !== setting.group) {
        fieldset = element('fieldset', {'data-group': setting.group});
        fieldset.append(element('legend', {}, setting.group));
        this.form.append(fieldset);
      }
      fieldset.append(this.buildField(setting, onInput));
    }
  }

  buildField(setting, onInput) {
    const id = `setting-${setting.key}`;
    const row = element('div', {class: 'field', 'data-key': setting.key});
    const label = element('label', {for: id
    });
    label.append(
        element('span', {class: 'key'}, setting.key), element('span', {class: 'description'}, setting.description));
    const input = element('input', {id, name: setting.key, autocomplete: 'off', spellcheck: 'false'});
    const note = element('span', {class: 'note', id: `${id}-note`});
    const error = element('span', {class: 'error', id: `${id}-error`, 'aria-live': 'polite'});
    // What an imported settings file got wrong here, kept apart from the
    // field's own error: it is about the file, until the next import.
    const fileError = element('span', {class: 'error', id: `${id}-file-error`, 'aria-live': 'polite'});
    input.setAttribute('aria-describedby', `${note.id} ${error.id} ${fileError.id}`);
    const control = element('div', {class: 'control'});
    control.append(input);

    if (setting.kind_name === 'text') {
      input.type = setting.secret ? 'password' : 'text';
      if (setting.secret) {
        const show = element(
            'button', {type: 'button', class: 'show-secret', 'aria-pressed': 'false', 'aria-controls': id}, 'Show');
        show.addEventListener('click', () => {
          this.showSecrets = !this.showSecrets;
          input.type = this.showSecrets ? 'text' : 'password';
          show.setAttribute('aria-pressed', String(this.showSecrets));
          show.textContent = this.showSecrets ? 'Hide' : 'Show';
          onInput();
        });
        control.append(show);
      }
    } else {
      // A text control: the library reads a number's digits, 0x and all,
      // and a number control would refuse hexadecimal before it sees it.
      input.type = 'text';
      input.inputMode = setting.lowest < 0 ? 'text' : 'numeric';
      input.classList.add('number');
      if (setting.kind_name === 'bits32') input.setAttribute('list', 'baud-rates');
    }
    const undo = element(
        'button', {type: 'button', class: 'undo', 'aria-label': `Undo the change of ${setting.key}`}, 'Undo');
    undo.addEventListener('click', () => this.onUndo(setting.key));
    control.append(undo, note);
    row.append(label, control, error, fileError);
    input.addEventListener('input', () => onInput());
    this.fields.set(setting.key, {setting, input, note, error, fileError, row, loaded: null});
    return row;
  }

  // Shows the values the library holds for a loaded line; they become what
  // changes are measured against.
  fill(values) {
    for (const field of this.fields.values()) {
      const value = values[field.setting.key];
      if (field.setting.kind_name === 'text') {
        const shown = displayText(value);
        field.loaded = {shown: shown.text, bytes: value, utf8: shown.utf8};
        field.input.value = shown.text;
      } else {
        field.loaded = {shown: String(value)};
        field.input.value = String(value);
      }
    }
  }

  // Puts `value`, as the library holds it, into `key`'s control: a text
  // the field was loaded with is its loaded bytes again.
  setValue(key, value) {
    const field = this.fields.get(key);
    field.input.value = field.setting.kind_name === 'text' ?
        (value === field.loaded.bytes ? field.loaded.shown : displayText(value).text) :
        String(value);
  }

  // The bytes a control stands for: a text untouched since loading keeps its
  // loaded bytes exactly; a typed text is its UTF-8, and a number its digits.
  valueBytes(field) {
    if (field.setting.kind_name === 'text' && field.input.value === field.loaded.shown) {
      return binaryToBytes(field.loaded.bytes);
    }
    return utf8.encode(field.input.value);
  }

  // The fields the user has changed since loading, as text.
  edited() { return [...this.fields.values()].filter((field) => field.input.value !== field.loaded.shown); }

  // The note behind each control, with what show says of the record's
  // value where the digits alone do not say it: `shown` is the module's
  // {KEY: {text, note}}, show's words for the record as it is now.
  updateNotes(shown) {
    for (const field of this.fields.values()) {
      const {setting, input, note} = field;
      const {text: showText, note: showNote} = shown[setting.key];
      if (setting.kind_name === 'text') {
        // The bytes the library is handed: loaded ones as they were, typed
        // ones as their UTF-8.
        const untouched = field.loaded !== null && input.value === field.loaded.shown;
        const used = untouched ? field.loaded.bytes.length : utf8.encode(input.value).length;
        const kept = [];
        let text = `${used} of ${setting.longest_bytes} bytes`;
        if (untouched && used > setting.longest_bytes) {
          text = `all ${used} bytes of the field, with no terminator`;
          kept.push(`a typed text takes at most ${setting.longest_bytes} bytes`);
        }
        if (untouched && !field.loaded.utf8) kept.push('not UTF-8');
        if (kept.length) text += ` (${kept.join('; ')}: kept byte for byte unless you change it)`;
        note.textContent = text;
      } else if (setting.kind_name === 'thousandths') {
        const scale = /^-?\d+$/.test(input.value) ? `: scale ${this.library.scale(Number(input.value))}` : '';
        note.textContent = `thousandths${scale}${showNote ? ` ${showNote}` : ''}`;
      } else {
        // A 16-bit pattern is also the signed number it may stand for, and
        // a number typed in hexadecimal is shown in decimal.
        const right = !field.error.textContent;
        note.textContent = `${setting.lowest}..${setting.highest}` +
            (right && showText !== input.value.trim() ? `; shown as ${showText}` : '');
      }
    }
  }

  showError(field, message) {
    field.error.textContent = message;
    if (message)
      field.input.setAttribute('aria-invalid', 'true');
    else
      field.input.removeAttribute('aria-invalid');
    field.row.classList.toggle('invalid', Boolean(message));
  }

  // Shows each problem of an imported file beside the key it names; false
  // for a problem no field stands for (the file itself, its record bytes).
  showFileProblem(key, message) {
    const field = this.fields.get(key);
    if (!field) return false;
    field.fileError.textContent = field.fileError.textContent ? `${field.fileError.textContent}; ${message}` : message;
    field.row.classList.add('invalid');
    return true;
  }

  clearFileProblems() {
    for (const field of this.fields.values()) {
      field.fileError.textContent = '';
      field.row.classList.toggle('invalid', Boolean(field.error.textContent));
    }
  }

  markChanged(keys) {
    const changed = new Set(keys);
    for (const [key, field] of this.fields) field.row.classList.toggle('changed', changed.has(key));
  }
}
