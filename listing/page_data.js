// ---- The data --------------------------------------------------------------------------

// The bytes of every chunk of one kind, in the order deflatelist wrote them. Each chunk leaves
// the document once read: a page of a large stream would hold its data twice otherwise.
function gather(kind) {
  const chunks = document.querySelectorAll(`script[data-kind="${kind}"]`);
  let total = 0;
  for (const chunk of chunks) {
    const text = chunk.firstChild, length = text ? text.length : 0;
    const tail = length ? text.substringData(length - 2, 2) : "";
    total += length / 4 * 3 - (tail === "==" ? 2 : tail.endsWith("=") ? 1 : 0);
  }
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    const text = chunk.textContent;
    chunk.remove();
    if (bytes.setFromBase64) {
      at += bytes.subarray(at).setFromBase64(text).written;
    } else {
      const raw = atob(text);
      for (let i = 0; i < raw.length; i++) bytes[at++] = raw.charCodeAt(i);
    }
  }
  return bytes;
}

const utf8 = new TextDecoder();
const summaryChunk = document.querySelector('script[data-kind="summary"]').dataset;
const firstBit = Number(summaryChunk.firstBit);
const faultBit = summaryChunk.faultBit === undefined ? null : Number(summaryChunk.faultBit);
const inputName = utf8.decode(gather("name"));
const faultText = utf8.decode(gather("fault"));
const decoded = gather("decoded");
const input = gather("input");

// The constants deflatelist writes from its own definitions (listing/page_writer.cc): the
// record kinds as its decoder numbers them, the texts of the faults it reads through, RFC
// 1951's tables (sections 3.2.5 to 3.2.7) and the fixed codes.
const constants = JSON.parse(document.querySelector('script[data-kind="constants"]').textContent);
const {BLOCK, STORED, HEADER, CODE_LENGTHS, LITLEN_LENGTHS, DISTANCE_LENGTHS, LITERAL, MATCH, END,
       STATISTICS, CODE_LENGTH_SYMBOL, STREAM_END} = constants.kinds;
const KIND_SPAN = constants.kindSpan;
const STORED_BLOCK = constants.storedBlock, FIXED_BLOCK = constants.fixedBlock;
const LENGTH_BASE = constants.lengthBase, LENGTH_EXTRA = constants.lengthExtra;
const DISTANCE_BASE = constants.distanceBase, DISTANCE_EXTRA = constants.distanceExtra;
const CODE_LENGTH_ORDER = constants.codeLengthOrder;
// The code-length code's repeat symbols 16, 17 and 18: their extra bits and shortest run.
const REPEAT_PREVIOUS = constants.repeatPrevious;
const repeatExtra = symbol => symbol < REPEAT_PREVIOUS ? 0 : constants.repeatExtra[symbol - REPEAT_PREVIOUS];
const repeatShortest = symbol => constants.repeatShortest[symbol - REPEAT_PREVIOUS];
const FIXED_LITLEN = constants.fixedLitlenLengths, FIXED_DISTANCE = constants.fixedDistanceLengths;
const FIXED_LITLEN_BITS = constants.fixedLitlenCodes, FIXED_DISTANCE_BITS = constants.fixedDistanceCodes;

// How many bits a code number holds: those below its leading 1.
const codeLength = code => 31 - Math.clz32(code);
function matchBitCount(lengthCode, distanceCode, lengthSymbol, distanceSymbol) {
  return codeLength(lengthCode) + LENGTH_EXTRA[lengthSymbol] + codeLength(distanceCode) + DISTANCE_EXTRA[distanceSymbol];
}

// Each symbol's code, as deflatelist sends it (null for no code), as a number with a leading
// 1 above its bits, the way the records' codes are kept.
function markedCodes(lengths, codes) {
  return lengths.map((length, symbol) => length ? (1 << length) | codes[symbol] : 1);
}
const END_OF_BLOCK = constants.endOfBlock, FIRST_LENGTH_SYMBOL = constants.firstLengthSymbol;
const LENGTH_SYMBOLS = constants.lengthSymbols;
const FIXED_LITLEN_CODES = markedCodes(FIXED_LITLEN, FIXED_LITLEN_BITS);
const FIXED_DISTANCE_CODES = markedCodes(FIXED_DISTANCE, FIXED_DISTANCE_BITS);

// The records, one entry each in these columns. pos: first bit, from the stream's first byte.
// out: decoded bytes before it. a, b, c: its fields (see readRecords). flag: a read-through fault
// (for a match, its symbols too).
// Typed arrays, so that a stream of millions of records takes a few bytes each: as many entries
// as the records have bytes, since each takes one at least. Positions and counts of bytes fit
// 32 bits unless the input or the decoded bytes pass 512 MiB or 4 GiB.
const recordBytes = gather("records");
const wide = limit => limit < 2 ** 32 ? Uint32Array : Float64Array;
const pos = new (wide(8 * input.length + 64))(recordBytes.length);
const outAt = new (wide(decoded.length + 1))(recordBytes.length);
const kinds = new Uint8Array(recordBytes.length), flags = new Uint16Array(recordBytes.length);
const fieldA = new Uint32Array(recordBytes.length), fieldB = new Uint32Array(recordBytes.length),
      fieldC = new Uint32Array(recordBytes.length);
const blocks = [];     // one object per block, with its fields, lengths and statistics
let recordCount = 0, itemCount = 0;

// Reads deflatelist's records (listing/page_writer.cc): each is unsigned LEB128 numbers, first
// its step from where the record before ended (an item or a code-length symbol ends after its
// bits, any other record where it starts), folded (0, -1, 1, -2 as 0, 1, 2, 3), times
// KIND_SPAN, plus its kind, then its fields.
function readRecords(bytes) {
  let at = 0, here = 0, previousEnd = 0, out = 0;
  const number = () => {
    let byte = bytes[at++];
    if (byte < 128) return byte;
    let value = byte & 127, scale = 128;
    do { byte = bytes[at++]; value += (byte & 127) * scale; scale *= 128; } while (byte & 128);
    return value;
  };
  const numbers = count => Array.from({length: count}, number);
  // A code: its count of lengths, the lengths, then the code of each symbol with a length.
  const code = () => {
    const lengths = numbers(number());
    return [lengths, lengths.map(length => length ? number() : null)];
  };
  let block = null;
  while (at < bytes.length) {
    const head = number();
    const kind = head % KIND_SPAN;
    const folded = Math.floor(head / KIND_SPAN);
    here = previousEnd + (folded % 2 ? -(folded + 1) / 2 : folded / 2);
    let a = 0, b = 0, c = 0, flag = 0, produced = 0, bits = 0;
    switch (kind) {
      case BLOCK: {
        const [numberOfBlock, final, type] = numbers(3);
        block = { index: blocks.length, number: numberOfBlock, final, type, pos: here, record: recordCount,
                  firstOut: out, endPos: null, statistics: null, symbols: [],
                  lengthsGiven: 0 };
        if (type === FIXED_BLOCK) {
          block.litlen = FIXED_LITLEN; block.distance = FIXED_DISTANCE;
          block.litlenBits = FIXED_LITLEN_BITS; block.distanceBits = FIXED_DISTANCE_BITS;
          block.litlenCodes = FIXED_LITLEN_CODES; block.distanceCodes = FIXED_DISTANCE_CODES;
        }
        blocks.push(block);
        break;
      }
      case STORED: [a, b, flag] = numbers(3); produced = a; break;
      case HEADER: block.header = numbers(3); break;
      case CODE_LENGTHS:
        [block.codeLengths, block.codeLengthBits] = code(); block.codeLengthsStored = number();
        block.codeLengthCodes = markedCodes(block.codeLengths, block.codeLengthBits);
        break;
      // a: the symbol, b: how many lengths it gives, c: the index of the first of them in the
      // sequence of literal/length and distance lengths.
      case CODE_LENGTH_SYMBOL: {
        [a, b] = numbers(2);
        c = block.lengthsGiven;
        block.lengthsGiven += b;
        bits = codeLength(block.codeLengthCodes[a]) + repeatExtra(a);
        block.symbols.push(recordCount);
        break;
      }
      // a: how many bits are left in the last byte, b: their value.
      case STREAM_END: [a, b] = numbers(2); break;
      case LITLEN_LENGTHS:
        [block.litlen, block.litlenBits] = code();
        block.litlenCodes = markedCodes(block.litlen, block.litlenBits);
        break;
      case DISTANCE_LENGTHS:
        [block.distance, block.distanceBits] = code();
        block.distanceCodes = markedCodes(block.distance, block.distanceBits);
        break;
      // a: the code, as its bits below a leading 1 that tells how many there are.
      case LITERAL: a = block.litlenCodes[decoded[out]]; bits = codeLength(a); produced = 1; itemCount++; break;
      case END: a = block.litlenCodes[END_OF_BLOCK]; bits = codeLength(a); itemCount++; break;
      // a: length, b: distance, c: both codes; flag: the fault in bit 0, above it the length
      // symbol less 257 (5 bits) and the distance symbol.
      case MATCH: {
        const length = number(), distance = number(), packed = number();
        const symbols = Math.floor(packed / 2);
        const lengthSymbol = symbols % LENGTH_SYMBOLS;
        const distanceSymbol = Math.floor(symbols / LENGTH_SYMBOLS);
        const lengthCode = block.litlenCodes[FIRST_LENGTH_SYMBOL + lengthSymbol];
        const distanceCode = block.distanceCodes[distanceSymbol];
        a = length; b = distance; c = lengthCode * 65536 + distanceCode;
        flag = (packed & 1) | (lengthSymbol << 1) | (distanceSymbol << 6);
        bits = matchBitCount(lengthCode, distanceCode, lengthSymbol, distanceSymbol);
        produced = length; itemCount++;
        break;
      }
      case STATISTICS: block.statistics = numbers(4); block.endPos = here; break;
    }
    pos[recordCount] = here; outAt[recordCount] = out; kinds[recordCount] = kind;
    fieldA[recordCount] = a; fieldB[recordCount] = b; fieldC[recordCount] = c; flags[recordCount] = flag;
    if (block) block.lastRecord = recordCount;
    previousEnd = here + bits;
    recordCount++;
    out += produced;
  }
}
performance.mark("deflatelist: bytes gathered");
readRecords(recordBytes);
performance.mark("deflatelist: records read");
const producesBytes = k => k === LITERAL || k === MATCH || k === STORED;

// Where the stream ends: after its last block, or, at a fault, after all that the decoder took.
const lastStatistics = blocks.length && blocks[blocks.length - 1].endPos;
const endBit = faultBit !== null ? Math.max(faultBit, 8 * input.length) : lastStatistics || 0;

// ---- Listing lines, as deflatelist writes them (listing/listing_lines.cc) -------------------

function position(bit) {
  const at = firstBit + bit;
  return "@" + Math.floor(at / 8).toString(16).toUpperCase().padStart(8, "0") + "." + (at % 8);
}
// A code number as its bits, first bit on the left.
function codeText(code) {
  const length = codeLength(code);
  return length ? (code - (1 << length)).toString(2).padStart(length, "0") : "";
}
function extraText(value, count) { return count ? "+" + value.toString(2).padStart(count, "0") : ""; }
function lengthRuns(lengths) {
  let text = "";
  for (let first = 0; first < lengths.length;) {
    let last = first;
    while (last + 1 < lengths.length && lengths[last + 1] === lengths[first]) last++;
    text += " " + first + (last !== first ? "-" + last : "") + ":" + lengths[first];
    first = last + 1;
  }
  return text;
}
function blockOf(record) {
  let low = 0, high = blocks.length - 1;
  while (low < high) { const mid = (low + high + 1) >> 1; if (blocks[mid].record <= record) low = mid; else high = mid - 1; }
  return blocks[low];
}
// A match's parts: its symbols (the length's less 257), its codes and how many bits it took.
function matchBits(r) {
  const lengthSymbol = (flags[r] >> 1) & 31, distanceSymbol = flags[r] >> 6;
  const lengthCode = Math.floor(fieldC[r] / 65536), distanceCode = fieldC[r] % 65536;
  return { lengthSymbol, distanceSymbol, lengthCode, distanceCode,
           count: matchBitCount(lengthCode, distanceCode, lengthSymbol, distanceSymbol) };
}

function listingLine(r) {
  const at = position(pos[r]);
  const block = blockOf(r);
  switch (kinds[r]) {
    case BLOCK: return `block ${block.number} ${at} final=${block.final} type=${block.type}`;
    case STORED: return `stored ${at} len=${fieldA[r]} nlen=${fieldB[r]}` +
                        (flags[r] ? " ! " + constants.faults.storedLength : "");
    case HEADER: return `header ${at} hlit=${block.header[0]} hdist=${block.header[1]} hclen=${block.header[2]}`;
    case CODE_LENGTHS:
      return `lengths code-length ${at}` + CODE_LENGTH_ORDER.slice(0, block.codeLengthsStored)
               .map(s => ` ${s}:${block.codeLengths[s]}`).join("");
    case LITLEN_LENGTHS: return `lengths litlen ${at}` + lengthRuns(block.litlen);
    case DISTANCE_LENGTHS: return "lengths distance" + lengthRuns(block.distance);
    case LITERAL: {
      const byte = decoded[outAt[r]];
      const shown = byte >= 32 && byte <= 126 ? ` '${String.fromCharCode(byte)}'` : "";
      return `${at} literal ${byte}${shown} bits=${codeText(fieldA[r])}`;
    }
    case MATCH: {
      const m = matchBits(r);
      return `${at} match ${fieldA[r]} ${fieldB[r]} bits=` +
             codeText(m.lengthCode) + extraText(fieldA[r] - LENGTH_BASE[m.lengthSymbol], LENGTH_EXTRA[m.lengthSymbol]) +
             "/" + codeText(m.distanceCode) +
             extraText(fieldB[r] - DISTANCE_BASE[m.distanceSymbol], DISTANCE_EXTRA[m.distanceSymbol]) +
             (flags[r] & 1 ? " ! " + constants.faults.distanceTooFar : "");
    }
    case END: return `${at} end bits=${codeText(fieldA[r])}`;
    case STATISTICS: return statisticsLine(block.statistics);
    case CODE_LENGTH_SYMBOL: return `${at} ` + codeLengthSymbolText(r);
    case STREAM_END: return fieldA[r] ? `${at} trailing ${fieldA[r]} bits=${binary(fieldB[r], fieldA[r])}`
                                      : `${at} the stream ends on a byte's end`;
  }
  return "";
}
// A number as count binary digits, most significant first.
const binary = (value, count) => count ? value.toString(2).padStart(count, "0") : "";
// The length at index of a block's one sequence of literal/length and distance lengths.
function sequenceLength(block, index) {
  const litlen = block.header ? block.header[0] : 0;
  const lengths = index < litlen ? block.litlen : block.distance;
  return lengths ? lengths[index < litlen ? index : index - litlen] : undefined;
}
// Where count lengths from index land: "litlen 33-36", "distance 3", or both.
function sequenceRange(block, index, count) {
  const litlen = block.header ? block.header[0] : Infinity;
  const range = (name, first, last) => `${name} ${first}` + (last > first ? `-${last}` : "");
  const last = index + count - 1;
  if (last < litlen) return range("litlen", index, last);
  if (index >= litlen) return range("distance", index - litlen, last - litlen);
  return range("litlen", index, litlen - 1) + ", " + range("distance", 0, last - litlen);
}
// A code-length symbol as the explaining listing writes it, without its position:
// "17 bits=1101 +011 = 6 zeros (litlen 144-149)".
function codeLengthSymbolText(r) {
  const block = blockOf(r), symbol = fieldA[r], count = fieldB[r];
  const extra = repeatExtra(symbol);
  const text = `${symbol} bits=${codeText(block.codeLengthCodes[symbol])}` +
               (extra ? " " + extraText(count - repeatShortest(symbol), extra) : "");
  const meaning = symbol < REPEAT_PREVIOUS ? `length ${symbol}`
                : symbol === REPEAT_PREVIOUS ? `${count} times length ${sequenceLength(block, fieldC[r]) ?? "?"}`
                : `${count} zeros`;
  return `${text} = ${meaning} (${sequenceRange(block, fieldC[r], count)})`;
}

function statisticsLine([type, h, c, d]) {
  const field = n => String(n).padStart(5);
  return `type=${type} h.size=${field(h)} c.size=${field(c)} d.size=${field(d)}`;
}

// What each decoded byte cost in bits: a literal's code, a match's bits over its length.
function bitsPerByte(r) {
  switch (kinds[r]) {
    case LITERAL: return codeLength(fieldA[r]);
    case MATCH: return matchBits(r).count / fieldA[r];
    default: return 8;
  }
}
function costColour(bits) {
  const hue = 120 * (1 - Math.min(bits, 12) / 12);
  return `hsl(${hue}, 75%, 75%)`;
}

// ---- Lookups: which record made a byte, which record a bit belongs to --------------------

// The records that make bytes, in output order, and those that own input bits (all but the
// distance lengths and the statistics, which share their position with another record).
function indexWhere(test) {
  let count = 0;
  for (let r = 0; r < recordCount; r++) if (test(kinds[r])) count++;
  const list = new Uint32Array(count);
  for (let r = 0, at = 0; r < recordCount; r++) if (test(kinds[r])) list[at++] = r;
  return list;
}
const makers = indexWhere(producesBytes);
// The literal/length lengths are left out too: their bits are the code-length symbols'.
const owners = indexWhere(k => k !== LITLEN_LENGTHS && k !== DISTANCE_LENGTHS && k !== STATISTICS);
// The last entry of list whose key is at most value, or -1.
function lastAtMost(list, key, value) {
  let low = 0, high = list.length - 1, found = -1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (key[list[mid]] <= value) { found = mid; low = mid + 1; } else high = mid - 1;
  }
  return found;
}
const makerOf = byte => makers[lastAtMost(makers, outAt, byte)];
const ownerAt = bit => { const i = lastAtMost(owners, pos, bit); return i < 0 ? -1 : i; };


// ---- Faults read through, and the record where decoding ended ------------------------------

const isReadThrough = r => (kinds[r] === MATCH && (flags[r] & 1) === 1) || (kinds[r] === STORED && flags[r] !== 0);
const readThrough = (() => {
  const list = [];
  for (let r = 0; r < recordCount; r++) if (isReadThrough(r)) list.push(r);
  return list;
})();
// The part in which the fault that ended decoding was found.
const endingFault = faultBit === null || !owners.length ? -1 : owners[Math.max(0, ownerAt(faultBit))];
const faultRecords = endingFault < 0 || readThrough.includes(endingFault)
  ? readThrough : [...readThrough, endingFault].sort((x, y) => x - y);
const hasFault = r => isReadThrough(r) || r === endingFault;

// ---- The parts of a record, field by field, as the bit view shows them -------------------

// The stream's bit at, counted from its first byte, and count bits from at as a number, the
// first read the least significant (how RFC 1951 packs all but Huffman codes).
const bitAt = at => (input[at >> 3] >> (at & 7)) & 1;
function numberAt(at, count) {
  let value = 0;
  for (let k = count - 1; k >= 0; k--) value = value * 2 + bitAt(at + k);
  return value;
}
const TYPE_NAMES = ["stored", "fixed", "dynamic", "reserved"];
// A field read as a number, as the explaining listing writes it: "HLIT 11101 = 29".
const numberField = (name, at, count) => `${name} ${binary(numberAt(at, count), count)} = ${numberAt(at, count)}`;
function byteName(byte) {
  if (byte >= 32 && byte <= 126) return `'${String.fromCharCode(byte)}'`;
  const escapes = {0: "\\0", 9: "\\t", 10: "\\n", 13: "\\r"};
  return `'${escapes[byte] || "\\x" + byte.toString(16).padStart(2, "0")}'`;
}

// Calls part(first bit, count, field, class, label) for each field of record r that has bits
// in [from, to), in stream order. class: "code" for Huffman code bits, "extra" for extra bits,
// "field" for the other fields read as numbers, "data" and "pad" for stored bytes and padding.
function partsOf(r, from, to, part) {
  const at = pos[r];
  const put = (first, count, field, kind, label) => {
    if (count > 0 && first < to && first + count > from) part(first, count, field, kind, label);
  };
  switch (kinds[r]) {
    case BLOCK: {
      const block = blockOf(r);
      put(at, 1, "BFINAL", "field", `BFINAL ${block.final} (${block.final ? "last block" : "more blocks follow"})`);
      put(at + 1, 2, "BTYPE", "field", `BTYPE ${binary(block.type, 2)} (${TYPE_NAMES[block.type]})`);
      break;
    }
    case STORED: {
      const padding = blockOf(r).pos + 3;
      put(padding, at - padding, "padding", "pad", `padding ${at - padding} bits=${binary(numberAt(padding, at - padding), at - padding)}`);
      put(at, 16, "LEN", "field", numberField("LEN", at, 16));
      put(at + 16, 16, "NLEN", "field", numberField("NLEN", at + 16, 16) +
          (flags[r] ? " ! " + constants.faults.storedLength : ""));
      const data = at + 32;
      for (let k = Math.max(0, Math.floor((from - data) / 8)); k < fieldA[r] && data + 8 * k < to; k++)
        put(data + 8 * k, 8, "data", "data", `data byte ${k}: ${byteName(numberAt(data + 8 * k, 8))}`);
      break;
    }
    case HEADER: {
      const [litlen, distance, lengths] = blockOf(r).header;
      put(at, 5, "HLIT", "field", numberField("HLIT", at, 5) + ` (${litlen} codes)`);
      put(at + 5, 5, "HDIST", "field", numberField("HDIST", at + 5, 5) + ` (${distance} codes)`);
      put(at + 10, 4, "HCLEN", "field", numberField("HCLEN", at + 10, 4) + ` (${lengths} codes)`);
      break;
    }
    case CODE_LENGTHS:
      for (let i = 0; i < blockOf(r).codeLengthsStored; i++)
        put(at + 3 * i, 3, "code-length length", "field", numberField("code-length " + CODE_LENGTH_ORDER[i], at + 3 * i, 3));
      break;
    case CODE_LENGTH_SYMBOL: {
      const n = codeLength(blockOf(r).codeLengthCodes[fieldA[r]]), text = codeLengthSymbolText(r);
      put(at, n, "code-length symbol", "code", text);
      put(at + n, repeatExtra(fieldA[r]), "repeat extra", "extra", text);
      break;
    }
    case LITERAL: put(at, codeLength(fieldA[r]), "literal", "code", `literal ${decoded[outAt[r]]} ${byteName(decoded[outAt[r]])}`); break;
    case END: put(at, codeLength(fieldA[r]), "end", "code", "end of block"); break;
    case MATCH: {
      const m = matchBits(r);
      const lengthCount = codeLength(m.lengthCode), lengthExtra = LENGTH_EXTRA[m.lengthSymbol];
      const distanceAt = at + lengthCount + lengthExtra, distanceCount = codeLength(m.distanceCode);
      const lengthBase = LENGTH_BASE[m.lengthSymbol], distanceBase = DISTANCE_BASE[m.distanceSymbol];
      const sum = (base, extra) => `(base ${base}` + (extra ? ` + extra ${extra})` : ")");
      const lengthText = `length ${fieldA[r]} = symbol ${FIRST_LENGTH_SYMBOL + m.lengthSymbol} ` + sum(lengthBase, fieldA[r] - lengthBase);
      const distanceText = `distance ${fieldB[r]} = symbol ${m.distanceSymbol} ` + sum(distanceBase, fieldB[r] - distanceBase) +
                           (flags[r] & 1 ? " ! " + constants.faults.distanceTooFar : "");
      put(at, lengthCount, "length code", "code", lengthText);
      put(at + lengthCount, lengthExtra, "length extra", "extra", lengthText);
      put(distanceAt, distanceCount, "distance code", "code", distanceText);
      put(distanceAt + distanceCount, DISTANCE_EXTRA[m.distanceSymbol], "distance extra", "extra", distanceText);
      break;
    }
    case STREAM_END: put(at, fieldA[r], "trailing", "pad", `trailing ${fieldA[r]} bits=${binary(fieldB[r], fieldA[r])}`); break;
  }
}

// ---- A map of the bytes rawrecover could not vouch for ----------------------------------

// rawrecover's --map: a line per run, "unknown O N", "suspect O N" or "unverified O N",
// offsets in its output, in order.
const MAP_CLASSES = ["unknown", "suspect", "unverified"];
const mapStart = [], mapCount = [], mapClass = [];
for (const line of utf8.decode(gather("map")).split("\n")) {
  const run = /^(unknown|suspect|unverified) (\d+) (\d+)$/.exec(line.trim());
  if (run) { mapStart.push(Number(run[2])); mapCount.push(Number(run[3])); mapClass.push(MAP_CLASSES.indexOf(run[1])); }
}
