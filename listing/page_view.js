// ---- Drawing a few rows at a time -------------------------------------------------------

const ROW = 18;
// Past this height a browser no longer scrolls an element: taller contents are scrolled in
// proportion instead of pixel by pixel.
const TALLEST = 15e6;

// A scroller that draws only its rows in view: drawRow(index) returns a row's element.
function virtualRows(scroller, rowCount, drawRow) {
  const spacer = document.createElement("div");
  const rows = document.createElement("div");
  rows.className = "rows";
  scroller.append(spacer, rows);
  let scale = 1, pending = false, drawn = "";
  function setRowCount(count) {
    rowCount = count;
    scale = Math.max(1, rowCount * ROW / TALLEST);
    spacer.style.height = rowCount * ROW / scale + "px";
    drawn = "";
  }
  setRowCount(rowCount);
  // Rows are made anew only when others come into view, or when force says they changed.
  function draw(force) {
    pending = false;
    const virtualTop = scroller.scrollTop * scale;
    const first = Math.floor(virtualTop / ROW);
    const count = Math.ceil(scroller.clientHeight / ROW) + 1;
    rows.style.top = scroller.scrollTop - (virtualTop % ROW) + "px";
    if (!force && drawn === first + "," + count) return;
    drawn = first + "," + count;
    const fragment = document.createDocumentFragment();
    for (let i = first; i < Math.min(first + count, rowCount); i++) fragment.append(drawRow(i));
    rows.replaceChildren(fragment);
  }
  const redraw = () => { if (!pending) { pending = true; requestAnimationFrame(draw); } };
  scroller.addEventListener("scroll", redraw);
  window.addEventListener("resize", redraw);
  draw(true);
  return {
    drawNow: () => draw(true),
    setRowCount,
    // Brings row index into view, near the top third, unless it is in view already.
    show(index) {
      const top = index * ROW / scale;
      if (top < scroller.scrollTop || top + ROW > scroller.scrollTop + scroller.clientHeight)
        scroller.scrollTop = top - scroller.clientHeight / 3;
      draw(true);
    },
  };
}

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// ---- The decoded view -------------------------------------------------------------------

// Rows break after a newline and after ROW_BYTES bytes.
const ROW_BYTES = 80;
const rowStarts = (() => {
  const starts = [0];
  for (let i = 0, column = 0; i < decoded.length; i++) {
    column++;
    if ((decoded[i] === 10 || column === ROW_BYTES) && i + 1 < decoded.length) { starts.push(i + 1); column = 0; }
  }
  return Uint32Array.from(starts);
})();
// The hex view: HEX_BYTES bytes a row, each as two digits.
const HEX_BYTES = 16;
let hexShown = false;
function rowOfByte(byte) {
  if (hexShown) return Math.floor(byte / HEX_BYTES);
  let low = 0, high = rowStarts.length - 1;
  while (low < high) { const mid = (low + high + 1) >> 1; if (rowStarts[mid] <= byte) low = mid; else high = mid - 1; }
  return low;
}
const rowCountNow = () => !decoded.length ? 0 : hexShown ? Math.ceil(decoded.length / HEX_BYTES) : rowStarts.length;
const rowStart = index => hexShown ? index * HEX_BYTES : rowStarts[index];
const rowEnd = index => Math.min(decoded.length, hexShown ? (index + 1) * HEX_BYTES
                                 : index + 1 < rowStarts.length ? rowStarts[index + 1] : decoded.length);

// One character per byte: printable ASCII as it is, anything else as a mark; in the hex view
// two digits and a space.
function byteText(from, to) {
  let text = "";
  if (hexShown) {
    for (let i = from; i < to; i++) text += decoded[i].toString(16).padStart(2, "0") + " ";
    return text;
  }
  for (let i = from; i < to; i++) {
    const byte = decoded[i];
    text += byte >= 32 && byte <= 126 ? String.fromCharCode(byte)
          : byte === 10 ? "↵" : byte === 9 ? "→" : "·";
  }
  return text;
}

let selected = -1;        // the selected record, or -1
let source = null;        // the bytes the selected match copies: [from, to)
let found = null;         // the bytes the search found last: [from, to)
let costShown = false;

// The marked ranges of bytes that touch [from, to): [first, end, class], the copied source, the
// search's find and the runs of a rawrecover map.
function rangesIn(from, to) {
  const ranges = [];
  if (source) ranges.push([source[0], source[1], "source"]);
  if (found) ranges.push([found[0], found[1], "found"]);
  for (let i = Math.max(0, lastIndexAtMost(mapStart, from)); i < mapStart.length && mapStart[i] < to; i++)
    ranges.push([mapStart[i], mapStart[i] + mapCount[i], MAP_CLASSES[mapClass[i]]]);
  return ranges.filter(([first, end]) => first < to && end > from);
}

function drawDecodedRow(index) {
  const row = element("div", "row");
  const from = rowStart(index), to = rowEnd(index);
  if (hexShown) row.append(element("span", "at", from.toString().padStart(9)));
  const ranges = rangesIn(from, to);
  let maker = lastAtMost(makers, outAt, from);
  for (let at = from; at < to;) {
    const r = makers[maker];
    const makerEnd = maker + 1 < makers.length ? outAt[makers[maker + 1]] : decoded.length;
    let end = Math.min(makerEnd, to);
    // A piece ends where a marked range starts or ends, so that it marks exact bytes.
    for (const [first, last] of ranges) {
      if (at < first && first < end) end = first;
      if (at < last && last < end) end = last;
    }
    const text = byteText(at, end);
    const piece = element("span", kinds[r] === LITERAL ? "lit" : kinds[r] === MATCH ? "match" : "stored", text);
    if (maker % 2) piece.classList.add("odd");
    if (r === selected) piece.classList.add("selected");
    if (hasFault(r)) piece.classList.add("fault");
    for (const [first, last, name] of ranges) if (at >= first && at < last) piece.classList.add(name);
    if (costShown) piece.style.background = costColour(bitsPerByte(r));
    // A block's first byte carries a mark before it.
    const block = at === outAt[r] ? blockOf(r) : null;
    if (block && block.firstOut === at && at > 0) {
      piece.classList.add("block-start");
      piece.title = `block ${block.number} starts here`;
    }
    piece.dataset.rec = r;
    piece.dataset.start = at;
    row.append(piece);
    at = end;
    if (end === makerEnd) maker++;
  }
  return row;
}
const decodedView = virtualRows(document.getElementById("decoded"), rowCountNow(), drawDecodedRow);

// ---- The bit view ------------------------------------------------------------------------

// Each row: BIT_ROW_BYTES input bytes as their bits, in reading order (each byte's bit 0
// first), grouped by the field they belong to, then the bytes in hexadecimal.
const BIT_ROW_BYTES = 8, BIT_ROW = 8 * BIT_ROW_BYTES;
const firstByte = Math.floor(firstBit / 8);
const KIND_CLASS = { [LITERAL]: "lit", [MATCH]: "match", [END]: "end", [STORED]: "stored", [STREAM_END]: "trail" };
const rowOfBit = bit => Math.floor(bit / BIT_ROW);

function bitDigits(from, to) {
  let text = "";
  for (let at = from; at < to; at++) text += bitAt(at);
  return text;
}

// One piece of a field within one byte: its digits, linked to its record.
function bitPiece(from, to, r, field, kind, label, fieldStart) {
  const piece = element("span", "bit " + kind, bitDigits(from, to));
  if (from % 8 === 0) piece.classList.add("byte-start");
  if (r < 0) return piece;
  piece.classList.add(KIND_CLASS[kinds[r]] || "hdr");
  if (r === selected) piece.classList.add("selected");
  if (hasFault(r)) piece.classList.add("fault");
  Object.assign(piece.dataset, { rec: r, field, label, bit: fieldStart });
  return piece;
}

function drawBitsRow(index) {
  const row = element("div", "row");
  row.append(element("span", "at", "@" + (firstByte + index * BIT_ROW_BYTES).toString(16).toUpperCase().padStart(8, "0")));
  const from = index * BIT_ROW, to = Math.min(from + BIT_ROW, 8 * input.length);
  const parts = [];
  // Padding before a stored block's LEN belongs to the record after it: look a byte further.
  for (let i = Math.max(0, lastAtMost(owners, pos, from)); i < owners.length && pos[owners[i]] < to + 8; i++) {
    const r = owners[i];
    partsOf(r, from, to, (first, count, field, kind, label) => parts.push([first, count, field, kind, label, r]));
  }
  let at = from;
  const pieces = (end, r, field, kind, label, fieldStart) => {
    // Split at every byte's start, which the view marks.
    for (; at < end; at = Math.min(end, 8 * (Math.floor(at / 8) + 1)))
      row.append(bitPiece(at, Math.min(end, 8 * (Math.floor(at / 8) + 1)), r, field, kind, label, fieldStart));
  };
  for (const [first, count, field, kind, label, r] of parts) {
    if (first + count <= at) continue;
    if (first > at) pieces(Math.min(first, to), -1, "", "unread", "");
    pieces(Math.min(first + count, to), r, field, kind, label, first);
  }
  if (at < to) pieces(to, -1, "", "unread", "");
  let hex = "";
  for (let i = from / 8; i < to / 8; i++) hex += " " + input[i].toString(16).toUpperCase().padStart(2, "0");
  row.append(element("span", "hexdump", hex));
  return row;
}
const bitsView = virtualRows(document.getElementById("bits"), Math.ceil(input.length / BIT_ROW_BYTES), drawBitsRow);

// ---- Summary, block strip and block panel -----------------------------------------------

document.getElementById("input-name").textContent = inputName;
document.title = "deflatelist: " + inputName;
const lastByte = Math.max(firstByte, Math.ceil((firstBit + endBit) / 8) - 1);
document.getElementById("extent").textContent =
  position(0).replace(/\.\d$/, "") + " to " + position(8 * (lastByte - firstByte)).replace(/\.\d$/, "") +
  ` (${lastByte - firstByte + 1} bytes)`;
document.getElementById("block-count").textContent = blocks.length;
document.getElementById("decoded-size").textContent = decoded.length + " bytes";
document.getElementById("item-count").textContent = itemCount;
// The fault that ended decoding, and the first of those read through (a distance before the
// start, a stored length that fails its check), which decoding passes yet the run reports.
const faultLines = [];
if (faultBit !== null) faultLines.push(`${position(faultBit)} ${faultText}`);
// Of each kind read through, the first place and how many there are.
for (const [kind, text] of [[MATCH, constants.faults.distanceTooFar], [STORED, constants.faults.storedLength]]) {
  const places = readThrough.filter(r => kinds[r] === kind);
  if (places.length)
    faultLines.push(`${position(pos[places[0]])} ${text} (read through` +
                    (places.length > 1 ? `, ${places.length} places)` : ")"));
}
document.getElementById("fault").textContent = faultLines.length ? faultLines.join("; ") : "none";
if (mapStart.length) {
  const totals = [0, 0, 0];
  for (let i = 0; i < mapStart.length; i++) totals[mapClass[i]] += mapCount[i];
  document.getElementById("map-entry").hidden = false;
  document.getElementById("map-totals").textContent =
    MAP_CLASSES.map((name, k) => `${totals[k]} ${name}`).join(", ") + " bytes";
}

const strip = document.getElementById("strip");
const faultBlocks = new Set(faultRecords.map(r => blockOf(r).index));
for (const block of blocks) {
  const bar = element("div", "bar type" + block.type);
  const end = block.endPos !== null ? block.endPos : endBit;
  bar.style.flexGrow = Math.max(1, end - block.pos);
  const s = block.statistics;
  bar.textContent = `${block.number} ${TYPE_NAMES[block.type]} ` + (s ? `${s[3]} B` : "unfinished");
  bar.title = `block ${block.number}, ${TYPE_NAMES[block.type] || "type " + block.type}: ` +
              (s ? statisticsLine(s) : "ends at the fault");
  if (faultBlocks.has(block.index)) bar.classList.add("fault");
  bar.dataset.block = block.index;
  strip.append(bar);
}
strip.addEventListener("click", event => {
  const bar = event.target.closest(".bar");
  if (bar) select(blocks[bar.dataset.block].record, true);
});

function lengthChart(title, lengths) {
  const chart = element("div");
  chart.append(element("div", "chart-title", title));
  const bars = element("div", "chart");
  lengths.forEach((length, symbol) => {
    const bar = element("div", "bar");
    bar.style.height = length * 4 + "px";
    bar.title = `symbol ${symbol}: length ${length}`;
    bars.append(bar);
  });
  chart.append(bars);
  return chart;
}

// What a symbol of each code stands for, for the readable tables: [meaning, base, extra bits].
function symbolMeaning(code, symbol) {
  const range = (base, extra) => extra ? `${base}-${base + (1 << extra) - 1}` : `${base}`;
  if (code === "code-length") {
    if (symbol < REPEAT_PREVIOUS) return [`length ${symbol}`, "", 0];
    const shortest = repeatShortest(symbol), extra = repeatExtra(symbol);
    return [symbol === REPEAT_PREVIOUS ? `previous length ${range(shortest, extra)} times`
            : `${range(shortest, extra)} zeros`, shortest, extra];
  }
  if (code === "distance")
    return symbol < DISTANCE_BASE.length ? [`distance ${range(DISTANCE_BASE[symbol], DISTANCE_EXTRA[symbol])}`,
                                            DISTANCE_BASE[symbol], DISTANCE_EXTRA[symbol]] : ["unused", "", 0];
  if (symbol < END_OF_BLOCK) return [`literal ${byteName(symbol)}`, "", 0];
  if (symbol === END_OF_BLOCK) return ["end of block", "", 0];
  const l = symbol - FIRST_LENGTH_SYMBOL;
  return l < LENGTH_BASE.length ? [`length ${range(LENGTH_BASE[l], LENGTH_EXTRA[l])}`, LENGTH_BASE[l], LENGTH_EXTRA[l]]
                                : ["unused", "", 0];
}
function codeTable(title, code, lengths, codes) {
  const table = element("table", "codes");
  table.append(element("caption", null, title));
  const head = element("tr");
  for (const name of ["symbol", "means", "base", "extra bits", "length", "code"]) head.append(element("th", null, name));
  table.append(head);
  lengths.forEach((length, symbol) => {
    if (!length) return;
    const row = element("tr");
    const [meaning, base, extra] = symbolMeaning(code, symbol);
    row.append(element("td", null, symbol), element("td", "mono", meaning), element("td", null, base),
               element("td", null, extra || ""), element("td", null, length),
               element("td", "mono", binary(codes[symbol], length)));
    table.append(row);
  });
  return table;
}
// The canonical code as a tree: each branch by the bit that leads to it, each leaf its symbol.
function codeTree(code, lengths, codes) {
  const leaves = [];
  lengths.forEach((length, symbol) => { if (length) leaves.push([binary(codes[symbol], length), symbol]); });
  leaves.sort((x, y) => x[0] < y[0] ? -1 : 1);
  let text = "", previous = "";
  for (const [bits, symbol] of leaves) {
    // Branches not yet drawn: from where this code parts from the one before.
    let common = 0;
    while (common < previous.length && previous[common] === bits[common]) common++;
    for (let depth = common; depth < bits.length - 1; depth++) text += "  ".repeat(depth) + bits[depth] + "\n";
    text += "  ".repeat(bits.length - 1) + bits[bits.length - 1] + ` ── ${symbol}: ${symbolMeaning(code, symbol)[0]}  (${bits})\n`;
    previous = bits;
  }
  return element("pre", "tree", text);
}
// How the code's lengths give its codes: per length, how many codes and the first of them.
function canonicalSteps(lengths, codes) {
  const table = element("table", "codes");
  const head = element("tr");
  for (const name of ["length", "codes", "first code", "first symbol"]) head.append(element("th", null, name));
  table.append(head);
  for (let length = 1; length <= 15; length++) {
    const symbols = [];
    lengths.forEach((l, symbol) => { if (l === length) symbols.push(symbol); });
    if (!symbols.length) continue;
    const row = element("tr");
    row.append(element("td", null, length), element("td", null, symbols.length),
               element("td", "mono", binary(codes[symbols[0]], length)), element("td", null, symbols[0]));
    table.append(row);
  }
  return table;
}
const CANONICAL_WALK = "How a canonical code follows from its lengths (RFC 1951, 3.2.2): count the codes " +
  "of each length. The shortest codes come first: the first code of a length is the first code of the " +
  "length before, plus how many codes that length has, with one more bit (0) at its end. Within one length " +
  "the symbols take consecutive codes in the order of their numbers. So the lengths alone fix every code, " +
  "and a block stores only the lengths.";

let shownBlock = null;
function showBlock(block) {
  if (block === shownBlock) return;
  shownBlock = block;
  const panel = document.getElementById("block-panel");
  panel.replaceChildren();
  for (const bar of strip.children) bar.classList.toggle("current", Number(bar.dataset.block) === block.index);
  panel.append(element("div", "mono", listingLine(block.record)));
  if (block.statistics) panel.append(element("div", "mono", statisticsLine(block.statistics)));
  if (block.type === STORED_BLOCK) {
    const stored = block.record + 1;
    if (stored < recordCount && kinds[stored] === STORED) panel.append(element("div", "mono", listingLine(stored)));
    return;
  }
  if (block.header) panel.append(element("div", "mono", listingLine(block.record + 1)));
  const codes = [];
  if (block.codeLengths) codes.push(["code-length code", "code-length", block.codeLengths, block.codeLengthBits]);
  const fixed = block.type === FIXED_BLOCK ? "fixed " : "";
  if (block.litlen) codes.push([fixed + "literal/length code", "litlen", block.litlen, block.litlenBits]);
  if (block.distance) codes.push([fixed + "distance code", "distance", block.distance, block.distanceBits]);
  if (block.symbols.length) {
    // The code description, one code-length symbol a step: j and k walk it, a click picks one.
    const steps = element("details", "steps");
    steps.open = true;
    steps.append(element("summary", null, `code description: ${block.symbols.length} code-length symbols ` +
                         "give the literal/length and distance lengths (j/k step)"));
    const list = element("ol", "mono");
    for (const r of block.symbols) {
      const item = element("li", null, codeLengthSymbolText(r));
      item.dataset.rec = r;
      list.append(item);
    }
    steps.append(list);
    panel.append(steps);
  }
  const charts = element("div", "charts");
  for (const [title, , lengths] of codes) charts.append(lengthChart(title + ": length by symbol", lengths));
  panel.append(charts);
  if (!codes.length) return;
  // The tables and trees are long: made only when asked for.
  const lazy = (title, make) => {
    const details = element("details");
    details.append(element("summary", null, title));
    details.addEventListener("toggle", () => {
      if (details.open && details.children.length === 1) for (const made of make()) details.append(made);
    });
    panel.append(details);
  };
  lazy("code tables: symbol, meaning, base, extra bits, length, code",
       () => codes.map(([title, code, lengths, bits]) => codeTable(title, code, lengths, bits)));
  // Side by side, each under its title.
  const beside = made => {
    const row = element("div", "beside");
    for (const [title, part] of made) {
      const column = element("div");
      column.append(element("h3", null, title), part);
      row.append(column);
    }
    return row;
  };
  lazy("code trees: each code as the branches its bits take",
       () => [beside(codes.map(([title, code, lengths, bits]) => [title, codeTree(code, lengths, bits)]))]);
  lazy("how canonical codes are assigned",
       () => [element("p", null, CANONICAL_WALK),
              beside(codes.map(([title, , lengths, bits]) => [title, canonicalSteps(lengths, bits)]))]);
}

// ---- Selection, hovering and the cost switch --------------------------------------------

// Selects record r in every view; reveal brings it into view in each.
function select(r, reveal) {
  selected = r;
  source = kinds[r] === MATCH ? [outAt[r] - fieldB[r], outAt[r] - fieldB[r] + fieldA[r]] : null;
  showBlock(blockOf(r));
  for (const step of document.querySelectorAll("#block-panel li[data-rec]")) {
    step.classList.toggle("selected", Number(step.dataset.rec) === r);
    if (reveal && Number(step.dataset.rec) === r) step.scrollIntoView({ block: "nearest" });
  }
  if (reveal) {
    if (producesBytes(kinds[r]) || kinds[r] === BLOCK) decodedView.show(rowOfByte(outAt[r]));
    bitsView.show(rowOfBit(pos[r]));
  }
  selectedLine.textContent = listingLine(r);
  decodedView.drawNow();
  bitsView.drawNow();
}
const selectedLine = document.getElementById("selected-line");

document.getElementById("decoded").addEventListener("click", event => {
  const piece = event.target.closest("span[data-rec]");
  if (!piece) return;
  const r = Number(piece.dataset.rec);
  if (piece.classList.contains("source") && selected >= 0) {
    // Back from the copied bytes to the match that copies them.
    decodedView.show(rowOfByte(outAt[selected]));
    bitsView.show(rowOfBit(pos[selected]));
    return;
  }
  select(r, false);
  bitsView.show(rowOfBit(pos[r]));
  // The match and its source both in view where they fit, else the source beside the line.
  if (source) decodedView.show(rowOfByte(source[0]));
  if (source) selectedLine.textContent = listingLine(r) + "   copies: " + byteText(source[0], Math.min(source[1], source[0] + 64));
});
document.getElementById("bits").addEventListener("click", event => {
  const mark = event.target.closest("span[data-rec]");
  if (mark) select(Number(mark.dataset.rec), true);
});
document.getElementById("block-panel").addEventListener("click", event => {
  const step = event.target.closest("li[data-rec]");
  if (step) select(Number(step.dataset.rec), true);
});

const hoverLine = document.getElementById("hover-line");
for (const view of ["decoded", "bits"])
  document.getElementById(view).addEventListener("mouseover", event => {
    const item = event.target.closest("[data-rec]");
    if (!item) return;
    const line = listingLine(Number(item.dataset.rec));
    // A field of the bit view says which field it is before the line of its record.
    hoverLine.textContent = item.dataset.label ? `${item.dataset.field}: ${item.dataset.label}   |   ${line}` : line;
  });

document.getElementById("cost-switch").addEventListener("change", event => {
  costShown = event.target.checked;
  document.getElementById("cost-legend").hidden = !costShown;
  decodedView.drawNow();
});
function showHex(on) {
  hexShown = on;
  document.getElementById("hex-switch").checked = on;
  decodedView.setRowCount(rowCountNow());
  if (selected >= 0 && producesBytes(kinds[selected])) decodedView.show(rowOfByte(outAt[selected]));
  decodedView.drawNow();
}
document.getElementById("hex-switch").addEventListener("change", event => showHex(event.target.checked));

// ---- Keys, going to an offset, searching ------------------------------------------------

// The index in list (ascending) of the last entry at most value, or -1.
function lastIndexAtMost(list, value) {
  let low = 0, high = list.length - 1, at = -1;
  while (low <= high) { const mid = (low + high) >> 1; if (list[mid] <= value) { at = mid; low = mid + 1; } else high = mid - 1; }
  return at;
}
// Steps by one in list (records, ascending) from the selection, forward or back.
function stepIn(list, forward) {
  if (!list.length) return;
  const at = selected < 0 ? -1 : lastIndexAtMost(list, selected);
  const exact = at >= 0 && list[at] === selected;
  const next = forward ? at + 1 : exact ? at - 1 : at;
  if (next >= 0 && next < list.length) select(list[next], true);
}
const blockRecords = blocks.map(block => block.record);
const status = document.getElementById("status");

// "@1A2B" or "@1A2B.3": a byte (and bit) of the input; a decimal number: a decoded byte.
function goTo(text) {
  const inInput = /^\s*@([0-9a-f]+)(?:\.([0-7]))?\s*$/i.exec(text);
  if (inInput) {
    const bit = 8 * parseInt(inInput[1], 16) + Number(inInput[2] || 0) - firstBit;
    const owner = ownerAt(bit);
    if (bit < 0 || owner < 0 || bit >= endBit) { status.textContent = "not in the stream"; return; }
    select(owners[owner], true);
  } else if (/^\s*\d+\s*$/.test(text) && Number(text) < decoded.length) {
    select(makerOf(Number(text)), true);
    decodedView.show(rowOfByte(Number(text)));
  } else {
    status.textContent = "not an offset: @hex for the input, decimal for the decoded bytes";
    return;
  }
  status.textContent = "";
}
// Finds text (as UTF-8) in the decoded bytes after the last find or the selection, round to the start.
function search(text) {
  const wanted = new TextEncoder().encode(text);
  if (!wanted.length) return;
  const from = found ? found[0] + 1 : selected >= 0 ? outAt[selected] : 0;
  const findFrom = start => {
    for (let at = decoded.indexOf(wanted[0], start); at >= 0 && at + wanted.length <= decoded.length;
         at = decoded.indexOf(wanted[0], at + 1)) {
      let k = 1;
      while (k < wanted.length && decoded[at + k] === wanted[k]) k++;
      if (k === wanted.length) return at;
    }
    return -1;
  };
  let at = findFrom(from);
  if (at < 0) at = findFrom(0);
  if (at < 0) { found = null; status.textContent = "not found"; decodedView.drawNow(); return; }
  found = [at, at + wanted.length];
  status.textContent = `found at decoded byte ${at}`;
  select(makerOf(at), true);
  decodedView.show(rowOfByte(at));
}
for (const [id, action] of [["go-to", goTo], ["search", search]])
  document.getElementById(id).addEventListener("keydown", event => {
    if (event.key === "Enter") action(event.target.value);
    if (event.key === "Escape") event.target.blur();
  });

document.addEventListener("keydown", event => {
  if (event.target.closest("input") || event.ctrlKey || event.metaKey || event.altKey) return;
  const keys = {
    j: () => stepIn(owners, true), k: () => stepIn(owners, false),
    n: () => stepIn(blockRecords, true), p: () => stepIn(blockRecords, false),
    f: () => stepIn(faultRecords, true), F: () => stepIn(faultRecords, false),
    g: () => document.getElementById("go-to").focus(), "/": () => document.getElementById("search").focus(),
    x: () => showHex(!hexShown),
  };
  if (!keys[event.key]) return;
  event.preventDefault();
  keys[event.key]();
});

// Binary data read better in hexadecimal: the view starts so when many bytes are not text.
{
  let odd = 0;
  const sample = Math.min(decoded.length, 4096);
  for (let i = 0; i < sample; i++) if (decoded[i] < 9 || (decoded[i] > 13 && decoded[i] < 32) || decoded[i] > 126) odd++;
  if (sample && odd > sample / 10) showHex(true);
}
if (blocks.length) showBlock(blocks[0]);
performance.mark("deflatelist: drawn");
document.body.dataset.ready = "true";
