// Calls every command group of the host through the page bridge and shows the answers. Each
// result is also logged as "demo: <call>: ok|error <answer>"; "report: done" ends a report run.
'use strict';

const rows = document.getElementById('rows');
const bridge = window.__SHELL_INTERNALS__;

function show(value) {
  if (value instanceof ArrayBuffer) {
    const bytes = Array.from(new Uint8Array(value));
    return `ArrayBuffer(${bytes.length}) [${bytes.slice(0, 16).join(', ')}]`;
  }
  if (typeof value === 'string') return JSON.stringify(value);
  return JSON.stringify(value);
}

function row(name, status, answer) {
  const tr = document.createElement('tr');
  tr.className = status;
  for (const [cls, text] of [['call', name], ['status', status], ['result', answer]]) {
    const td = document.createElement('td');
    td.className = cls;
    td.textContent = text;
    tr.appendChild(td);
  }
  rows.appendChild(tr);
  console.log(`demo: ${name}: ${status} ${answer}`);
}

async function step(name, call) {
  try {
    const value = await call();
    row(name, 'ok', show(value));
    return value;
  } catch (e) {
    row(name, 'error', typeof e === 'string' ? e : show(e));
    return undefined;
  }
}

const invoke = (cmd, args = {}) => bridge.invoke(cmd, args);

async function main() {
  if (!bridge) {
    row('page bridge', 'error', 'no __SHELL_INTERNALS__: this page is not in the host');
    console.log('report: done');
    return;
  }
  row('page bridge', 'ok', `window ${bridge.metadata.currentWindow.label}, web view ${bridge.metadata.currentWebview.label}`);

  // app
  await step('plugin:app|name', () => invoke('plugin:app|name'));
  await step('plugin:app|version', () => invoke('plugin:app|version'));

  // path
  const sep = (bridge.plugins && bridge.plugins.path && bridge.plugins.path.sep) || '/';
  let folder = await step('plugin:path|resolve_directory $TEMP',
                          () => invoke('plugin:path|resolve_directory', {directory: 12}));
  if (typeof folder !== 'string') folder = sep === '\\' ? 'C:\\Windows\\Temp' : '/tmp';
  let file = await step('plugin:path|join', () =>
    invoke('plugin:path|join', {paths: [folder, 'lumerik-demo', 'hello.txt']}));
  if (typeof file !== 'string') file = [folder, 'lumerik-demo', 'hello.txt'].join(sep);

  // files
  const text = `Hello from the demo page, ${new Date().toISOString()}`;
  await step('save_file_text', () => invoke('save_file_text', {path: file, content: text}));
  const back = await step('read_file_text', () => invoke('read_file_text', {path: file}));
  row('text came back the same', back === text ? 'ok' : 'error', String(back === text));
  const bytesFile = file.replace(/\.txt$/, '.bin');
  const bytes = [0, 1, 2, 127, 128, 254, 255];
  await step('save_file_bytes', () => invoke('save_file_bytes', {path: bytesFile, data: bytes}));
  const readBytes = await step('read_file_bytes', () => invoke('read_file_bytes', {path: bytesFile}));
  const got = readBytes instanceof ArrayBuffer ? Array.from(new Uint8Array(readBytes))
                                               : Array.isArray(readBytes) ? readBytes : [];
  const same = got.length === bytes.length && got.every((b, i) => b === bytes[i]);
  row('bytes came back the same', same ? 'ok' : 'error', String(same));
  await step('get_desktop_path', () => invoke('get_desktop_path'));

  // window
  await step('plugin:window|title', () => invoke('plugin:window|title'));
  await step('plugin:window|inner_size', () => invoke('plugin:window|inner_size'));

  // events: a listener of this page, then an emit that reaches it
  const received = new Promise((resolve) => {
    const handler = bridge.transformCallback((event) => resolve(event));
    step('plugin:event|listen demo-event', () => invoke('plugin:event|listen', {
      event: 'demo-event', target: {kind: 'Any'}, handler,
    })).then((id) => {
      if (id === undefined) resolve(undefined);
      else step('plugin:event|emit demo-event',
                () => invoke('plugin:event|emit', {event: 'demo-event', payload: {hello: 'world'}}));
    });
  });
  const timeout = new Promise((resolve) => setTimeout(() => resolve('timeout'), 3000));
  const event = await Promise.race([received, timeout]);
  if (event === 'timeout') row('demo-event received', 'error', 'no event within 3 s');
  else if (event !== undefined) row('demo-event received', 'ok', show(event));

  // dropped files: the host reports them as the event shell://drag-drop
  const dropHandler = bridge.transformCallback((e) => {
    const payload = e.payload || {};
    if (payload.type === 'drop') {
      document.getElementById('drop').textContent = 'Dropped: ' + (payload.paths || []).join(', ');
      console.log(`demo: dropped ${show(payload.paths)}`);
    }
  });
  await step('plugin:event|listen shell://drag-drop', () => invoke('plugin:event|listen', {
    event: 'shell://drag-drop', target: {kind: 'Any'}, handler: dropHandler,
  }));

  console.log('report: done');
}

main();
