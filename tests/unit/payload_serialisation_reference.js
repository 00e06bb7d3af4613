// The payload serialisation function as it was before long plain arrays left the replacer whole,
// kept as the reference that payload_serialisation_test.js holds the current one to.
function processIpcMessage(message) {
  // Binary payloads go out as the request body itself.
  if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || Array.isArray(message)) {
    return { contentType: 'application/octet-stream', data: message }
  }
  // Bytes inside a JSON payload are written as arrays of numbers. JSON.stringify would call the
  // replacer for each of their elements, which for megabytes of bytes is nearly all of the
  // page's time; so they leave the replacer as placeholders, strings that carry a marker drawn
  // for this call, and their numbers are written in place of the placeholders afterwards.
  const bytes = []
  let marker = null
  const placeholder = (view) => {
    if (marker === null) {
      const words = window.crypto.getRandomValues(new Uint32Array(4))
      marker = '__shell_bytes_' + Array.from(words, (w) => w.toString(16)).join('_') + '_'
    }
    bytes.push(view)
    return marker + (bytes.length - 1)
  }
  const data = JSON.stringify(message, (_key, value) => {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries())
    }
    if (value instanceof Uint8Array) {
      return placeholder(value)
    }
    if (value instanceof ArrayBuffer) {
      return placeholder(new Uint8Array(value))
    }
    if (typeof value === 'object' && value !== null && '__SHELL_TO_IPC_KEY__' in value) {
      return value['__SHELL_TO_IPC_KEY__']()
    }
    return value
  })
  if (marker === null) {
    return { contentType: 'application/json', data }
  }
  // Every placeholder is in the text once, as a whole JSON string.
  const pieces = data.split('"' + marker)
  const parts = [pieces[0]]
  for (let i = 1; i < pieces.length; ++i) {
    const end = pieces[i].indexOf('"')
    parts.push('[', bytes[Number(pieces[i].slice(0, end))].join(','), ']', pieces[i].slice(end + 1))
  }
  return { contentType: 'application/json', data: parts.join('') }
}
