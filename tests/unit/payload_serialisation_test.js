// Holds the page's payload serialisation function to the one it replaced: for a table of
// payloads and for random ones drawn from a fixed seed, both must give the same content type
// and the same JSON text, or throw the same error. A third function, the plain replacer that
// both stand for, is held to the same answers. Every payload is made afresh for each function,
// so getters, toJSON and proxies count their calls per run.
// Usage: node payload_serialisation_test.js current.js reference.js
'use strict'
const assert = require('node:assert/strict')
const fs = require('node:fs')
const vm = require('node:vm')
const { webcrypto } = require('node:crypto')

// The page script reads its random marker from window.crypto.
globalThis.window = { crypto: webcrypto }

const load = (file) =>
  vm.runInThisContext(
    '(function () {\n' + fs.readFileSync(file, 'utf8') + '\nreturn processIpcMessage\n})()',
    { filename: file }
  )

// What both scripts do, written the simplest way: the replacer sees every value.
function plainReplacer(message) {
  if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || Array.isArray(message)) {
    return { contentType: 'application/octet-stream', data: message }
  }
  const data = JSON.stringify(message, (_key, value) => {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries())
    }
    if (value instanceof Uint8Array) {
      return Array.from(value)
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value))
    }
    if (typeof value === 'object' && value !== null && '__SHELL_TO_IPC_KEY__' in value) {
      return value['__SHELL_TO_IPC_KEY__']()
    }
    return value
  })
  return { contentType: 'application/json', data }
}

const functions = {
  current: load(process.argv[2]),
  reference: load(process.argv[3]),
  plain: plainReplacer
}

function outcome(serialise, make) {
  const payload = make()
  try {
    const { contentType, data } = serialise(payload)
    // An octet-stream body is the payload itself; what fetch sends of it is its bytes or text.
    if (contentType !== 'application/json') {
      assert.equal(data, payload)
      return { contentType }
    }
    return { contentType, data }
  } catch (e) {
    return { error: e.constructor.name, message: e.message }
  }
}

// Compares every function's outcome for a payload made by `make`; returns the current one's.
function sameEverywhere(name, make) {
  const expected = outcome(functions.reference, make)
  for (const which of ['current', 'plain']) {
    assert.deepEqual(outcome(functions[which], make), expected, `${name}: ${which} differs`)
  }
  return expected
}

// Lists long enough to leave the replacer whole, and short ones that stay in it.
const LONG = 300
const bytes = (n, seed = 7) => Array.from({ length: n }, (_, i) => (i * 31 + seed) & 255)
const withAt = (list, at, value) => {
  const copy = list.slice()
  copy[at] = value
  return copy
}
const hooked = (value) => ({ __SHELL_TO_IPC_KEY__: () => value })
const escaped = ['"q"', '\\', '\n\t\u0000\u001f', '\ud800', 'gr\u00fc\u00dfe \u20ac', '\ud834\udd1e',
  '</script>']
class Bytes extends Array {}
class Record {
  constructor() {
    this.own = 1
  }
  get computed() {
    return 2
  }
}
Record.prototype.inherited = 3
class Hooked {
  __SHELL_TO_IPC_KEY__() {
    return { from: 'prototype', list: bytes(LONG) }
  }
}

// Each row: a name, a function that makes the payload, and what the current function must
// give where the row pins it down (the text, an error, or a part of the text).
const table = [
  ['long byte list', () => ({ path: 'a.bin', data: bytes(LONG) })],
  ['short byte list', () => ({ data: bytes(3) })],
  ['empty list', () => ({ data: [] })],
  ['numbers JSON writes its own way', () => ({
    data: [-0, NaN, Infinity, -Infinity, 1e21, 5e-324, -1.5, 0.1 + 0.2, 2 ** 53 + 2, -(2 ** 31)]
      .concat(bytes(LONG))
  }), { includes: '[0,null,null,null,1e+21,5e-324,' }],
  ['strings JSON escapes', () => ({
    data: Array.from({ length: LONG }, (_, i) => escaped[i % escaped.length])
  }), { includes: '"\\"q\\"","\\\\","\\n\\t\\u0000\\u001f","\\ud800",' }],
  ['numbers and strings mixed', () => ({ data: bytes(LONG).map((n, i) => (i % 3 ? n : String(n))) })],
  ['marker-like strings', () => ({
    text: '"__shell_bytes_0" [1]',
    data: Array.from({ length: LONG }, (_, i) => '__shell_bytes_' + i),
    bytes: new Uint8Array([1, 2])
  })],
  ...[0, 150, LONG - 1].flatMap((at) => [
    ['null at ' + at, () => ({ data: withAt(bytes(LONG), at, null) })],
    ['undefined at ' + at, () => ({ data: withAt(bytes(LONG), at, undefined) })],
    ['true at ' + at, () => ({ data: withAt(bytes(LONG), at, true) })],
    ['symbol at ' + at, () => ({ data: withAt(bytes(LONG), at, Symbol('s')) })],
    ['function at ' + at, () => ({ data: withAt(bytes(LONG), at, () => 1) })],
    ['boxed number at ' + at, () => ({ data: withAt(bytes(LONG), at, Object(5)) })],
    ['map at ' + at, () => ({ data: withAt(bytes(LONG), at, new Map([['k', bytes(LONG)]])) })],
    ['bytes at ' + at, () => ({ data: withAt(bytes(LONG), at, Uint8Array.from(bytes(LONG))) })],
    ['buffer at ' + at, () => ({ data: withAt(bytes(LONG), at, Uint8Array.of(9, 8).buffer) })],
    ['hook at ' + at, () => ({ data: withAt(bytes(LONG), at, hooked(bytes(LONG))) })],
    ['hole at ' + at, () => {
      const list = bytes(LONG)
      delete list[at]
      return { data: list }
    }],
    ['big integer at ' + at, () => ({ data: withAt(bytes(LONG), at, 10n) }), { error: 'TypeError' }]
  ]),
  ['sparse list', () => ({ data: new Array(LONG), grown: Object.assign(bytes(3), { length: LONG }) })],
  ['nested maps', () => ({
    data: new Map([
      ['list', bytes(LONG)],
      ['inner', new Map([[1, bytes(LONG)], [2, new Map([['deep', new Uint8Array([5])]])]])],
      ['entries', [new Map([['a', 1]]), bytes(LONG)]]
    ])
  }), { includes: '"inner":{"1":[' }],
  ['typed arrays in arrays', () => ({
    data: [
      Uint8Array.from(bytes(LONG)),
      [Uint8Array.of(1), new Uint8Array(0)],
      Int16Array.of(1, -1),
      Float32Array.of(0.5),
      new DataView(new ArrayBuffer(2)),
      Uint8Array.of(3, 4).subarray(1)
    ]
  })],
  ['hook on nested objects', () => ({
    outer: hooked({ inner: hooked(bytes(LONG)), list: [hooked(7), hooked(undefined)] }),
    fromPrototype: new Hooked(),
    inherited: Object.create({ __SHELL_TO_IPC_KEY__: () => 'from the chain' })
  }), { includes: '"fromPrototype":{"from":"prototype"' }],
  ['hook throws', () => ({ data: hooked(null), bad: { __SHELL_TO_IPC_KEY__: 1 } }), { error: 'TypeError' }],
  ['undefined members', () => ({ gone: undefined, fn() {}, [Symbol('k')]: 1, kept: [undefined, () => 1] })],
  ['toJSON', () => ({
    list: { toJSON: (key) => bytes(LONG, key.length) },
    date: new Date(Date.UTC(2026, 11, 17, 23, 0, 0, 5)),
    badDate: new Date(NaN),
    dates: Array.from({ length: LONG }, (_, i) => new Date(i * 1e9)),
    array: Object.assign(bytes(LONG), { toJSON: () => 'own' }),
    keyed: [{ toJSON: (key) => 'at ' + key }, { toJSON: (key) => 'at ' + key }]
  }), { includes: '"badDate":null' }],
  ['getters', () => {
    let reads = 0
    const list = bytes(LONG)
    Object.defineProperty(list, 5, { get: () => 77, enumerable: true })
    return {
      get counted() {
        return ++reads
      },
      get again() {
        return ++reads
      },
      get list() {
        return list
      },
      short: Object.defineProperty([1, 2], 0, { get: () => ++reads, enumerable: true }),
      hidden: Object.defineProperty({}, 'x', { get: () => 1, enumerable: false })
    }
  }, { includes: '"counted":1,"again":2' }],
  ['cycle through an object', () => {
    const a = { list: bytes(LONG) }
    a.self = a
    return a
  }, { error: 'TypeError' }],
  ['cycle through a long list', () => {
    const list = bytes(LONG)
    const holder = { list }
    list.push(holder)
    return { holder }
  }, { error: 'TypeError' }],
  ['cycle through a list that refers to itself', () => {
    const list = bytes(LONG)
    list.push(list)
    return { list }
  }, { error: 'TypeError' }],
  ['cycle through a map', () => {
    const payload = { list: bytes(LONG) }
    payload.map = new Map([['back', payload]])
    return payload
  }, { error: 'TypeError' }],
  ['cycle through a hook', () => {
    const payload = { list: bytes(LONG) }
    payload.hook = hooked({ payload })
    return payload
  }, { error: 'TypeError' }],
  ['one list twice', () => {
    const list = bytes(LONG)
    return { a: list, b: [list, list] }
  }],
  ['big integer member', () => ({ list: bytes(LONG), n: 1n }), { error: 'TypeError' }],
  ['list subclass', () => ({ data: Bytes.from(bytes(LONG)), short: Bytes.of(1, 2) })],
  ['list subclass with toJSON', () => {
    class Doubled extends Array {
      toJSON() {
        return Array.from(this, (n) => n * 2)
      }
    }
    return { data: Doubled.from(bytes(LONG)) }
  }],
  ['list subclass whose toJSON answers once', () => {
    let calls = 0
    class Once extends Array {
      toJSON() {
        return ++calls === 1 ? this : 'again'
      }
    }
    return { data: Once.from(bytes(LONG)) }
  }],
  ['list with a foreign prototype', () => ({ data: Object.setPrototypeOf(bytes(LONG), null) })],
  ['list with named members', () => ({ data: Object.assign(bytes(LONG), { named: 1, map: new Map() }) })],
  ['frozen list', () => ({ data: Object.freeze(bytes(LONG)) })],
  ['objects with a prototype chain', () => ({
    record: new Record(),
    bare: Object.assign(Object.create(null), { a: bytes(LONG) }),
    chain: Object.create(Object.create({ far: 1 }), { near: { value: 2, enumerable: true } })
  }), { includes: '"record":{"own":1}' }],
  ['proxies', () => {
    const log = []
    const trace = (target) =>
      new Proxy(target, {
        get: (t, key, receiver) => {
          log.push(typeof key === 'symbol' ? key.toString() : key)
          return Reflect.get(t, key, receiver)
        }
      })
    return {
      list: trace(bytes(LONG)),
      mixed: trace(withAt(bytes(LONG), 9, { a: 1 })),
      object: trace({ a: bytes(LONG) })
    }
  }],
  ['lists of lists', () => ({ rows: Array.from({ length: LONG }, (_, i) => bytes(i % 2 ? LONG : 4, i)) })],
  ['regular expressions, errors, boxes', () => ({
    re: /x/g,
    error: new Error('e'),
    boxes: [new Boolean(false), new String('s')]
  })],
  ['a number', () => 5],
  ['a string', () => 'text'],
  ['null', () => null],
  ['undefined', () => undefined],
  ['a map', () => new Map([['data', bytes(LONG)]])],
  ['a list', () => bytes(LONG)],
  ['bytes', () => new Uint8Array(bytes(LONG))],
  ['a buffer', () => new ArrayBuffer(4)],
  ['the posted message', () => ({
    cmd: 'save_file_bytes',
    callback: 1,
    error: 2,
    options: { headers: { a: 'b' }, customProtocolIpcBlocked: true },
    payload: { path: 'C:\\x', data: bytes(LONG) }
  })]
]

for (const [name, make, expect] of table) {
  const got = sameEverywhere(name, make)
  if (expect && expect.error) {
    assert.equal(got.error, expect.error, name)
  } else if (expect && expect.includes) {
    assert.ok(got.data.includes(expect.includes), `${name}: ${got.data.slice(0, 200)}`)
  } else if (got.error) {
    assert.fail(`${name}: threw ${got.message}`)
  }
}

// The long byte list is written as its numbers, whole.
assert.equal(
  outcome(functions.current, () => ({ data: bytes(LONG) })).data,
  '{"data":[' + bytes(LONG).join(',') + ']}'
)

// Random payloads from a fixed seed: every kind of value above, nested, with long lists of
// numbers and strings that now and then hold something else somewhere.
function randomPayload(seed) {
  let state = seed >>> 0 || 1
  const next = () => {
    state ^= state << 13
    state ^= state >>> 17
    state ^= state << 5
    return (state >>> 0) / 4294967296
  }
  const below = (n) => Math.floor(next() * n)
  const pick = (list) => list[below(list.length)]
  const numbers = [0, -0, 1, 255, -1, 0.5, 1e21, 1e-7, NaN, Infinity, -Infinity, 2 ** 53, 5e-324]
  const strings = ['', 'a', '"', '\\', '\n', '\u0000', '\ud800', '\udc00x', '\u20ac', '\ud834\udd1e', 'toJSON']
  const key = () => pick(['a', 'data', 'path', '0', '', 'toJSON', '__proto__x', '\u00fc', '"k"'])
  const scalar = () => (next() < 0.5 ? pick(numbers) : next() < 0.5 ? below(256) : pick(strings))
  const list = (depth) => {
    const length = pick([0, 1, 5, 255, 256, 300, 1000])
    const items = Array.from({ length }, () => scalar())
    // Now and then something else somewhere in it.
    if (length && next() < 0.4) {
      items[below(length)] = value(depth + 1)
    }
    if (length && next() < 0.1) {
      delete items[below(length)]
    }
    return items
  }
  const value = (depth) => {
    const roll = below(depth > 3 ? 4 : 16)
    switch (roll) {
      case 0:
        return scalar()
      case 1:
        return pick([null, undefined, true, false, Symbol('r')])
      case 2:
        return new Uint8Array(below(400)).map(() => below(256))
      case 3:
        return new Uint8Array(Array.from({ length: below(9) }, () => below(256))).buffer
      case 4:
      case 5:
      case 6:
        return list(depth)
      case 7: {
        const map = new Map()
        for (let i = below(4); i > 0; --i) map.set(key(), value(depth + 1))
        return map
      }
      case 8:
        return hooked(value(depth + 1))
      case 9: {
        const inner = value(depth + 1)
        return { toJSON: () => inner }
      }
      case 10:
        return new Date(below(2 ** 40))
      case 11:
        return Bytes.from(list(depth))
      default: {
        const object = {}
        for (let i = below(5); i > 0; --i) object[key()] = value(depth + 1)
        return object
      }
    }
  }
  return { payload: value(0) }
}

let texts = 0
for (let seed = 1; seed <= 400; ++seed) {
  const got = sameEverywhere('seed ' + seed, () => randomPayload(seed).payload)
  if (got.data) ++texts
}
// The draw must mostly give payloads that write, not ones that all throw the same way.
assert.ok(texts > 300, `only ${texts} random payloads wrote a text`)
console.log('payload serialisation: the same text for every payload')
