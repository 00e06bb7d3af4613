// Runs the document mark script in fresh script contexts, as top-level documents and as a frame,
// then scripts wrapped for one document in each of them. Usage:
// node document_mark_harness.js fixture.json
// The fixture (written by page_scripts_test.cpp) holds the mark script and the wrapped
// scripts. Prints what each document posted and which wrapped scripts ran in it, as JSON;
// exits non-zero with a message on the first failed check.
'use strict'
const assert = require('node:assert/strict')
const fs = require('node:fs')
const vm = require('node:vm')
const { webcrypto } = require('node:crypto')

const fixture = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'))

// A document whose random source gives `fill` for every byte (none: the real one).
function newDocument({ frame = false, fill = null, marked = true } = {}) {
  const document = { posted: [], ran: [] }
  const crypto = fill === null ? webcrypto : { getRandomValues: (array) => array.fill(fill) }
  const listeners = []
  const window = {
    chrome: { webview: { postMessage: (m) => document.posted.push(m) } },
    crypto,
    addEventListener: (type, listener, capture) => listeners.push({ type, listener, capture })
  }
  window.top = frame ? {} : window
  // The browser shows the document again: anew, or back from the back/forward cache.
  document.show = (persisted) => {
    for (const { type, listener } of listeners) if (type === 'pageshow') listener({ persisted })
  }
  document.listeners = listeners
  document.window = window
  document.context = vm.createContext({ window, crypto, ran: document.ran })
  if (marked) vm.runInContext(fixture.markScript, document.context)
  return document
}

const documents = {
  first: newDocument({ fill: 0x11 }),
  second: newDocument({ fill: 0x22 }),
  real: newDocument(),
  frame: newDocument({ frame: true, fill: 0x11 }),
  unmarked: newDocument({ marked: false })
}

// Page code that runs after the mark script cannot change the mark.
const { window } = documents.first
const mark = window.__SHELL_DOCUMENT__
assert.equal(mark, '11'.repeat(16))
assert.throws(() => (window.__SHELL_DOCUMENT__ = 'changed'), TypeError)
assert.throws(() => Object.defineProperty(window, '__SHELL_DOCUMENT__', { value: 'changed' }))
assert.throws(() => delete window.__SHELL_DOCUMENT__, TypeError)
assert.equal(window.__SHELL_DOCUMENT__, mark)
assert.equal(Object.keys(window).includes('__SHELL_DOCUMENT__'), false)
// A frame carries no mark.
assert.equal('__SHELL_DOCUMENT__' in documents.frame.window, false)

for (const document of Object.values(documents))
  for (const [name, script] of Object.entries(fixture.wrapped))
    vm.runInContext(script, document.context)

// Shown again: only a document back from the back/forward cache announces itself once more,
// through the channel as it was when the document started, with a listener that the page's
// own cannot come before.
documents.first.window.chrome.webview.postMessage = () => assert.fail('page code was called')
documents.first.show(false)
documents.first.show(true)
documents.frame.show(true)
assert.equal(documents.first.listeners.every(({ capture }) => capture === true), true)

const seen = {}
for (const [name, document] of Object.entries(documents))
  seen[name] = { posted: document.posted, ran: document.ran, mark: document.window.__SHELL_DOCUMENT__ }
console.log(JSON.stringify(seen))
