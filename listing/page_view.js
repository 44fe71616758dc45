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
  const scale = Math.max(1, rowCount * ROW / TALLEST);
  spacer.style.height = rowCount * ROW / scale + "px";
  let pending = false, drawn = "";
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
function rowOfByte(byte) {
  let low = 0, high = rowStarts.length - 1;
  while (low < high) { const mid = (low + high + 1) >> 1; if (rowStarts[mid] <= byte) low = mid; else high = mid - 1; }
  return low;
}

// One character per byte: printable ASCII as it is, anything else as a mark.
function byteText(from, to) {
  let text = "";
  for (let i = from; i < to; i++) {
    const byte = decoded[i];
    text += byte >= 32 && byte <= 126 ? String.fromCharCode(byte)
          : byte === 10 ? "↵" : byte === 9 ? "→" : "·";
  }
  return text;
}

let selected = -1;        // the selected record, or -1
let source = null;        // the bytes the selected match copies: [from, to)
let costShown = false;

function drawDecodedRow(index) {
  const row = element("div", "row");
  const from = rowStarts[index];
  const to = index + 1 < rowStarts.length ? rowStarts[index + 1] : decoded.length;
  let maker = lastAtMost(makers, outAt, from);
  for (let at = from; at < to;) {
    const r = makers[maker];
    const makerEnd = maker + 1 < makers.length ? outAt[makers[maker + 1]] : decoded.length;
    let end = Math.min(makerEnd, to);
    // A piece ends where the highlighted source starts or ends, so that it marks exact bytes.
    if (source && at < source[0] && source[0] < end) end = source[0];
    if (source && at < source[1] && source[1] < end) end = source[1];
    const text = byteText(at, end);
    const piece = element("span", kinds[r] === LITERAL ? "lit" : kinds[r] === MATCH ? "match" : "stored", text);
    if (maker % 2) piece.classList.add("odd");
    if (r === selected) piece.classList.add("selected");
    if (source && at >= source[0] && at < source[1]) piece.classList.add("source");
    if (costShown) piece.style.background = costColour(bitsPerByte(r));
    piece.dataset.rec = r;
    piece.dataset.start = at;
    row.append(piece);
    at = end;
    if (end === makerEnd) maker++;
  }
  return row;
}
const decodedView = virtualRows(document.getElementById("decoded"), decoded.length ? rowStarts.length : 0,
                                drawDecodedRow);

// ---- The bits view ----------------------------------------------------------------------

const BYTES_PER_ROW = 16;
const firstByte = Math.floor(firstBit / 8);
const BIT_CLASS = { [LITERAL]: "lit", [MATCH]: "match", [END]: "end", [STORED]: "stored" };

function drawBitsRow(index) {
  const row = element("div", "row");
  row.append(element("span", "at", "@" + (firstByte + index * BYTES_PER_ROW).toString(16).toUpperCase().padStart(8, "0")));
  const from = index * BYTES_PER_ROW;
  let owner = ownerAt(8 * from);
  for (let i = from; i < Math.min(from + BYTES_PER_ROW, input.length); i++) {
    const cell = element("span", "byte");
    cell.append(element("span", "hex", input[i].toString(16).toUpperCase().padStart(2, "0")));
    const bits = element("span", "bits");
    for (let k = 0; k < 8; k++) {
      const bit = 8 * i + k;
      while (owner + 1 < owners.length && pos[owners[owner + 1]] <= bit) owner++;
      const r = owner < 0 || bit >= endBit ? -1 : owners[owner];
      const mark = element("span", r < 0 ? "none" : BIT_CLASS[kinds[r]] || "header");
      if (r >= 0) {
        if (owner % 2) mark.classList.add("odd");
        if (r === selected) mark.classList.add("selected");
        mark.dataset.rec = r;
      }
      bits.append(mark);
    }
    cell.append(bits);
    row.append(cell);
  }
  return row;
}
const bitsView = virtualRows(document.getElementById("bits"), Math.ceil(input.length / BYTES_PER_ROW), drawBitsRow);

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
document.getElementById("fault").textContent = faultBit === null ? "none" : `${position(faultBit)} ${faultText}`;

const TYPE_NAMES = ["stored", "fixed", "dynamic"];
const strip = document.getElementById("strip");
for (const block of blocks) {
  const bar = element("div", "bar type" + block.type);
  const end = block.endPos !== null ? block.endPos : endBit;
  bar.style.flexGrow = Math.max(1, end - block.pos);
  const s = block.statistics;
  bar.textContent = s ? `${block.number}: ${s[0]} ${s[1]} ${s[2]} ${s[3]}` : `${block.number}: unfinished`;
  bar.title = `block ${block.number}, ${TYPE_NAMES[block.type] || "type " + block.type}: ` +
              (s ? statisticsLine(s) : "ends at the fault");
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
function codeTable(title, lengths, codes) {
  const table = element("table", "codes");
  table.append(element("caption", null, title));
  const head = element("tr");
  for (const name of ["symbol", "length", "code"]) head.append(element("th", null, name));
  table.append(head);
  lengths.forEach((length, symbol) => {
    if (!length) return;
    const row = element("tr");
    row.append(element("td", null, symbol), element("td", null, length),
               element("td", "mono", codes[symbol].toString(2).padStart(length, "0")));
    table.append(row);
  });
  return table;
}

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
  if (block.codeLengths) codes.push(["code-length code", block.codeLengths, block.codeLengthBits]);
  const fixed = block.type === FIXED_BLOCK ? "fixed " : "";
  if (block.litlen) codes.push([fixed + "literal/length code", block.litlen, block.litlenBits]);
  if (block.distance) codes.push([fixed + "distance code", block.distance, block.distanceBits]);
  const charts = element("div", "charts");
  for (const [title, lengths] of codes) charts.append(lengthChart(title + ": length by symbol", lengths));
  panel.append(charts);
  if (!codes.length) return;
  // The tables are long: made only when asked for.
  const details = element("details");
  details.append(element("summary", null, "code tables: symbol, length, code bits"));
  details.addEventListener("toggle", () => {
    if (details.open && details.children.length === 1)
      for (const [title, lengths, bits] of codes) details.append(codeTable(title, lengths, bits));
  });
  panel.append(details);
}

// ---- Selection, hovering and the cost switch --------------------------------------------

// Selects record r in both views; reveal brings it into view in each.
function select(r, reveal) {
  selected = r;
  source = kinds[r] === MATCH ? [outAt[r] - fieldB[r], outAt[r] - fieldB[r] + fieldA[r]] : null;
  showBlock(blockOf(r));
  if (reveal) {
    if (producesBytes(kinds[r]) || kinds[r] === BLOCK) decodedView.show(rowOfByte(outAt[r]));
    bitsView.show(Math.floor(pos[r] / 8 / BYTES_PER_ROW));
  }
  decodedView.drawNow();
  bitsView.drawNow();
}

document.getElementById("decoded").addEventListener("click", event => {
  const piece = event.target.closest("span[data-rec]");
  if (!piece) return;
  const r = Number(piece.dataset.rec);
  if (piece.classList.contains("source") && selected >= 0) {
    // Back from the copied bytes to the match that copies them.
    decodedView.show(rowOfByte(outAt[selected]));
    bitsView.show(Math.floor(pos[selected] / 8 / BYTES_PER_ROW));
    return;
  }
  select(r, false);
  bitsView.show(Math.floor(pos[r] / 8 / BYTES_PER_ROW));
  if (source) decodedView.show(rowOfByte(source[0]));
});
document.getElementById("bits").addEventListener("click", event => {
  const mark = event.target.closest("span[data-rec]");
  if (mark) select(Number(mark.dataset.rec), true);
});

const hoverLine = document.getElementById("hover-line");
for (const view of ["decoded", "bits"])
  document.getElementById(view).addEventListener("mouseover", event => {
    const item = event.target.closest("[data-rec]");
    if (item) hoverLine.textContent = listingLine(Number(item.dataset.rec));
  });

document.getElementById("cost-switch").addEventListener("change", event => {
  costShown = event.target.checked;
  document.getElementById("cost-legend").hidden = !costShown;
  decodedView.drawNow();
});

if (blocks.length) showBlock(blocks[0]);
performance.mark("deflatelist: drawn");
document.body.dataset.ready = "true";
