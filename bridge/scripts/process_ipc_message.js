function processIpcMessage(message) {
  // Binary payloads go out as the request body itself.
  if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || Array.isArray(message)) {
    return { contentType: 'application/octet-stream', data: message }
  }
  // JSON.stringify calls the replacer for every value it writes, each element of every array
  // included, which for megabytes of bytes is nearly all of the page's time. So long lists
  // leave the replacer whole, as placeholders: strings that carry a marker drawn for this call,
  // replaced afterwards by the list's JSON text. Byte arrays always go this way; so do long
  // arrays that hold only numbers and strings, on which the replacer would change nothing.
  const lists = []
  let marker = null
  const placeholder = (list) => {
    if (marker === null) {
      const words = window.crypto.getRandomValues(new Uint32Array(4))
      marker = '__shell_bytes_' + Array.from(words, (w) => w.toString(16)).join('_') + '_'
    }
    lists.push(list)
    return marker + (lists.length - 1)
  }
  // Whether an array is written alike with and without the replacer: a plain array of numbers
  // and strings. Shorter ones than 256 elements stay with the replacer, which costs them less
  // than a placeholder. Such an array is read twice, here and by JSON.stringify; only elements
  // that answer differently each time they are read (a getter or proxy trap with a state of its
  // own) could tell, and what is written is then their second answer. An array that holds
  // anything else goes back to the replacer, read again from its start.
  const plainList = (array) => {
    if (Object.getPrototypeOf(array) !== Array.prototype) {
      return false
    }
    const length = array.length
    if (length < 256) {
      return false
    }
    for (let i = 0; i < length; ++i) {
      const type = typeof array[i]
      if (type !== 'number' && type !== 'string') {
        return false
      }
    }
    return true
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
    if (Array.isArray(value) && plainList(value)) {
      return placeholder(JSON.stringify(value))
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
    const list = lists[Number(pieces[i].slice(0, end))]
    if (typeof list === 'string') {
      parts.push(list, pieces[i].slice(end + 1))
    } else {
      parts.push('[', list.join(','), ']', pieces[i].slice(end + 1))
    }
  }
  return { contentType: 'application/json', data: parts.join('') }
}
