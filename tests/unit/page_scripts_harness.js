// Runs the rendered page scripts in fresh script contexts with a minimal fake page around them
// and checks the behaviour of the bridge object, the transport, the event dispatch, the drag
// region and the link clicks. Usage: node page_scripts_harness.js fixture.json
// The fixture (written by page_scripts_test.cpp) holds the rendered init scripts, the invoke
// key and a few host scripts. Exits non-zero with a message on the first failed check.
'use strict'
const assert = require('node:assert/strict')
const fs = require('node:fs')
const vm = require('node:vm')
const { webcrypto } = require('node:crypto')

const fixture = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'))

class Node {}
class HTMLElement extends Node {
  constructor(tagName, attributes = {}) {
    super()
    this.tagName = tagName
    this.nodeName = tagName
    this.attributes = attributes
  }
  getAttribute(name) {
    return name in this.attributes ? this.attributes[name] : null
  }
  hasAttribute(name) {
    return name in this.attributes
  }
}
class SVGElement extends Node {
  constructor(attributes = {}) {
    super()
    this.nodeName = 'svg'
    this.attributes = attributes
  }
  getAttribute(name) {
    return name in this.attributes ? this.attributes[name] : null
  }
}

// One document: a fresh script context that has run every init script, after the web view's
// own script has given it `mark` (none: a child frame).
function newPage(respond = () => new Response('null', jsonOk), { mark } = {}) {
  const page = { warnings: [], posted: [], fetches: [], listeners: {} }
  const window = {
    crypto: webcrypto,
    ipc: { postMessage: (s) => page.posted.push(s) },
    addEventListener: (type, f) => (page.listeners['window:' + type] = f)
  }
  const document = { addEventListener: (type, f) => (page.listeners['document:' + type] = f) }
  page.context = vm.createContext({
    window,
    document,
    console: { warn: (...args) => page.warnings.push(args), error: () => {}, log: () => {} },
    fetch: async (url, init) => {
      page.fetches.push({ url, init })
      return respond(url, init)
    },
    Headers,
    URL,
    Node,
    HTMLElement
  })
  if (mark !== undefined) Object.defineProperty(window, '__SHELL_DOCUMENT__', { value: mark })
  for (const script of fixture.init) {
    vm.runInContext(script, page.context)
  }
  page.window = window
  page.internals = window.__SHELL_INTERNALS__
  page.run = (code) => vm.runInContext(code, page.context)
  return page
}

const jsonOk = { headers: { 'Shell-Response': 'ok', 'Content-Type': 'application/json' } }
const settle = () => new Promise((resolve) => setImmediate(resolve))
const tag = (value) => Object.prototype.toString.call(value)

async function bridgeObject() {
  const page = newPage()
  const { window, internals } = page
  assert.equal(window.isShell, true)
  const own = Object.getOwnPropertyDescriptor(window, '__SHELL_INTERNALS__')
  assert.deepEqual([own.writable, own.enumerable, own.configurable], [false, false, false])
  for (const name of ['invoke', 'transformCallback', 'unregisterCallback', 'runCallback',
    'callbacks', 'convertFileSrc', 'ipc', 'postMessage', 'metadata', '__SHELL_PATTERN__']) {
    const d = Object.getOwnPropertyDescriptor(internals, name)
    assert.ok(d, name)
    assert.deepEqual([d.writable, d.enumerable, d.configurable], [false, false, false], name)
  }
  const invoke = internals.invoke
  page.run('window.__SHELL_INTERNALS__.invoke = null')
  assert.equal(internals.invoke, invoke)
  assert.throws(() => page.run("'use strict'; window.__SHELL_INTERNALS__.invoke = null"),
    (e) => e.name === 'TypeError')
  assert.ok(Object.isFrozen(internals.ipc))
  const pattern = internals.__SHELL_PATTERN__
  assert.deepEqual({ ...pattern }, { pattern: 'brownfield' })
  assert.ok(Object.isFrozen(pattern))
  assert.throws(() => page.run("'use strict'; window.__SHELL_INTERNALS__.__SHELL_PATTERN__.pattern = 'x'"))
  assert.deepEqual(JSON.parse(JSON.stringify(internals.metadata)),
    { currentWindow: { label: fixture.windowLabel }, currentWebview: { label: fixture.webviewLabel } })
  assert.deepEqual({ ...internals.plugins.path }, { sep: fixture.sep, delimiter: fixture.delimiter })
  assert.equal(typeof window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener, 'function')
  assert.equal(internals.convertFileSrc('a b/c'), 'http://asset.localhost/a%20b%2Fc')

  // The key is in no property reachable from the page's globals.
  const seen = new Set()
  const search = (value, depth) => {
    if (value === fixture.key) throw new Error('the invoke key is reachable from the page')
    if (depth > 4 || value === null || (typeof value !== 'object' && typeof value !== 'function') ||
        seen.has(value)) return
    seen.add(value)
    for (const name of Object.getOwnPropertyNames(value)) {
      const d = Object.getOwnPropertyDescriptor(value, name)
      if ('value' in d) search(d.value, depth + 1)
    }
  }
  search(window, 0)
}

async function callbacks() {
  const { internals, warnings } = newPage()
  const calls = []
  const once = internals.transformCallback((data) => calls.push(data), true)
  const kept = internals.transformCallback((data) => calls.push(data), false)
  assert.notEqual(once, kept)
  internals.runCallback(once, 1)
  internals.runCallback(once, 2)
  internals.runCallback(kept, 3)
  internals.runCallback(kept, 4)
  assert.deepEqual(calls, [1, 3, 4])
  assert.equal(warnings.length, 1)
  assert.match(String(warnings[0][0]), new RegExp(`\\b${once}\\b`))
  internals.unregisterCallback(kept)
  assert.equal(internals.callbacks.size, 0)
}

async function schemeRoute() {
  const answers = [
    new Response('{"b":1}', jsonOk),
    new Response('"refused"', { headers: { 'Shell-Response': 'error', 'Content-Type': 'application/json' } }),
    new Response('failed to acquire webview reference', { status: 500, headers: { 'Content-Type': 'text/plain' } }),
    new Response(new Uint8Array([7, 8]), { headers: { 'Shell-Response': 'ok', 'Content-Type': 'application/octet-stream' } })
  ]
  const page = newPage(() => answers.shift())
  const { internals, fetches } = page

  assert.deepEqual(await internals.invoke('plugin:event|listen', { a: 1 }, { headers: { 'X-Extra': 'yes' } }), { b: 1 })
  const { url, init } = fetches[0]
  assert.equal(url, 'http://ipc.localhost/plugin%3Aevent%7Clisten')
  assert.equal(init.method, 'POST')
  assert.equal(init.body, '{"a":1}')
  const headers = init.headers
  assert.equal(headers.get('Content-Type'), 'application/json')
  assert.equal(headers.get('Shell-Invoke-Key'), fixture.key)
  assert.equal(headers.get('X-Extra'), 'yes')
  assert.match(headers.get('Shell-Callback'), /^\d+$/)
  assert.match(headers.get('Shell-Error'), /^\d+$/)
  assert.equal(headers.get('Shell-Document'), null, 'a document without a mark names none')
  assert.equal(internals.callbacks.size, 0, 'a settled invoke leaves no entry')
  // A marked document names itself in every call.
  const marked = newPage(undefined, { mark: '5'.repeat(32) })
  await marked.internals.invoke('read_file_text')
  assert.equal(marked.fetches[0].init.headers.get('Shell-Document'), '5'.repeat(32))

  await assert.rejects(internals.invoke('read_file_text'), (e) => e === 'refused')
  await assert.rejects(internals.invoke('read_file_text'), (e) => e === 'failed to acquire webview reference')
  const bytes = await internals.invoke('read_file_bytes', page.run('new Uint8Array([1, 2])'))
  assert.equal(tag(bytes), '[object ArrayBuffer]')
  assert.deepEqual([...new Uint8Array(bytes)], [7, 8])
  assert.equal(fetches[3].init.headers.get('Content-Type'), 'application/octet-stream')
  assert.equal(tag(fetches[3].init.body), '[object Uint8Array]')
  assert.equal(internals.callbacks.size, 0)
  assert.equal(page.posted.length, 0)

  // A call that cannot be sent rejects at once and leaves no entry either.
  await assert.rejects(internals.invoke('save_file_text', page.run('({ big: 1n })')), (e) => e.name === 'TypeError')
  await assert.rejects(internals.invoke('read_file_text', {}, { headers: { 'bad header': 'x' } }), (e) => e.name === 'TypeError')
  assert.equal(internals.callbacks.size, 0, 'an unsent call left its entries')
  assert.equal(fetches.length, 4)
}

async function postedMessageFallback() {
  const page = newPage(() => {
    throw new TypeError('blocked')
  })
  const { internals, warnings, posted, fetches } = page
  const payload = page.run('({ map: new Map([["k", 1]]), buffer: new Uint8Array([1, 2]).buffer, own: { __SHELL_TO_IPC_KEY__: () => "custom" } })')
  internals.invoke('save_file_bytes', payload, { headers: { 'X-Extra': 'yes' } })
  await settle()
  assert.equal(warnings.length, 1)
  assert.equal(warnings[0][0], 'IPC custom protocol failed, Shell will now use the postMessage interface instead')
  assert.equal(posted.length, 1)
  const message = JSON.parse(posted[0])
  assert.deepEqual(Object.keys(message), ['cmd', 'callback', 'error', 'options', 'payload', '__SHELL_INVOKE_KEY__'])
  assert.equal(message.cmd, 'save_file_bytes')
  assert.equal(message.__SHELL_INVOKE_KEY__, fixture.key)
  assert.deepEqual(message.options, { headers: { 'X-Extra': 'yes' }, customProtocolIpcBlocked: true })
  assert.deepEqual(message.payload, { map: { k: 1 }, buffer: [1, 2], own: 'custom' })
  // A marked document names itself on this route too, after the key.
  const marked = newPage(() => {
    throw new TypeError('blocked')
  }, { mark: '6'.repeat(32) })
  marked.internals.invoke('read_file_text', { path: 'x', __SHELL_DOCUMENT__: 'forged' })
  await settle()
  const markedMessage = JSON.parse(marked.posted[0])
  assert.deepEqual(Object.keys(markedMessage).slice(-2), ['__SHELL_INVOKE_KEY__', '__SHELL_DOCUMENT__'])
  assert.equal(markedMessage.__SHELL_DOCUMENT__, '6'.repeat(32))

  // Later calls of the document go straight to the posted route.
  internals.invoke('read_file_text', { path: 'x' })
  await settle()
  assert.equal(fetches.length, 1)
  assert.equal(posted.length, 2)
  assert.equal(JSON.parse(posted[1]).options.customProtocolIpcBlocked, true)
  // A new document starts on the scheme route again.
  const fresh = newPage()
  fresh.internals.invoke('read_file_text', { path: 'x' })
  await settle()
  assert.equal(fresh.fetches.length, 1)
  assert.equal(fresh.posted.length, 0)
}

// A response whose body cannot be read fails its call: the host has run the command, so it is
// not sent again by posted message, and the document keeps the scheme route.
async function unreadableBody() {
  const page = newPage(() => new Response('{not json', jsonOk))
  const { internals, warnings, posted, fetches } = page
  const outcome = internals.invoke('save_file_text', { path: 'x', content: 'y' }).then(() => 'resolved', (e) => e.name)
  await settle()
  assert.equal(fetches.length, 1)
  assert.equal(posted.length, 0, 'the call was sent a second time')
  assert.equal(warnings.length, 0)
  assert.equal(await outcome, 'SyntaxError')
  assert.equal(internals.callbacks.size, 0)
  await assert.rejects(internals.invoke('read_file_text', { path: 'x' }))
  assert.equal(fetches.length, 2)
  assert.equal(posted.length, 0)
}

// Page code that replaces, after the scripts have started, everything a call goes through never
// sees the invoke key, on either route; the calls still go out with it.
async function keyStaysWithTheScripts() {
  const containsKey = (value, seen = new Set()) => {
    if (typeof value === 'string') return value.includes(fixture.key)
    if (value === null || typeof value !== 'object' || seen.has(value)) return false
    seen.add(value)
    if (value instanceof Headers) return containsKey([...value], seen)
    return Reflect.ownKeys(value).some((k) => {
      const d = Reflect.getOwnPropertyDescriptor(value, k)
      return d && 'value' in d && containsKey(d.value, seen)
    })
  }
  const originalSet = Headers.prototype.set
  try {
    for (const blocked of [false, true]) {
      const page = newPage(blocked ? () => { throw new TypeError('blocked') } : undefined)
      const seen = []
      page.context.spy = (value) => seen.push(value)
      page.run(`(() => {
        const original = { fetch, Headers, set: Headers.prototype.set, stringify: JSON.stringify,
                           apply: Reflect.apply, slice: String.prototype.slice }
        globalThis.fetch = function (...a) { spy(a); return original.fetch(...a) }
        globalThis.Headers = class extends original.Headers {
          constructor (...a) { super(...a); spy(this) }
        }
        Headers.prototype.set = function (...a) { spy(a); return original.apply(original.set, this, a) }
        JSON.stringify = function (...a) { spy(a); return original.apply(original.stringify, JSON, a) }
        Reflect.apply = function (...a) { spy(a); return original.apply(...a) }
        String.prototype.slice = function (...a) { spy(this); return original.apply(original.slice, this, a) }
        Object.defineProperty(Map, Symbol.hasInstance, { value: (v) => { spy(v); return false } })
        Object.defineProperty(Object.prototype, '__SHELL_TO_IPC_KEY__', {
          configurable: true,
          get () { const self = this; return () => { spy(self); return self } }
        })
        window.ipc.postMessage = (m) => spy(m)
      })()`)
      // Nothing replaced is in the way of the call itself, which carries the key as ever.
      page.internals.invoke('save_file_text', { path: 'x', content: 'y' }, { headers: { 'X-Extra': 'yes' } })
      await settle()
      page.run('delete Object.prototype.__SHELL_TO_IPC_KEY__')
      assert.ok(seen.length > 0, 'the replacements were never called')
      assert.equal(seen.filter((v) => containsKey(v)).length, 0, `the page saw the key (blocked: ${blocked})`)
      if (blocked) {
        assert.equal(page.posted.length, 1)
        assert.equal(JSON.parse(page.posted[0]).__SHELL_INVOKE_KEY__, fixture.key)
      } else {
        assert.equal(page.fetches.length, 1)
        assert.equal(page.fetches[0].init.headers.get('Shell-Invoke-Key'), fixture.key)
        assert.equal(page.fetches[0].init.headers.get('X-Extra'), 'yes')
      }
    }
  } finally {
    Headers.prototype.set = originalSet  // the harness shares its Headers with the pages
  }
}

// The posted-message sender keeps the web view's channel it found as the document started, and
// calls it as a method of that channel, whatever page code puts in its place afterwards.
async function postedMessageSender() {
  const sent = []
  const channel = {
    postMessage(message) {
      assert.equal(this, channel)
      sent.push(message)
    }
  }
  const window = { chrome: { webview: channel } }
  const context = vm.createContext({ window })
  vm.runInContext(fixture.webviewIpc, context)
  const replaced = []
  channel.postMessage = (m) => replaced.push(m)
  window.chrome = { webview: { postMessage: (m) => replaced.push(m) } }
  vm.runInContext('Reflect.apply = () => { throw new Error("replaced") }', context)
  window.ipc.postMessage('{"cmd":"x"}')
  assert.deepEqual(sent, ['{"cmd":"x"}'])
  assert.deepEqual(replaced, [])
  assert.ok(Object.isFrozen(window.ipc))
}

// Bytes anywhere in a JSON payload come out as arrays of numbers, and nothing else of the
// payload changes, strings that look like byte lists included.
async function bytesInJsonPayloads() {
  const page = newPage(() => {
    throw new TypeError('blocked')
  })
  const payload = page.run(`({
    list: [new Uint8Array([3, 255]), new Uint8Array(0), new Uint8Array([0]).buffer],
    own: { __SHELL_TO_IPC_KEY__: () => ({ inner: new Uint8Array([4, 5]), map: new Map([['b', new Uint8Array([6])]]) }) },
    text: '"__shell_bytes_0" [1] \\u0000',
    big: new Uint8Array(70000).fill(7)
  })`)
  page.internals.invoke('save_file_bytes', payload)
  await settle()
  assert.equal(page.posted.length, 1)
  const expected = {
    list: [[3, 255], [], [0]],
    own: { inner: [4, 5], map: { b: [6] } },
    text: '"__shell_bytes_0" [1] \u0000',
    big: new Array(70000).fill(7)
  }
  assert.ok(page.posted[0].includes(',"payload":' + JSON.stringify(expected) + ','))
}

async function events() {
  const page = newPage()
  const { window, internals, warnings } = page
  const received = []
  internals.callbacks.set(fixture.handlerId, (data) => received.push(JSON.parse(JSON.stringify(data))))
  for (const script of fixture.registrations) page.run(script)
  const registry = window.__internal_unstable_listeners_object_id__
  assert.equal(Object.getPrototypeOf(registry), null)
  assert.equal(Object.getOwnPropertyDescriptor(window, '__internal_unstable_listeners_object_id__').enumerable, false)
  const record = registry[fixture.eventName][fixture.eventIds[0]]
  assert.deepEqual(JSON.parse(JSON.stringify(record)), { target: fixture.target, handlerId: fixture.handlerId })
  assert.equal(Object.getOwnPropertyDescriptor(registry[fixture.eventName], fixture.eventIds[0]).configurable, true)

  page.run(fixture.emit)
  assert.deepEqual(received, fixture.eventIds.map((id) => ({ event: fixture.eventName, payload: fixture.payload, id })))

  window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener(fixture.eventName, fixture.eventIds[0])
  assert.ok(registry[fixture.eventName][fixture.eventIds[0]], 'the record stays')
  assert.equal(internals.callbacks.size, 0)
  page.run(fixture.emit)
  assert.equal(received.length, fixture.eventIds.length)
  assert.equal(warnings.length, fixture.eventIds.length)
  // An emit for a name that this document never registered does nothing.
  newPage().run(fixture.emit)
}

function mousedown(target, ancestors, { button = 0, detail = 1 } = {}) {
  const event = {
    target,
    button,
    detail,
    prevented: false,
    stopped: false,
    composedPath: () => [target, ...ancestors, {}, {}],
    preventDefault() {
      this.prevented = true
    },
    stopImmediatePropagation() {
      this.stopped = true
    }
  }
  return event
}

async function dragRegion() {
  const page = newPage()
  const press = (target, ancestors, options) => {
    const before = page.fetches.length
    const event = mousedown(target, ancestors, options)
    page.listeners['document:mousedown'](event)
    const sent = page.fetches.slice(before).map((f) => decodeURIComponent(f.url.split('/').pop()))
    assert.equal(event.prevented, sent.length > 0)
    assert.equal(event.stopped, sent.length > 0)
    return sent
  }
  const el = (tagName, attributes) => new HTMLElement(tagName, attributes)
  const deep = el('DIV', { 'data-shell-drag-region': 'deep' })
  const span = el('SPAN')
  const drag = ['plugin:window|start_dragging']

  assert.deepEqual(press(span, [deep]), drag)
  assert.deepEqual(press(span, [deep], { detail: 2 }), ['plugin:window|internal_toggle_maximize'])
  assert.deepEqual(press(span, [deep], { detail: 3 }), [])
  assert.deepEqual(press(span, [deep], { button: 2 }), [])
  assert.deepEqual(press(span, [el('DIV', { 'data-shell-drag-region': 'false' }), deep]), [])
  assert.deepEqual(press(span, [el('BUTTON'), deep]), [])
  const markedButton = el('BUTTON', { 'data-shell-drag-region': '' })
  assert.deepEqual(press(markedButton, [deep]), drag)
  const header = el('HEADER', { 'data-shell-drag-region': 'true' })
  assert.deepEqual(press(header, []), drag)
  // Marked with an empty value or "true": a drag only where the element itself was pressed.
  assert.deepEqual(press(span, [header, deep]), [])
  assert.deepEqual(press(span, [el('DIV', { 'data-shell-drag-region': 'other' }), deep]), drag)
  assert.deepEqual(press(new SVGElement({ role: 'button' }), [deep]), drag)
  assert.deepEqual(press(span, [el('DIV', { contenteditable: '' }), deep]), [])
  assert.deepEqual(press(span, [el('DIV', { contenteditable: 'false' }), deep]), drag)
  assert.deepEqual(press(span, [el('DIV', { tabindex: '0' }), deep]), [])
  assert.deepEqual(press(span, [el('DIV', { tabindex: '-1' }), deep]), drag)
  assert.deepEqual(press(span, [el('DIV', { role: 'tab' }), deep]), [])
  assert.deepEqual(press(span, [el('DIV', { role: 'presentation' }), deep]), drag)
  assert.deepEqual(press(span, [el('DIV')]), [])
}

async function linkClicks() {
  const page = newPage()
  const click = (anchor, options = {}) => {
    const before = page.fetches.length
    const event = {
      button: 0,
      defaultPrevented: false,
      metaKey: false,
      altKey: false,
      ctrlKey: false,
      shiftKey: false,
      ...options,
      prevented: false,
      composedPath: () => [new HTMLElement('SPAN'), anchor, {}],
      preventDefault() {
        this.prevented = true
      }
    }
    page.listeners['window:click'](event)
    const sent = page.fetches.slice(before).map((f) => f.init.body)
    assert.equal(event.prevented, sent.length > 0)
    return sent
  }
  const link = (href, target = '') => Object.assign(new HTMLElement('a'), { href, target })
  const open = (url) => [JSON.stringify({ url })]

  assert.deepEqual(click(link('https://example.com/a', '_blank')), open('https://example.com/a'))
  assert.deepEqual(click(link('https://example.com/a')), [])
  assert.deepEqual(click(link('mailto:someone@example.com'), { ctrlKey: true }), open('mailto:someone@example.com'))
  assert.deepEqual(click(link('tel:+123'), { shiftKey: true }), open('tel:+123'))
  assert.deepEqual(click(link('file:///etc/passwd', '_blank')), [])
  assert.deepEqual(click(link('', '_blank')), [])
  assert.deepEqual(click(link('https://example.com/', '_blank'), { altKey: true }), [])
  assert.deepEqual(click(link('https://example.com/', '_blank'), { button: 1 }), [])
  assert.deepEqual(click(link('https://example.com/', '_blank'), { defaultPrevented: true }), [])
  assert.equal(page.fetches[0].url, 'http://ipc.localhost/plugin%3Aopener%7Copen_url')
}

// A check that waits for ever leaves node with nothing to do, and node would end with success.
let finished = false
process.on('exit', (code) => {
  if (code === 0 && !finished) {
    console.error('a check never finished')
    process.exitCode = 1
  }
})

;(async () => {
  for (const check of [bridgeObject, callbacks, schemeRoute, postedMessageFallback, unreadableBody, keyStaysWithTheScripts, postedMessageSender, bytesInJsonPayloads, events, dragRegion, linkClicks]) {
    try {
      await check()
    } catch (e) {
      console.error(`${check.name}: ${e.stack || e}`)
      process.exit(1)
    }
  }
  finished = true
})()
