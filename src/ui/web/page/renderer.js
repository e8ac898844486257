// Draws the element trees that the app sends over the page's WebSocket and
// sends the user's events back, addressed by element id. Everything the screens
// look like comes from the tree; this file only knows how each kind is drawn.
import { h, render, Component, createRef } from './preact.module.js';
import { ICONS } from './icons.js';
import { Desktop } from './desktop.js';

let socket = null;
let root = null;
let rev = 0;
// Every element of the shown tree by id. Patches replace a changed element and
// its ancestors with fresh objects, so an unchanged subtree keeps its identity
// and is not drawn again.
let byId = new Map();

function send(message) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
}
function fire(id, type, value) {
  send({ t: 'event', rev, id, type, value: value === undefined ? null : value });
}

// ---- values -------------------------------------------------------------

function color(c) {
  if (!c) return undefined;
  const v = parseInt(c.slice(1), 16);
  const a = (v >>> 24) & 255, r = (v >>> 16) & 255, g = (v >>> 8) & 255, b = v & 255;
  return `rgba(${r},${g},${b},${(a / 255).toFixed(3)})`;
}
const px = (v) => (v === undefined || v === null ? undefined : `${v}px`);
// [left, top, right, bottom] -> CSS order.
const insets = (a) => (a ? `${a[1]}px ${a[2]}px ${a[3]}px ${a[0]}px` : undefined);
// [topLeft, topRight, bottomRight, bottomLeft] is CSS order already.
const corners = (a) => (a ? a.map((v) => `${v}px`).join(' ') : undefined);
const gradient = (g) => (g ? `linear-gradient(${g.angle}deg, ${color(g.from)}, ${color(g.to)})` : undefined);
// A line's thickness in whole device pixels, at least one, as the browser draws a
// border: a fractional one lands on a pixel row or on none by where it falls, so
// every other divider of a list would vanish.
const lineThickness = (t) => (t > 0 ? Math.max(1, Math.round(t * (window.devicePixelRatio || 1))) / (window.devicePixelRatio || 1) : 0);
const border = (b) => (b ? `${b.width}px solid ${color(b.color)}` : undefined);
const shadow = (s) => (s ? `${s.dx}px ${s.dy}px ${s.blur}px ${color(s.color)}` : undefined);
const justify = { start: 'flex-start', center: 'center', end: 'flex-end', between: 'space-between',
  around: 'space-around', evenly: 'space-evenly', stretch: 'stretch' };
const alignItems = { start: 'flex-start', center: 'center', end: 'flex-end', stretch: 'stretch' };

function textStyle(p) {
  return {
    fontSize: px(p.size ?? 14), fontWeight: p.weight, color: color(p.color),
    lineHeight: p.lineHeight, textAlign: p.align, fontFamily: p.family,
    wordSpacing: px(p.wordSpacing), fontStyle: p.italic ? 'italic' : undefined,
    textDecoration: p.underline ? 'underline' : undefined,
    userSelect: p.selectable ? 'text' : undefined,
  };
}

// Lucide's 24-unit line icons in the element's colour; a name without one shows its initial.
function icon(name, size) {
  const shapes = ICONS[name];
  if (!shapes) return (name || '?').slice(0, 1).toUpperCase();
  return h('svg', { width: size, height: size, viewBox: '0 0 24 24', fill: name.endsWith('_filled') ? 'currentColor' : 'none',
    stroke: 'currentColor', 'stroke-width': 2, 'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true' },
  shapes.map(([tag, attrs], i) => h(tag, { key: i, ...attrs })));
}

// ---- gestures -------------------------------------------------------------

// What takes a click takes the keyboard too: Tab reaches it, Enter or Space
// activates it (only when it has the focus itself, not a field inside it).
function keys(activate) {
  return {
    tabIndex: 0,
    onKeyDown: (ev) => {
      if (ev.target !== ev.currentTarget || (ev.key !== 'Enter' && ev.key !== ' ')) return;
      ev.preventDefault();
      ev.stopPropagation();
      activate();
    },
  };
}

// Taps and long presses on any element that handles them.
function gestures(e, extra = {}) {
  const on = e.on || [];
  const props = {};
  if (on.includes('tap')) {
    props.onClick = (ev) => {
      ev.stopPropagation();
      if (ev.currentTarget.__longPressed) { ev.currentTarget.__longPressed = false; return; }
      fire(e.id, 'tap');
    };
    props.role = 'button';
    Object.assign(props, keys(() => fire(e.id, 'tap')));
  }
  if (on.includes('longPress')) {
    props.onPointerDown = (ev) => {
      const target = ev.currentTarget;
      target.__longPressed = false;
      clearTimeout(target.__lp);
      target.__lp = setTimeout(() => { target.__longPressed = true; fire(e.id, 'longPress'); }, 500);
    };
    const cancel = (ev) => clearTimeout(ev.currentTarget.__lp);
    props.onPointerUp = cancel;
    props.onPointerLeave = cancel;
    props.onContextMenu = (ev) => { ev.preventDefault(); fire(e.id, 'longPress'); };
  }
  const p = e.p || {};
  if (p.tooltip) { props['data-tip'] = p.tooltip; props['aria-label'] = p.tooltip; }
  // A text that changes in place (a summary, an outcome) is read out when it does.
  if (p.live) props['aria-live'] = 'polite';
  if (p.dragHandle) {
    props['data-handle'] = '1';
    // A press held 200 ms marks the handle active (its look from the element), until the pointer lifts.
    if (p.activeColor) props.style = { ...(props.style || {}), '--z-handle-active': color(p.activeColor) };
    props.onPointerDownCapture = (ev) => {
      const node = ev.currentTarget;
      clearTimeout(node.__press);
      node.__press = setTimeout(() => node.isConnected && node.classList.add('z-handle-active'), 200);
      // The list captures the pointer while it drags: the lift is heard on the window.
      const idle = () => {
        clearTimeout(node.__press);
        node.classList.remove('z-handle-active');
        window.removeEventListener('pointerup', idle, true);
        window.removeEventListener('pointercancel', idle, true);
      };
      window.addEventListener('pointerup', idle, true);
      window.addEventListener('pointercancel', idle, true);
    };
  }
  return Object.assign(props, extra);
}

function base(e, cls, style, extra) {
  const attrs = gestures(e, extra);
  attrs.key = e.id;
  attrs['data-id'] = e.id;
  if (e.key) attrs['data-key'] = e.key;
  attrs.class = cls;
  attrs.style = style;
  return attrs;
}

// One element; drawn again only when the patch replaced its object.
class Node extends Component {
  shouldComponentUpdate(next) { return next.e !== this.props.e; }
  render({ e }) { return draw(e); }
}
const nodeOf = (c) => h(Node, { key: c.id, e: c });
const kids = (e) => (e.c || []).map(nodeOf);

// ---- stateful kinds -----------------------------------------------------

class FitText extends Component {
  constructor() { super(); this.ref = createRef(); }
  componentDidMount() { this.fit(); }
  componentDidUpdate() { this.fit(); }
  fit() {
    const node = this.ref.current;
    const p = this.props.e.p || {};
    if (!node || !p.minSize) return;
    let size = p.size ?? 14;
    node.style.fontSize = `${size}px`;
    while (node.scrollWidth > node.clientWidth && size > p.minSize) {
      size = Math.max(p.minSize, size - 0.5);
      node.style.fontSize = `${size}px`;
    }
  }
  render({ e, spans }) {
    const p = e.p || {};
    const oneLine = p.maxLines === 1 || p.minSize || (p.ellipsis && !p.maxLines);
    const cls = ['z-text', oneLine ? 'one' : '', p.ellipsis ? 'ellipsis' : '', p.maxLines > 1 ? 'clamp' : '',
      p.fade ? 'fade' : ''].join(' ');
    const style = textStyle(p);
    if (p.maxLines > 1) style.WebkitLineClamp = p.maxLines;
    const attrs = base(e, cls, style, { ref: this.ref });
    if (spans) {
      return h('span', attrs, spans.map((s, i) => h('span', {
        key: i, style: { color: color(s.color), fontWeight: s.weight, fontSize: px(s.size), background: color(s.background) },
      }, s.text)));
    }
    return h('span', attrs, p.text);
  }
}

// Characters (code points) before a UTF-16 offset, and back: the app counts characters.
const chars = (s, units) => Array.from(s.slice(0, units)).length;
const units = (s, n) => Array.from(s).slice(0, n).join('').length;

// One line of a highlighted field, drawn again only when it changed: its runs
// are [length in UTF-16 units, colour number or null, weight or null] each.
const colorNumber = (n) => (n === null || n === undefined ? undefined
  : `rgba(${(n >>> 16) & 255},${(n >>> 8) & 255},${n & 255},${(((n >>> 24) & 255) / 255).toFixed(3)})`);
class HighlightedLine extends Component {
  shouldComponentUpdate(next) {
    return next.runs !== this.props.runs || next.text !== this.props.text || next.br !== this.props.br;
  }
  render({ text, runs, br }) {
    const parts = [];
    let at = 0;
    for (let i = 0; i + 2 < runs.length; i += 3) {
      parts.push(h('span', { key: i, style: { color: colorNumber(runs[i + 1]), fontWeight: runs[i + 2] ?? undefined } },
        text.slice(at, at + runs[i])));
      at += runs[i];
    }
    if (at < text.length) parts.push(text.slice(at));
    if (br) parts.push('\n');
    return h('span', null, parts);
  }
}

// While the field has the focus its text is the page's own: the tree's text is
// taken only when the tree has seen every edit sent (its "edit" equals ours)
// and differs from what we sent, i.e. when the app itself changed the text.
class Field extends Component {
  constructor() {
    super(); this.ref = createRef(); this.composing = false; this.focusRequest = 0; this.selRequest = 0;
    this.edits = 0; this.sent = null;
  }
  componentDidMount() { this.sync(true); }
  componentDidUpdate() { this.sync(false); }
  own() { return this.composing || document.activeElement === this.ref.current; }
  sync(first) {
    const input = this.ref.current;
    const p = this.props.e.p || {};
    if (!input) return;
    const text = p.text ?? '';
    if (!this.own()) {
      if (input.value !== text) input.value = text;
      this.sent = text;
    } else if (!this.composing && (p.edit ?? 0) === this.edits && text !== this.sent && input.value !== text) {
      const at = chars(input.value, input.selectionStart ?? input.value.length);
      input.value = text;
      this.sent = text;
      const caret = units(text, at);
      input.setSelectionRange(caret, caret);
    }
    if ((first && p.autofocus) || (p.focusRequest && p.focusRequest !== this.focusRequest)) {
      this.focusRequest = p.focusRequest || 0;
      input.focus();
    }
    if (p.selRequest && p.selRequest !== this.selRequest && p.sel) {
      this.selRequest = p.selRequest;
      input.setSelectionRange(units(input.value, p.sel[0]), units(input.value, p.sel[1]));
    }
  }
  range(input) {
    const v = input.value;
    return [chars(v, input.selectionStart ?? v.length), chars(v, input.selectionEnd ?? v.length)];
  }
  changed(input, composing) {
    const p = this.props.e.p || {};
    let value = input.value;
    if (p.digitsOnly && !composing) {
      const clean = value.replace(/[^0-9]/g, '');
      if (clean !== value) { input.value = clean; value = clean; }
    }
    this.edits += 1;
    this.sent = value;
    const edit = { text: value, edit: this.edits, sel: this.range(input) };
    if (composing) edit.composing = composing;
    fire(this.props.e.id, 'change', edit);
  }
  render({ e }) {
    const p = e.p || {};
    const on = e.on || [];
    const inputProps = {
      ref: this.ref,
      placeholder: p.hint || '',
      maxLength: p.maxLength || undefined,
      inputMode: p.digitsOnly ? 'numeric' : undefined,
      spellcheck: false,
      style: textStyle(p),
      onInput: (ev) => {
        const input = ev.currentTarget;
        // An input method's text so far: sent with its range, so the app sees it as composing.
        if (this.composing) this.changed(input, this.range(input).map((x, i) => (i === 0 ? this.composeStart : x)));
        else this.changed(input);
      },
      onCompositionStart: (ev) => { this.composing = true; this.composeStart = this.range(ev.currentTarget)[0]; },
      onCompositionEnd: (ev) => { this.composing = false; this.changed(ev.currentTarget); },
      onSelect: (ev) => { if (!this.composing) fire(e.id, 'selection', { sel: this.range(ev.currentTarget) }); },
      onFocus: () => fire(e.id, 'focus', true),
      onBlur: () => fire(e.id, 'focus', false),
      onKeyDown: (ev) => {
        if (ev.key === 'Enter' && !p.multiline && !this.composing && on.includes('submit')) fire(e.id, 'submit');
      },
    };
    const cls = ['z-field', p.frame === false ? '' : 'frame', p.filled ? 'filled' : '', p.lines ? 'hl' : ''].join(' ');
    const style = { background: color(p.fill), borderRadius: corners(p.radius), height: px(p.height) };
    const children = [];
    if (p.lines) {
      const last = p.lines.length - 1;
      const texts = (p.text || '').split('\n');
      children.push(h('pre', { key: 'hl', style: textStyle(p) },
        p.lines.map((runs, i) => h(HighlightedLine, { key: i, text: texts[i] ?? '', runs, br: i < last })), '\n'));
      inputProps.onScroll = (ev) => { const pre = ev.currentTarget.previousSibling; if (pre) pre.scrollTop = ev.currentTarget.scrollTop; };
    }
    children.push(p.multiline || p.lines ? h('textarea', Object.assign({ key: 'in' }, inputProps))
      : h('input', Object.assign({ key: 'in', type: p.obscure ? 'password' : 'text' }, inputProps)));
    if (p.clearButton && p.text) {
      children.push(h('span', { key: 'x', class: 'z-clear', role: 'button', 'aria-label': '清除',
        onClick: () => fire(e.id, 'clear') }, '✕'));
    }
    return h('div', base(e, cls, style), children);
  }
}

class Img extends Component {
  constructor() { super(); this.state = { at: 0 }; }
  componentDidUpdate(prev) {
    if (JSON.stringify(prev.e.p.src) !== JSON.stringify(this.props.e.p.src) && this.state.at) this.setState({ at: 0 });
  }
  render({ e }, { at }) {
    const p = e.p || {};
    const sources = p.src || [];
    const style = { width: px(p.width), height: px(p.height), objectFit: p.fit || 'contain', borderRadius: corners(p.radius),
      filter: p.brightness !== undefined ? `brightness(${p.brightness})` : undefined };
    if (at >= sources.length) {
      return h('div', base(e, 'z-img', { width: px(p.width), height: px(p.height), display: 'flex' }), kids(e));
    }
    const s = sources[at];
    const src = s.asset !== undefined ? s.asset : (s.url ?? s.data);
    return h('img', base(e, 'z-img', style, {
      src, alt: '', referrerpolicy: 'no-referrer', draggable: false,
      onError: () => this.setState({ at: at + 1 }),
    }));
  }
}

// A windowed list or canvas holds rows [first, first + shown) of count, each
// extent high, or (rows of different heights) each as tall as it is drawn
// between spaces `before` and `after` high; it asks for the next window when
// the view nears either end.
function windowed(p) { return p.count !== undefined && (p.extent > 0 || varied(p)); }
function varied(p) { return p.count !== undefined && p.before !== undefined; }
function askWindow(self, node, p, id, shown) {
  if (!windowed(p)) return;
  const size = p.horizontal ? node.clientWidth : node.clientHeight;
  const top = p.horizontal ? node.scrollLeft : node.scrollTop;
  const from = varied(p) ? p.before : p.first * p.extent;
  const to = varied(p) ? (p.horizontal ? node.scrollWidth : node.scrollHeight) - p.after : (p.first + shown) * p.extent;
  const margin = size / 4;
  const short = (p.first > 0 && top < from + margin) || (p.first + shown < p.count && top + size > to - margin);
  const key = `${p.first}:${shown}:${p.count}`;
  if (!short || self.asked === key) return;
  self.asked = key;
  const atEnd = top + size >= node.scrollHeight - 30;
  fire(id, 'scroll', { offset: top, viewport: size, window: true, atEnd });
}
function spacer(key, size, horizontal) {
  return h('div', { key, style: horizontal ? { flex: `0 0 ${size}px`, width: px(size) } : { flex: `0 0 ${size}px`, height: px(size) } });
}

// Where a dragged row would land among `slots` ({slot, at}, in order): after
// every other row whose middle the dragged row's middle (`mid`) has passed.
function dropIndex(d, slots, mid) {
  let to = slots[0].at;
  for (const s of slots) {
    if (s.at === d.from) continue;
    const rect = s.slot.getBoundingClientRect();
    if (mid > rect.top + rect.height / 2) to = s.at < d.from ? s.at + 1 : s.at;
  }
  return to;
}

// Ends the drag of `self`, if one runs: the row back in place, the app told
// where it went. Returns the drag.
function endDrag(self, id) {
  const d = self.drag;
  self.drag = null;
  if (!d) return null;
  d.row.classList.remove('dragging');
  d.row.style.transform = '';
  if (d.ghost) d.ghost.remove();
  if (d.timer) clearInterval(d.timer);
  if (id && d.to !== d.from) fire(id, 'reorder', { from: d.from, to: d.to });
  return d;
}

class Scroller extends Component {
  constructor() { super(); this.ref = createRef(); this.request = 0; this.timer = null; this.asked = null; }
  componentDidMount() { this.apply(); }
  // Rows of different heights: the first row in view and where it stood, so
  // the view stays on it when rows above change between drawn and estimated.
  getSnapshotBeforeUpdate() {
    const node = this.ref.current;
    if (!node || !varied(this.props.e.p || {})) return null;
    const edge = node.getBoundingClientRect().top;
    for (const slot of node.children) {
      if (!slot.dataset.slot) continue;
      const r = slot.getBoundingClientRect();
      if (r.bottom > edge) return { slot: slot.dataset.slot, at: r.top - edge };
    }
    return null;
  }
  componentDidUpdate(prevProps, prevState, anchor) {
    const node = this.ref.current;
    const p = this.props.e.p || {};
    if (node && anchor && !(p.scrollRequest && p.scrollRequest !== this.request)) {
      const slot = [...node.children].find((c) => c.dataset.slot === anchor.slot);
      if (slot) {
        const moved = slot.getBoundingClientRect().top - node.getBoundingClientRect().top - anchor.at;
        if (Math.abs(moved) > 0.5) node.scrollTop += moved;
      }
    }
    this.apply();
  }
  apply() {
    const p = this.props.e.p || {};
    const node = this.ref.current;
    if (!node) return;
    if (p.scrollRequest && p.scrollRequest !== this.request) {
      this.request = p.scrollRequest;
      const row = p.scrollToIndex !== undefined && node.children[p.scrollToIndex];
      if (row) row.scrollIntoView({ block: 'nearest' });
      else if (p.horizontal) node.scrollLeft = p.scrollTo; else node.scrollTop = p.scrollTo;
    }
    askWindow(this, node, p, this.props.e.id, (this.props.e.c || []).length);
  }
  // The drawn slots of the items the user may drag (reorderItems), each with
  // its index counted from the first of them.
  dragSlots(p) {
    const node = this.ref.current;
    if (!node) return [];
    const r = p.reorder;
    return [...node.children].filter((c) => c.dataset.slot).map((slot, k) => ({ slot, at: p.first + k - r.first }))
      .filter((s) => s.at >= 0 && s.at < r.count);
  }
  // Where the dragged row now is: its drawn copy follows the pointer, and the
  // drop index is counted among the rows drawn at this moment.
  follow() {
    const d = this.drag;
    const node = this.ref.current;
    if (!d || !node) return;
    const box = node.getBoundingClientRect();
    const top = Math.min(Math.max(d.y - d.grab, box.top - d.height / 2), box.bottom - d.height / 2);
    d.ghost.style.top = px(top);
    const slots = this.dragSlots(this.props.e.p || {});
    if (slots.length) d.to = dropIndex(d, slots, top + d.height / 2);
  }
  dragHandlers(e, p) {
    return {
      onPointerDown: (ev) => {
        if (!ev.target.closest('[data-handle]')) return;
        const mine = this.dragSlots(p).find((s) => s.slot.contains(ev.target));
        if (!mine) return;
        ev.preventDefault();
        const node = this.ref.current;
        const rect = mine.slot.getBoundingClientRect();
        // A copy of the row is what the user carries: the list may draw
        // another window under it, and the row itself leave the page.
        const ghost = mine.slot.cloneNode(true);
        ghost.classList.add('z-drag-ghost');
        Object.assign(ghost.style, { left: px(rect.left), top: px(rect.top), width: px(rect.width), height: px(rect.height) });
        document.body.appendChild(ghost);
        this.drag = { row: mine.slot, from: mine.at, to: mine.at, y: ev.clientY, grab: ev.clientY - rect.top,
          height: rect.height, ghost };
        mine.slot.classList.add('dragging');
        node.setPointerCapture(ev.pointerId);
        // Held at the top or the bottom edge, the list keeps scrolling, faster
        // the longer it is held, and asks for the next rows as it goes, so a
        // row can be carried anywhere in a long list.
        this.drag.timer = setInterval(() => {
          const d = this.drag;
          const list = this.ref.current;
          if (!d || !list) return;
          const box = list.getBoundingClientRect();
          const way = d.y < box.top + 40 ? -1 : d.y > box.bottom - 40 ? 1 : 0;
          if (!way) { d.edgeSince = null; return; }
          const now = performance.now();
          if (d.edgeSince === null || d.edgeSince === undefined) d.edgeSince = now;
          list.scrollTop += way * Math.min(600, 12 * (1 + (now - d.edgeSince) / 250));
          this.follow();
        }, 16);
      },
      onPointerMove: (ev) => {
        if (!this.drag) return;
        this.drag.y = ev.clientY;
        this.follow();
      },
      onPointerCancel: () => { endDrag(this, null); },
      onPointerUp: () => {
        if (!endDrag(this, e.id)) return;
        const node = this.ref.current;
        if (node) fire(e.id, 'scroll', { offset: node.scrollTop, viewport: node.clientHeight });
      },
    };
  }
  render({ e, cls }) {
    const p = e.p || {};
    const on = e.on || [];
    const classes = [cls, p.horizontal ? 'h' : '', p.scrollbar ? 'bar' : '', p.shrinkWrap ? 'shrink' : ''].join(' ');
    const style = { padding: insets(p.padding), '--z-bar': px(p.scrollbarThickness) };
    const extra = { ref: this.ref };
    if (on.includes('scroll')) {
      extra.onScroll = (ev) => {
        const node = ev.currentTarget;
        askWindow(this, node, p, e.id, (e.c || []).length);
        clearTimeout(this.timer);
        if (this.drag) return;
        this.timer = setTimeout(() => fire(e.id, 'scroll', { offset: p.horizontal ? node.scrollLeft : node.scrollTop,
          viewport: p.horizontal ? node.clientWidth : node.clientHeight }), 120);
      };
    }
    if (p.reorder && on.includes('reorder')) Object.assign(extra, this.dragHandlers(e, p));
    let content;
    if (varied(p)) {
      style.overflowAnchor = 'none';  // the list keeps its own anchor (getSnapshotBeforeUpdate)
      content = [spacer('before', p.before, p.horizontal),
        ...(e.c || []).map((c) => h('div', { key: c.id, class: 'z-slot', 'data-slot': c.id }, nodeOf(c))),
        spacer('after', p.after, p.horizontal)];
    } else if (windowed(p)) {
      const rows = e.c || [];
      const size = p.horizontal ? 'width' : 'height';
      content = [spacer('before', p.first * p.extent, p.horizontal),
        ...rows.map((c) => h('div', { key: c.id, class: 'z-slot', style: { [size]: px(p.extent), flex: `0 0 ${p.extent}px` } }, nodeOf(c))),
        spacer('after', Math.max(0, p.count - p.first - rows.length) * p.extent, p.horizontal)];
    } else {
      content = kids(e);
    }
    return h('div', base(e, classes, style, extra), content);
  }
}

class Refresh extends Component {
  constructor() { super(); this.state = { pull: 0, done: false }; this.startY = null; this.wheel = 0; }
  componentDidUpdate(prev) {
    const was = prev.e.p.status, now = this.props.e.p.status;
    if (was === 'refreshing' && (now === 'completed' || now === 'failed')) {
      this.setState({ done: true });
      clearTimeout(this.doneTimer);
      this.doneTimer = setTimeout(() => this.setState({ done: false }), 700);
    }
  }
  atTop(ev) {
    const scroller = ev.currentTarget.querySelector('.z-list, .z-scroll');
    return !scroller || scroller.scrollTop <= 0;
  }
  trigger() { this.setState({ pull: 0 }); fire(this.props.e.id, 'refresh'); }
  render({ e }, { pull, done }) {
    const p = e.p || {};
    const t = p.texts || {};
    let head = '';
    let height = 0;
    if (p.status === 'refreshing') { head = t.refreshing; height = 40; }
    else if (done) { head = p.status === 'failed' ? t.failed : t.completed; height = 40; }
    else if (pull > 0) { head = pull > 60 ? t.release : t.pull; height = Math.min(pull, 80); }
    const extra = {
      onWheel: (ev) => {
        if (ev.deltaY >= 0 || !this.atTop(ev) || p.status === 'refreshing') { this.wheel = 0; return; }
        this.wheel -= ev.deltaY;
        if (this.wheel > 120) { this.wheel = 0; this.trigger(); }
      },
      onPointerDown: (ev) => { if (this.atTop(ev)) this.startY = ev.clientY; },
      onPointerMove: (ev) => {
        if (this.startY === null) return;
        const dy = ev.clientY - this.startY;
        if (dy > 0) this.setState({ pull: dy });
      },
      onPointerUp: () => {
        const ready = this.state.pull > 60;
        this.startY = null;
        if (ready) this.trigger(); else if (this.state.pull) this.setState({ pull: 0 });
      },
    };
    return h('div', base(e, 'z-refresh', {}, extra), [
      h('div', { key: 'head', class: 'z-refresh-head', style: { height: px(height), lineHeight: px(height ? 20 : 0) } },
        height ? [h('div', { key: 't' }, head), p.subtitle ? h('div', { key: 's' }, p.subtitle) : null] : null),
      ...kids(e),
    ]);
  }
}

class Pages extends Component {
  constructor() { super(); this.ref = createRef(); this.timer = null; }
  componentDidMount() { this.show(false); }
  componentDidUpdate() { this.show(true); }
  show(animate) {
    const node = this.ref.current;
    const p = this.props.e.p || {};
    if (!node || !node.clientWidth) return;
    const current = Math.round(node.scrollLeft / node.clientWidth);
    if (current !== p.page) {
      node.scrollTo({ left: p.page * node.clientWidth, behavior: animate && p.durationMs ? 'smooth' : 'auto' });
    }
  }
  render({ e }) {
    const extra = {
      ref: this.ref,
      onScroll: (ev) => {
        const node = ev.currentTarget;
        clearTimeout(this.timer);
        this.timer = setTimeout(() => {
          const page = Math.round(node.scrollLeft / node.clientWidth);
          if (page !== (e.p || {}).page) fire(e.id, 'page', page);
        }, 140);
      },
    };
    return h('div', base(e, 'z-pages', {}, extra), kids(e));
  }
}

class Marquee extends Component {
  constructor() { super(); this.ref = createRef(); this.state = { dist: 0 }; }
  componentDidMount() { this.measure(); }
  componentDidUpdate() { this.measure(); }
  measure() {
    const node = this.ref.current;
    if (!node) return;
    const span = node.firstChild;
    const p = this.props.e.p || {};
    const width = span ? span.firstChild.offsetWidth : 0;
    const dist = width > node.clientWidth ? width + (p.gap ?? 40) : 0;
    if (dist !== this.state.dist) this.setState({ dist });
  }
  render({ e }, { dist }) {
    const p = e.p || {};
    const style = textStyle(p);
    const moving = dist > 0;
    const seconds = moving ? dist / (p.velocity || 40) : 0;
    const inner = {
      style: moving ? { animation: `z-marquee ${seconds}s linear ${(p.pauseMs ?? 0) / 1000}s infinite`, '--z-dist': `-${dist}px` } : {},
    };
    return h('div', base(e, 'z-marquee', style, { ref: this.ref }),
      h('span', inner, [h('span', { key: 'a' }, p.text), moving ? h('span', { key: 'b', style: { paddingLeft: px(p.gap ?? 40) } }, p.text) : null]));
  }
}

// The view follows the tail while it is within this many pixels of the end.
const FOLLOW_MARGIN = 30;

class Lines extends Component {
  constructor() { super(); this.ref = createRef(); this.atBottom = true; this.asked = null; this.request = 0; this.timer = null; }
  componentDidMount() { this.follow(); }
  componentDidUpdate() { this.follow(); }
  follow() {
    const node = this.ref.current;
    const p = this.props.e.p || {};
    if (!node) return;
    if (p.scrollRequest && p.scrollRequest !== this.request) {
      this.request = p.scrollRequest;
      node.scrollTop = p.scrollTo;
    } else if (p.followTail && this.atBottom) {
      node.scrollTop = node.scrollHeight;
    }
    askWindow(this, node, p, this.props.e.id, (p.lines || []).length);
  }
  render({ e }) {
    const p = e.p || {};
    const on = e.on || [];
    const extra = {
      ref: this.ref,
      onScroll: (ev) => {
        const n = ev.currentTarget;
        const was = this.atBottom;
        this.atBottom = n.scrollTop + n.clientHeight >= n.scrollHeight - FOLLOW_MARGIN;
        if (!on.includes('scroll')) return;
        askWindow(this, n, p, e.id, (p.lines || []).length);
        clearTimeout(this.timer);
        // Leaving or reaching the end tells the app whether to keep building the tail.
        const settle = () => fire(e.id, 'scroll', { offset: n.scrollTop, viewport: n.clientHeight, atEnd: this.atBottom,
          window: was !== this.atBottom });
        this.timer = setTimeout(settle, 120);
      },
    };
    const lineHeight = (p.fontSize || 12) * (p.lineHeight || 1.4);
    const first = windowed(p) ? p.first : 0;
    const width = p.contentWidth ? px(p.contentWidth) : undefined;
    // A long press on a line (held 500 ms, or the context menu) names its index.
    const press = (index) => {
      if (!on.includes('lineLongPress')) return {};
      const cancel = (ev) => clearTimeout(ev.currentTarget.__lp);
      return {
        onPointerDown: (ev) => { const t = ev.currentTarget; clearTimeout(t.__lp); t.__lp = setTimeout(() => fire(e.id, 'lineLongPress', index), 500); },
        onPointerUp: cancel, onPointerLeave: cancel,
        onContextMenu: (ev) => { ev.preventDefault(); fire(e.id, 'lineLongPress', index); },
      };
    };
    // Keyed by line, not by place in the window: when the window moves, each
    // line keeps its node, and the browser's scroll anchoring (which follows
    // a node in view) keeps the view on the same lines.
    const lines = (p.lines || []).map((l, i) => h('div', { key: first + i, style: { color: color(l[1]), height: px(lineHeight), minWidth: width }, ...press(first + i) }, l[0]));
    const content = windowed(p)
      ? [spacer('before', p.first * p.extent), ...lines, spacer('after', Math.max(0, p.count - p.first - lines.length) * p.extent)]
      : lines;
    return h('div', base(e, `z-lines${windowed(p) ? ' fixed' : ''}${width ? ' wide' : ''}`, { fontSize: px(p.fontSize), lineHeight: px(lineHeight), background: color(p.background), color: color(p.textColor) }, extra),
      content);
  }
}

// Tabs in a row; the selected one in the colour with an indicator under it.
function tabBar(e) {
  const p = e.p || {};
  const tabs = p.tabs || [];
  return h('div', base(e, `z-tabs${p.scrollable ? ' scrollable' : ''}`, { '--z-tab': color(p.color), fontSize: px(p.size ?? 14) }, { role: 'tablist' }),
    tabs.map((t, i) => {
      const select = () => { if (i !== p.selected) fire(e.id, 'select', i); };
      return h('div', {
        key: i, role: 'tab', 'aria-selected': String(i === p.selected), class: `z-tab${i === p.selected ? ' on' : ''}`,
        style: i === p.selected ? { color: color(p.color) } : { color: color(p.labelColor) },
        onClick: select, ...keys(select),
      }, t);
    }));
}

// Header and body; the body's height moves over durationMs when it opens or closes.
class Expansion extends Component {
  constructor() { super(); this.body = createRef(); }
  componentDidUpdate(prev) {
    const was = !!prev.e.p.expanded, now = !!this.props.e.p.expanded;
    const node = this.body.current;
    if (!node || was === now) return;
    const full = node.scrollHeight;
    node.style.height = `${was ? full : 0}px`;
    node.getBoundingClientRect();
    node.style.height = `${now ? full : 0}px`;
  }
  render({ e }) {
    const p = e.p || {};
    const [header, body] = e.c || [];
    const on = e.on || [];
    const ms = p.durationMs ?? 300;
    return h('div', base(e, `z-expansion${p.expanded ? ' open' : ''}`, { background: color(p.fill), borderRadius: corners(p.radius) }, { onClick: undefined, role: undefined, tabIndex: undefined, onKeyDown: undefined }), [
      h('div', { key: 'h', class: 'z-exp-head', role: 'button', 'aria-expanded': String(!!p.expanded),
        onClick: on.includes('tap') ? (ev) => { ev.stopPropagation(); fire(e.id, 'tap'); } : undefined,
        ...(on.includes('tap') ? keys(() => fire(e.id, 'tap')) : {}) }, header ? nodeOf(header) : null),
      h('div', { key: 'b', ref: this.body, class: 'z-exp-body', style: { height: p.expanded ? 'auto' : '0px', transition: `height ${ms}ms ease` },
        onTransitionEnd: (ev) => { if (p.expanded && ev.target === ev.currentTarget) ev.currentTarget.style.height = 'auto'; } },
      body ? nodeOf(body) : null),
    ]);
  }
}

// Plays its animation when first drawn and whenever "run" changes (a new key remounts it).
function animated(e) {
  const p = e.p || {};
  const style = { animation: `z-${p.type || 'fadeIn'} ${p.durationMs ?? 300}ms ${p.curve || 'ease-out'} ${p.delayMs ?? 0}ms both` };
  return h('div', Object.assign(base(e, 'z-animated', style), { key: `${e.id}#${p.run ?? 0}` }), kids(e));
}

class Reorder extends Component {
  constructor() { super(); this.ref = createRef(); this.drag = null; }
  rows() { return Array.from(this.ref.current ? this.ref.current.children : []); }
  render({ e }) {
    const p = e.p || {};
    const extra = {
      ref: this.ref,
      onPointerDown: (ev) => {
        if (p.handleOnly && !ev.target.closest('[data-handle]')) return;
        const row = this.rows().find((r) => r.contains(ev.target));
        if (!row) return;
        ev.preventDefault();
        this.drag = { row, from: this.rows().indexOf(row), startY: ev.clientY, to: this.rows().indexOf(row) };
        row.classList.add('dragging');
        ev.currentTarget.setPointerCapture(ev.pointerId);
      },
      onPointerMove: (ev) => {
        const d = this.drag;
        if (!d) return;
        const dy = ev.clientY - d.startY;
        d.row.style.transform = `translateY(${dy}px) scale(1.02)`;
        const rows = this.rows();
        if (rows.length) d.to = dropIndex(d, rows.map((slot, at) => ({ slot, at })), d.row.getBoundingClientRect().top + d.row.offsetHeight / 2);
      },
      onPointerUp: () => { endDrag(this, e.id); },
    };
    return h('div', base(e, 'z-col z-reorder', {}, extra), kids(e));
  }
}

// ---- the kinds ----------------------------------------------------------

function flex(e, cls) {
  const p = e.p || {};
  return h('div', base(e, cls + (p.shrinkWrap ? ' shrink' : ''), {
    justifyContent: justify[p.main || 'start'], alignItems: alignItems[p.cross || 'center'],
    gap: px(p.gap), flex: p.shrinkWrap ? '0 0 auto' : undefined,
  }), kids(e));
}

function layer(e) {
  const p = e.p || {};
  const kind = p.kind;
  if (kind === 'page') return h('div', base(e, 'z-layer page'), kids(e));
  const content = kids(e);
  // A leaving layer plays its coming in backwards and takes no input.
  const classes = ['z-layer', kind === 'dialog' ? 'overlay' : kind, `anim-${p.animation || 'fade'}`,
    kind === 'toast' ? p.placement : '', p.leaving ? 'leaving' : ''].join(' ');
  const style = { background: color(p.barrier), '--z-ms': `${p.animationMs || 300}ms`, '--z-leave-ms': `${p.leaveMs || 0}ms` };
  const extra = {
    onClick: (ev) => {
      if (ev.target === ev.currentTarget && (e.on || []).includes('dismiss')) fire(e.id, 'dismiss');
    },
  };
  const inner = { class: 'z-content' + (kind === 'bottomSheet' || kind === 'topSheet' ? ' z-sheet' : ''), style: {} };
  if (p.maxHeightFraction) inner.style.maxHeight = `${p.maxHeightFraction * 100}%`;
  if (kind === 'menu') {
    inner.class += ' z-menu';
    const anchor = p.anchorKey && document.querySelector(`[data-key="${CSS.escape(p.anchorKey)}"]`);
    if (anchor) {
      // Relative to the app's area, which a desktop frame may place anywhere.
      const r = anchor.getBoundingClientRect();
      const a = document.getElementById('app').getBoundingClientRect();
      inner.style.left = px(r.left - a.left);
      if (p.placement === 'above') inner.style.bottom = px(a.height - (r.top - a.top) + 4);
      else inner.style.top = px(r.bottom - a.top + 4);
    } else {
      inner.style.left = '50%';
      inner.style.top = '50%';
      inner.style.transform = 'translate(-50%, -50%)';
    }
  }
  return h('div', base(e, classes, style, extra), h('div', inner, content));
}

function box(e) {
  const p = e.p || {};
  const style = {
    width: px(p.width), height: px(p.height), minWidth: px(p.minWidth), minHeight: px(p.minHeight),
    maxWidth: px(p.maxWidth), maxHeight: px(p.maxHeight), padding: insets(p.padding), margin: insets(p.margin),
    background: gradient(p.gradient) || color(p.fill), border: border(p.border),
    borderRadius: p.circle ? '50%' : corners(p.radius), boxShadow: shadow(p.shadow),
    overflow: p.clip ? 'hidden' : undefined,
  };
  if (p.align) { style.alignItems = alignItems[p.align]; style.justifyContent = justify[p.align]; }
  return h('div', base(e, 'z-box', style), kids(e));
}

function button(e) {
  const p = e.p || {};
  const cls = ['z-btn', p.variant || 'plain', p.disabled ? 'disabled' : '', p.loading ? 'loading' : ''].join(' ');
  const style = {
    background: gradient(p.gradient) || color(p.fill), border: border(p.border), color: color(p.textColor),
    borderRadius: p.circle ? '50%' : px(p.radius), width: px(p.width), height: px(p.height),
    minHeight: px(p.minHeight), padding: insets(p.padding),
    opacity: p.disabled ? p.disabledOpacity : undefined, '--z-pressed': p.pressedOpacity,
  };
  const content = p.loading ? [spinner(p.loadingSize || 10, p.textColor)] : kids(e);
  const attrs = base(e, cls, style);
  if (p.disabled) attrs.tabIndex = -1;
  return h('div', attrs, content);
}

function spinner(size, c, stroke = 2) {
  const r = (size - stroke) / 2;
  const len = 2 * Math.PI * r;
  return h('svg', { key: 'spin', class: 'z-ring', width: size, height: size, viewBox: `0 0 ${size} ${size}` },
    h('circle', { cx: size / 2, cy: size / 2, r, fill: 'none', stroke: color(c) || '#999', 'stroke-width': stroke,
      'stroke-dasharray': `${len * 0.7} ${len}`, 'stroke-linecap': 'round' }));
}

function progress(e) {
  const p = e.p || {};
  if (p.ring) {
    if (p.value === undefined) return h('span', base(e, 'z-icon'), spinner(p.size, p.color, p.stroke));
    const r = (p.size - p.stroke) / 2;
    const len = 2 * Math.PI * r;
    return h('svg', base(e, '', {}, { width: p.size, height: p.size, viewBox: `0 0 ${p.size} ${p.size}` }), [
      h('circle', { key: 't', cx: p.size / 2, cy: p.size / 2, r, fill: 'none', stroke: color(p.track) || 'rgba(0,0,0,.1)', 'stroke-width': p.stroke }),
      h('circle', { key: 'v', cx: p.size / 2, cy: p.size / 2, r, fill: 'none', stroke: color(p.color) || '#f69d21', 'stroke-width': p.stroke,
        'stroke-dasharray': `${len * p.value} ${len}`, transform: `rotate(-90 ${p.size / 2} ${p.size / 2})`,
        // Running down: the dash's offset grows to its length.
        ...(p.emptiesOverMs ? { class: 'z-ring-empties', style: { '--z-len': `${len * p.value}`, animationDuration: `${p.emptiesOverMs}ms` } } : {}) }),
    ]);
  }
  const value = p.value === undefined ? {} : { role: 'progressbar', 'aria-valuemin': 0, 'aria-valuemax': 100, 'aria-valuenow': Math.round(p.value * 100) };
  return h('div', base(e, 'z-progress-bar', { height: px(p.size), background: color(p.track) || 'rgba(0,0,0,.1)', width: '100%' }, value),
    h('div', { style: { height: '100%', width: `${(p.value ?? 0.3) * 100}%`, background: color(p.color) || '#f69d21' } }));
}

function qr(e) {
  const p = e.p || {};
  const rows = p.modules || [];
  const n = rows.length;
  let d = '';
  rows.forEach((line, y) => { for (let x = 0; x < line.length; x++) if (line[x] === '1') d += `M${x} ${y}h1v1h-1z`; });
  return h('svg', base(e, '', { background: color(p.light) }, { width: p.size, height: p.size, viewBox: `-2 -2 ${n + 4} ${n + 4}`,
    'shape-rendering': 'crispEdges' }), h('path', { d, fill: color(p.dark) }));
}

function draw(e) {
  const p = e.p || {};
  switch (e.k) {
    case 'screen': return h('div', base(e, 'z-screen'), kids(e));
    case 'layer': return layer(e);
    case 'column': return flex(e, 'z-col');
    case 'row': return flex(e, 'z-row');
    case 'wrap': return h('div', base(e, 'z-wrap', { columnGap: px(p.spacing), rowGap: px(p.runSpacing) }), kids(e));
    case 'stack': return h('div', base(e, 'z-stack', { placeItems: alignItems[p.align || 'start'] }), kids(e));
    case 'positioned':
      return h('div', base(e, 'z-pos', { left: px(p.left), top: px(p.top), right: px(p.right), bottom: px(p.bottom),
        width: px(p.width), height: px(p.height), display: 'flex' }), kids(e));
    case 'padding': return h('div', base(e, 'z-box', { padding: insets(p.insets) }), kids(e));
    case 'sizedBox':
      if (p.gap !== undefined) return h('div', base(e, '', { flex: `0 0 ${p.gap}px`, width: px(p.gap), height: px(p.gap) }));
      return h('div', base(e, 'z-box', { width: px(p.width), height: px(p.height), flex: '0 0 auto' }), kids(e));
    case 'expanded': return h('div', base(e, 'z-expanded', { flex: `${p.flex || 1} 1 0` }), kids(e));
    case 'center': return h('div', base(e, 'z-center'), kids(e));
    case 'container': return box(e);
    case 'opacity': return h('div', base(e, 'z-box', { opacity: p.value, filter: p.greyscale ? 'grayscale(1)' : undefined }), kids(e));
    case 'scroll': return h(Scroller, { key: e.id, e, cls: 'z-scroll' });
    case 'list': return h(Scroller, { key: e.id, e, cls: 'z-list' });
    case 'divider':
      return h('div', base(e, '', { height: px(lineThickness(p.thickness ?? 1)), background: color(p.color), margin: insets(p.margin), flex: '0 0 auto', alignSelf: 'stretch' }));
    case 'text': return h(FitText, { key: e.id, e });
    case 'richText': return h(FitText, { key: e.id, e, spans: p.spans || [] });
    case 'icon':
      return h('span', base(e, 'z-icon', { fontSize: px(p.size ?? 20), width: px(p.size ?? 20), height: px(p.size ?? 20), color: color(p.color) }),
        icon(p.name, p.size ?? 20));
    case 'image': return h(Img, { key: e.id, e });
    case 'button': return button(e);
    case 'textField': return h(Field, { key: e.id, e });
    case 'switch':
      return h('div', base(e, `z-switch${p.value ? ' on' : ''}${p.disabled ? ' disabled' : ''}`,
        { background: p.value ? color(p.color) || '#f69d21' : undefined }, {
        role: 'switch', 'aria-checked': String(!!p.value),
        // A switch in a row that opens on a tap only switches.
        onClick: p.disabled ? undefined : (ev) => { ev.stopPropagation(); fire(e.id, 'change', !p.value); },
        ...(p.disabled ? {} : keys(() => fire(e.id, 'change', !p.value))),
      }));
    case 'checkbox':
      return h('input', base(e, `z-check${p.disabled ? ' disabled' : ''}`, { accentColor: color(p.color) }, {
        type: 'checkbox', checked: !!p.value, disabled: !!p.disabled,
        onClick: (ev) => { ev.preventDefault(); ev.stopPropagation(); fire(e.id, 'change', !p.value); },
      }));
    case 'chip': {
      const c = color(p.color);
      const style = p.selected
        ? { background: color(p.color.replace(/^#../, '#24')), borderColor: c, color: c, fontWeight: 600 }
        : { background: color(p.idleFill ?? '#FFFFFFFF'), borderColor: color(p.idleBorder ?? '#FFA6A6A6'),
            color: color(p.idleText ?? '#FF0B0B0B') };
      style.borderWidth = px(p.borderWidth ?? 1.2);
      style.borderRadius = px(p.radius ?? 20);
      return h('div', base(e, 'z-chip', style), [...kids(e), h('span', { key: 'l' }, p.label)]);
    }
    case 'refresh': return h(Refresh, { key: e.id, e });
    case 'pageView': return h(Pages, { key: e.id, e });
    case 'bottomBar': {
      const items = kids(e);
      const docked = p.docked ? items.pop() : null;
      const style = { height: px(p.height), background: color(p.fill) || '#fff',
        boxShadow: p.elevation ? `0 -1px ${p.elevation * 3}px rgba(0,0,0,.25)` : undefined };
      return h('div', base(e, 'z-bar', style), [
        ...items.map((it, i) => h('div', { key: `i${i}`, style: { flex: '1 1 0', display: 'flex', justifyContent: 'center' } }, it)),
        docked ? h('div', { key: 'dock', class: 'z-dock', style: { width: px(p.dockedSize), height: px(p.dockedSize) } }, docked) : null,
      ]);
    }
    case 'marquee': return h(Marquee, { key: e.id, e });
    case 'progress': return progress(e);
    case 'badge': {
      const show = p.dot || p.count > 0;
      return h('span', base(e, 'z-badge'), [...kids(e), show
        ? h('span', { key: 'b', class: `z-bubble${p.dot ? ' dot' : ''}`, style: { background: color(p.color) } }, p.dot ? '' : String(p.count > 99 ? '99+' : p.count))
        : null]);
    }
    case 'qr': return qr(e);
    case 'codeView':
      return h('pre', base(e, 'z-code', { fontSize: px(p.fontSize), lineHeight: p.lineHeight }), (p.lines || []).map((line, i) =>
        h('div', { key: i }, [p.lineNumbers ? h('span', { key: 'n', style: { color: '#999', paddingRight: '12px' } }, String(i + 1)) : null,
          ...line.map((s, j) => h('span', { key: j, style: { color: color(s.color), fontWeight: s.weight } }, s.text))])));
    case 'lineCanvas': return h(Lines, { key: e.id, e });
    case 'tabBar': return tabBar(e);
    case 'expansion': return h(Expansion, { key: e.id, e });
    case 'animated': return animated(e);
    case 'reorderable': return h(Reorder, { key: e.id, e });
    default: return h('div', base(e, 'z-box'), kids(e));
  }
}

// ---- connection -----------------------------------------------------------

// Once the app's socket closed after it had drawn, the client has ended: nothing
// it drew (a connection state least of all) stays on screen as if it were live.
let ended = false;

function paint() {
  document.body.dataset.ended = ended ? '1' : '';
  const idle = ended
    ? h('div', { class: 'z-offline', role: 'status' }, [h('div', { key: 't', class: 'z-ended' }, '泽卡罗已退出'),
      h('div', { key: 's' }, '客户端已结束运行，当前没有连接状态。重新打开泽卡罗后这里会恢复。')])
    : h('div', { class: 'z-offline' }, '正在连接…');
  render(root ? nodeOf(root) : idle, document.getElementById('app'));
}

function index(n) { byId.set(n.id, n); (n.c || []).forEach(index); }
function unindex(n) { byId.delete(n.id); (n.c || []).forEach(unindex); }
const parentOf = (id) => id.slice(0, id.lastIndexOf('/'));

// A copy of the element at id (and of its ancestors) that this patch may change.
function touch(id, fresh) {
  const n = byId.get(id);
  if (fresh.has(id)) return n;
  const copy = Object.assign({}, n);
  if (n.c) copy.c = n.c.slice();
  fresh.add(id);
  byId.set(id, copy);
  if (id === 'r') root = copy;
  else {
    const parent = touch(parentOf(id), fresh);
    parent.c[parent.c.findIndex((c) => c.id === id)] = copy;
  }
  return copy;
}

function applyPatch(ops) {
  const fresh = new Set();
  for (const op of ops) {
    if (op.op === 'node') {
      const old = byId.get(op.node.id);
      if (old) unindex(old);
      index(op.node);
      if (op.node.id === 'r') { root = op.node; fresh.clear(); continue; }
      const parent = touch(parentOf(op.node.id), fresh);
      parent.c[parent.c.findIndex((c) => c.id === op.node.id)] = op.node;
    } else if (op.op === 'props') {
      const n = touch(op.id, fresh);
      if (op.set || op.del) {
        n.p = Object.assign({}, n.p, op.set);
        for (const k of op.del || []) delete n.p[k];
      }
      if (op.on) n.on = op.on;
    } else if (op.op === 'lines') {
      // Lines outside the splice keep their objects, so they are not drawn again.
      const n = touch(op.id, fresh);
      const lines = (n.p.lines || []).slice();
      lines.splice(op.at, op.del, ...op.add);
      n.p = Object.assign({}, n.p, { lines });
    } else if (op.op === 'kids') {
      const n = touch(op.id, fresh);
      const next = op.c.map((c) => (typeof c === 'string' ? byId.get(c) : c));
      const keep = new Set(op.c.filter((c) => typeof c === 'string'));
      for (const c of n.c || []) if (!keep.has(c.id)) unindex(c);
      for (const c of op.c) if (typeof c !== 'string') index(c);
      n.c = next;
    }
  }
}

// The app's own area: the whole page, or the window's inside on a desktop frame.
function metrics() {
  const area = document.getElementById('app');
  send({ t: 'metrics', w: area.clientWidth || window.innerWidth, h: area.clientHeight || window.innerHeight, dpr: window.devicePixelRatio || 1,
    scale: 1, dark: window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches });
}

function connect() {
  const url = new URL('ws', window.location.href);
  url.protocol = 'ws:';
  socket = new WebSocket(url.href);
  socket.onopen = metrics;
  socket.onmessage = (ev) => {
    const m = JSON.parse(ev.data);
    if (m.t === 'desktop') { desktop.update(m.model); return; }
    if (m.t === 'clipboard') { desktop.writeClipboard(String(m.text)); return; }
    if (m.t === 'tree') { byId = new Map(); index(m.root); root = m.root; ended = false; }
    else if (m.t === 'patch' && root) applyPatch(m.ops);
    else return;
    rev = m.rev;
    paint();
    document.body.dataset.rev = String(m.rev);
    // The next difference comes once this one is on screen.
    send({ t: 'ack', rev: m.rev });
  };
  socket.onclose = () => {
    socket = null;
    if (root) {
      ended = true;
      root = null;
      byId = new Map();
      desktop.ended();
      paint();
    }
    setTimeout(connect, 1000);
  };
}

const desktop = new Desktop(document.getElementById('app'), (gesture) => send({ t: 'desktop', gesture }));
window.addEventListener('resize', metrics);
if (window.ResizeObserver) new ResizeObserver(metrics).observe(document.getElementById('app'));
// The system's brightness is part of the metrics.
if (window.matchMedia) window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', metrics);
document.addEventListener('visibilitychange', () => send({ t: 'lifecycle', state: document.hidden ? 'hidden' : 'resumed' }));
window.addEventListener('keydown', (ev) => { if (ev.key === 'Escape') send({ t: 'back' }); });
paint();
connect();
