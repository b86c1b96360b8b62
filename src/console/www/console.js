// The node's console page. The node owns every window: this page draws the forms it is
// sent, at their twip positions, and reports what the sysop does. It never changes a value
// on its own (save the tabs he had before a restart of the node); the node's answer redraws
// the control.
'use strict';

const TWIPS_PER_PIXEL = 15;
const px = (twips) => Math.round(twips / TWIPS_PER_PIXEL) + 'px';

const desk = document.getElementById('desk');
const status = document.getElementById('status');
const windows = new Map();   // form name -> {el, client, menubar, controls: Map(key -> element), json}
const panes = new Map();     // "form/key" -> {text, runs}
let socket = null;
let questionsShown = '';
let topZ = 1;
let lastPressed = null;      // the window the sysop last pressed, or opened last
let followingNode = false;   // the page is moving the caret where the node has it

// Only the sysop's own moves of the caret go to the node. Echoing the page's own moves
// back would let two redraws in flight, each with the focus of its moment, toss the caret
// between their controls without end.
function reportFocus(form, key) {
  if (!followingNode) send({ type: 'focus', form, key });
}

// The window the sysop works in: the one last pressed, or else the topmost still open.
function workingWindow() {
  if (lastPressed && lastPressed.isConnected) return lastPressed;
  let top = null;
  for (const w of windows.values()) if (!top || Number(w.el.style.zIndex) > Number(top.style.zIndex)) top = w.el;
  return top;
}

// The token came in the address; the node also set it as a cookie, which the socket carries.
// Keep it out of sight: out of the address bar, and out of the socket's address, which the
// browser writes into its console at every failed attempt while the node is away.
if (location.search.includes('token=')) history.replaceState(null, '', location.pathname);

// The messages sent on this socket, and how many of them the node had taken when it last
// drew the windows. A box the sysop types in is redrawn only from a drawing that has seen
// every key and selection sent to it: an older one would show less than was typed and put
// the caret where it no longer is.
let sent = 0;
let nodeSeen = 0;
const behind = new Set();   // text boxes whose latest drawing waits for the node to catch up

function send(message) {
  if (socket && socket.readyState === WebSocket.OPEN) {
    socket.send(JSON.stringify(message));
    ++sent;
  }
}

// While the node is away the page says so over every window and takes no keys: a key
// typed then would reach no one, and is not kept for later either, since the node that
// comes back may show other windows than the ones it was typed into.
const away = document.createElement('div');
away.className = 'away';
const AWAY = 'The node is away: reconnecting. Keys typed meanwhile are not kept.';
const TOKEN_CHANGED = "The node's console token has changed: open the console's address with the new token " +
  '(printed at the start of the node, and kept in data/console.token).';
// The words stand in a box of their own: wrapped over the windows in a narrower browser, bare
// words would run across the buttons below them and read as neither.
const awayWords = document.createElement('div');
awayWords.className = 'words';
awayWords.textContent = AWAY;
away.append(awayWords);
for (const event of ['keydown', 'beforeinput', 'paste']) {
  document.addEventListener(event, (e) => { if (away.isConnected) e.preventDefault(); }, true);
}

// A socket refused tells the page nothing of why. The node answers any request without
// its token with 403; a node that is away answers none: a request for the style sheet,
// with the cookie the socket carried, tells the two apart.
function tellWhyAway() {
  fetch('/console.css', { method: 'HEAD', cache: 'no-store' })
    .then((reply) => { awayWords.textContent = reply.status === 403 ? TOKEN_CHANGED : AWAY; })
    .catch(() => { awayWords.textContent = AWAY; });
}

function connect() {
  sent = 0;
  nodeSeen = 0;
  socket = new WebSocket(`ws://${location.host}/ws`);
  socket.onopen = () => {
    status.textContent = '';
    away.remove();
    // The node lays the main window out for this page's size, which a new socket (a node
    // started again, say) has not been told yet.
    sendMainSize();
  };
  socket.onclose = () => {
    status.textContent = 'disconnected - retrying';
    if (!away.isConnected) {
      tabsWhenAway = shownTabs();
      document.activeElement?.blur();
      document.body.append(away);
    }
    tellWhyAway();
    setTimeout(connect, 2000);
  };
  socket.onmessage = (event) => {
    const m = JSON.parse(event.data);
    if (m.type === 'forms') drawForms(m);
    else if (m.type === 'rich') drawRich(m);
    else if (m.type === 'questions') drawQuestions(m.questions);
    else if (m.type === 'open') openPage(m.url);
  };
}

// The tab each tab strip of the main window showed when the node went away. A node started
// again shows its first tabs; the page takes the sysop back to those he was on, as a page
// reloaded on a node that stayed finds them. A strip on a page of another tab (the Users
// tab's own strip) comes in a later drawing than the first: it waits here for it, unless
// the sysop picks a tab himself meanwhile.
let tabsWhenAway = null;

function shownTabs() {
  const tabs = new Map();
  for (const [key, el] of windows.get(MAIN)?.controls ?? []) if (el.tabs && el.shown !== undefined) tabs.set(key, el.shown);
  return tabs;
}

function takeBackTabs() {
  const now = shownTabs();
  for (const [key, index] of tabsWhenAway) {
    if (!now.has(key)) continue;
    if (now.get(key) !== index) send({ type: 'select', form: MAIN, key, index });
    tabsWhenAway.delete(key);
  }
  if (tabsWhenAway.size === 0) tabsWhenAway = null;
}

// A web page the node opens for the sysop (a help page, the node directory). Right after
// the sysop's own click the browser lets this page open a tab; a page the node shows by
// itself (at start) would be blocked, so it becomes a link for the sysop to follow.
function openPage(url) {
  const activation = navigator.userActivation;
  if (!activation || activation.isActive) {
    window.open(url, '_blank', 'noopener,noreferrer');
    return;
  }
  const bar = document.createElement('div');
  bar.className = 'pagelink';
  const link = document.createElement('a');
  link.href = url;
  link.target = '_blank';
  link.rel = 'noopener noreferrer';
  link.textContent = url;
  const dismiss = document.createElement('button');
  dismiss.textContent = '\u00d7';
  dismiss.title = 'Close';
  link.addEventListener('click', () => bar.remove());
  dismiss.addEventListener('click', () => bar.remove());
  bar.append('Open: ', link, ' ', dismiss);
  document.body.append(bar);
}

// ---------------------------------------------------------------------------------------
// Windows

// The node names every open window and sends those that changed: whole when the page has
// nothing of it yet, else with the controls that changed and the keys of those gone.
function drawForms(m) {
  if (typeof m.seen === 'number') nodeSeen = m.seen;
  const names = new Set(m.open);
  for (const [name, w] of windows) {
    if (!names.has(name)) {
      w.el.remove();
      windows.delete(name);
      for (const k of [...panes.keys()]) if (k.startsWith(name + '/')) panes.delete(k);
    }
  }
  // The main window first: the others are placed below its menu bar and tab strip.
  pageChanged = false;
  for (const f of m.forms) if (f.name === MAIN) drawForm(f);
  if (tabsWhenAway && windows.has(MAIN)) takeBackTabs();
  for (const f of m.forms) {
    if (f.name === MAIN) continue;
    // A page's window comes a moment after its tab, or moves with the layout: the dialogs
    // open over the page then move off its controls too.
    const before = windows.get(f.name);
    if (PAGE_WINDOWS.has(f.name) && (!before || before.json.left !== f.left || before.json.top !== f.top)) pageChanged = true;
    drawForm(f);
  }
  for (const box of [...behind]) drawBox(box);
  if (pageChanged) keepClearOfControls();
}

// Another page shows under the open windows: a window placed by the page rather than by
// the sysop moves off the controls of the new page, as it would have opened clear of them.
let pageChanged = false;
// A page's own window moves first: the dialogs then keep clear of it where it went.
function keepClearOfControls() {
  const pagesFirst = [...windows].sort(([a], [b]) => PAGE_WINDOWS.has(b) - PAGE_WINDOWS.has(a));
  for (const [name, w] of pagesFirst) {
    if (name === MAIN || w.dragged || !w.placedOnce || w.el.classList.contains('minimised')) continue;
    const f = w.json;
    const clear = clearOfControls(w, inside(w.el.offsetLeft, w.el.offsetTop, f, w.floor), f, w.floor);
    if (!clear) continue;
    const [left, top] = clear.place;
    if (left === w.el.offsetLeft && top === w.el.offsetTop && String(clear.room) === String(w.room ?? null)) continue;
    [w.room, w.opened, w.openedFrom] = [clear.room, [left, top], [f.left, f.top]];
    send({ type: 'move', form: name, left: left * TWIPS_PER_PIXEL, top: top * TWIPS_PER_PIXEL });
    drawForm(f);
  }
}

// Where the sysop's windows may be: inside the browser's window, below the main window's
// menu bar, so that the menu is never covered and every button of a window can be reached.
// A window larger than that room is shown at the room's size, its contents scrolled.
function menuBottom() {
  const main = windows.get(MAIN);
  return main ? Math.max(main.menubar.getBoundingClientRect().bottom, 0) : 0;
}

const clamp = (value, low, high) => Math.max(low, Math.min(value, high));

// A window's place and size on screen for the place asked for, kept below `floor` while
// that leaves it room enough to work in.
// `room` bounds the size further (a window opened in the room its page's controls leave); a
// window the sysop dragged may stand partly off the bottom and the sides, its title bar and
// a grip of it still on screen, so that he can move it off what it covers.
const ROOM_ENOUGH = 240;
const BORDERS = 2;  // a window's border, outside its size
const GRIP = 80;    // of a window dragged partly off the screen, what stays on it
function inside(left, top, f, floor, { room = null, dragged = false } = {}) {
  if (!(window.innerHeight - floor >= ROOM_ENOUGH)) floor = menuBottom();
  const right = window.innerWidth - BORDERS;
  const bottom = window.innerHeight - BORDERS;
  let width = Math.min(Math.round(f.width / TWIPS_PER_PIXEL), right);
  let height = Math.min(Math.round(f.height / TWIPS_PER_PIXEL), bottom - floor);
  if (room) [width, height] = [Math.min(width, room[0]), Math.min(height, room[1])];
  if (dragged) return [clamp(left, GRIP - width, right - GRIP), clamp(top, floor, bottom - GRIP / 2), width, height];
  return [clamp(left, 0, right - width), clamp(top, floor, bottom - height), width, height];
}

// The controls the sysop works with (buttons, option and check boxes, text boxes, drop-down
// lists) on screen, of the main window's page that shows and of the other open windows but
// `w`. The lists and text panes that fill a page are not among them: they leave no room.
// A page's window is part of its page: it keeps clear of the main window's controls alone,
// and the dialogs keep clear of it rather than it of them.
function pageControls(w) {
  const found = [];
  const page = PAGE_WINDOWS.has(w.json.name);
  for (const [name, other] of windows) {
    if (other === w || other.el.classList.contains('minimised') || (page && name !== MAIN)) continue;
    for (const el of other.client.querySelectorAll('button.ctl, .ctl.OptionButton, .ctl.CheckBox, .ctl.TextBox, .ctl.ComboBox')) {
      if (el.offsetParent === null) continue;
      const r = el.getBoundingClientRect();
      if (r.width > 0 && r.height > 0 && r.bottom > 0 && r.top < window.innerHeight) found.push(r);
    }
  }
  return found;
}

// Where a window may open without covering a control of the page under it: the place
// nearest the one asked for, at its size if anywhere, else as large as the room between the
// controls allows (its contents then scroll), if that leaves room enough to work in. Null
// when no such place is left.
const ROOM_WIDE_ENOUGH = 320;
function clearOfControls(w, place, f, floor) {
  const controls = pageControls(w);
  const gap = 4;
  const hits = (x, y, width, height) => controls.some((b) =>
    x < b.right + gap && b.left - gap < x + width && y < b.bottom + gap && b.top - gap < y + height);
  if (!hits(...place)) return { place, room: null };
  const [width, height] = place.slice(2);
  const lefts = new Set([place[0], 0, window.innerWidth - BORDERS - width]);
  const tops = new Set([place[1], floor]);
  for (const b of controls) {
    lefts.add(Math.ceil(b.right) + gap);
    lefts.add(Math.floor(b.left) - gap - width);
    tops.add(Math.ceil(b.bottom) + gap);
  }
  let best = null;
  const consider = (x, y, room) => {
    const at = inside(x, y, f, floor, { room });
    if (at[2] < Math.min(width, ROOM_WIDE_ENOUGH) || at[3] < Math.min(height, ROOM_ENOUGH / 2) || hits(...at)) return;
    const size = room ? at[2] * at[3] : Infinity;
    const distance = Math.abs(at[0] - place[0]) + Math.abs(at[1] - place[1]);
    if (!best || size > best.size || (size === best.size && distance < best.distance)) best = { place: at, room, size, distance };
  };
  for (const x of lefts) for (const y of tops) consider(x, y, null);
  if (best) return best;
  // Smaller: as far right as the nearest control in the rows it takes lets it reach, or as
  // far down as the nearest in its columns, or both: a gap between the controls may be
  // narrower and shorter than the window at once.
  const rightOf = (x, y, tall) => controls.reduce((right, b) =>
    (b.bottom + gap > y && b.top - gap < y + tall && b.left - gap >= x ? Math.min(right, Math.floor(b.left) - gap) : right),
  window.innerWidth - BORDERS);
  const bottomOf = (x, y, wide) => controls.reduce((bottom, b) =>
    (b.right + gap > x && b.left - gap < x + wide && b.top - gap >= y ? Math.min(bottom, Math.floor(b.top) - gap) : bottom),
  window.innerHeight - BORDERS);
  for (const x of lefts) {
    for (const y of tops) {
      if (x < 0 || y < floor) continue;
      const [right, bottom] = [rightOf(x, y, height), bottomOf(x, y, width)];
      consider(x, y, [right - x, height]);
      consider(x, y, [width, bottom - y]);
      consider(x, y, [right - x, bottomOf(x, y, right - x) - y]);
      consider(x, y, [rightOf(x, y, bottom - y) - x, bottom - y]);
    }
  }
  return best;
}

// The bottom of the main window's tab captions and of the row of captions its pages of
// users and user settings have of their own, whichever page shows; or of its menu bar.
function tabsBottom() {
  const main = windows.get(MAIN);
  const strip = main && main.controls.get('SSTab1');
  return strip ? strip.tabs.getBoundingClientRect().bottom + TAB_CAPTIONS_HEIGHT + 2 : menuBottom();
}

// A window opens below the main window's menu bar and tab captions, so that neither is
// covered, and shorter than it was designed when that keeps it there with room enough to
// work in. One the node has no position for (0,0) opens at the left, each a step down and
// right of the last, as a window manager cascades new windows; one whose saved place is up
// over the captions opens just below them; none opens exactly over another. The node is
// told where it went, as after a move; until its answer the window stays there. The sysop
// may still drag it up later.
let cascade = 0;
function openingPlace(w, f) {
  const below = Math.round(tabsBottom()) + 8;
  let left = Math.round(f.left / TWIPS_PER_PIXEL);
  let top = Math.round(f.top / TWIPS_PER_PIXEL);
  if (f.left <= 0 && f.top <= 0) {
    const step = 24 * (cascade++ % 8);
    [left, top] = [16 + step, below + step];
  } else {
    top = Math.max(top, below);
  }
  // The composer answers the message the reader shows: it opens against the other side of
  // the screen, so that as much of that message as the screen allows stays in sight.
  const reader = f.name === 'frmMailTx' && windows.get('frmMailRx');
  if (reader) {
    const r = reader.el.getBoundingClientRect();
    [left, top] = [r.left + r.width / 2 < window.innerWidth / 2 ? window.innerWidth : 0, Math.max(r.top, below)];
  }
  w.floor = below;
  const taken = (x, y) => [...windows.values()].some((o) => o !== w && o.el.offsetLeft === x && o.el.offsetTop === y);
  let place = inside(left, top, f, w.floor);
  for (let step = 0; step < 8 && taken(place[0], place[1]); ++step) place = inside(place[0] + 24, place[1] + 24, f, w.floor);
  const clear = clearOfControls(w, place, f, w.floor);
  if (clear) [place, w.room] = [clear.place, clear.room];
  w.openedFrom = [f.left, f.top];
  w.opened = place.slice(0, 2);
  if (Math.round(f.left / TWIPS_PER_PIXEL) === w.opened[0] && Math.round(f.top / TWIPS_PER_PIXEL) === w.opened[1]) return;
  send({ type: 'move', form: f.name, left: w.opened[0] * TWIPS_PER_PIXEL, top: w.opened[1] * TWIPS_PER_PIXEL });
}

function windowPlace(w, f) {
  if (!w.placedOnce) {
    w.placedOnce = true;
    openingPlace(w, f);
  }
  const how = { room: w.room, dragged: w.dragged };
  if (w.opened && w.openedFrom[0] === f.left && w.openedFrom[1] === f.top) return inside(...w.opened, f, w.floor, how);
  w.opened = null;
  return inside(Math.round(f.left / TWIPS_PER_PIXEL), Math.round(f.top / TWIPS_PER_PIXEL), f, w.floor, how);
}

// The main window fills the browser's window; a change of the browser's size is the
// window's resize, which lays it out again.
const MAIN = 'frmCluster';
// The windows the main window shows as pages of its tabs (the PC9x page, the user editor).
const PAGE_WINDOWS = new Set(['frmPc9x', 'frmUserSettings']);
let mainSizeSent = '';

function mainSize() {
  return [window.innerWidth * TWIPS_PER_PIXEL, window.innerHeight * TWIPS_PER_PIXEL];
}

function sendMainSize() {
  const [width, height] = mainSize();
  mainSizeSent = `${width}x${height}`;
  send({ type: 'resize', form: MAIN, width, height });
}

function fitMain(f) {
  if (!f || f.name !== MAIN || f.windowState === 1) return;
  const [width, height] = mainSize();
  if ((f.width !== width || f.height !== height) && mainSizeSent !== `${width}x${height}`) sendMainSize();
}

// The main window follows the browser's window, and every other window stays inside it.
window.addEventListener('resize', () => {
  mainSizeSent = '';
  const main = windows.get(MAIN);
  if (main) drawForm(main.json);
  for (const [name, w] of windows) if (name !== MAIN) drawForm(w.json);
});

function drawForm(f) {
  let w = windows.get(f.name);
  if (!w) {
    w = makeWindow(f);
    windows.set(f.name, w);
  }
  const held = new Map(f.whole || !w.json ? [] : w.json.controls.map((c) => [c.key, c]));
  for (const key of f.gone || []) held.delete(key);
  for (const c of f.controls) held.set(c.key, c);
  const changed = f.controls;
  f = { ...f, controls: [...held.values()] };
  w.json = f;
  const el = w.el;
  if (f.name === MAIN) {
    el.classList.add('main');
    el.style.left = '0px';
    el.style.top = '0px';
    el.style.width = window.innerWidth + 'px';
    el.style.height = window.innerHeight + 'px';
    fitMain(f);
  } else {
    const [left, top, width, height] = windowPlace(w, f);
    el.style.left = left + 'px';
    el.style.top = top + 'px';
    el.style.width = width + 'px';
    el.style.height = height + 'px';
    el.classList.toggle('scrolled', width < f.width / TWIPS_PER_PIXEL - 1 || height < f.height / TWIPS_PER_PIXEL - 1);
  }
  el.style.background = f.back;
  el.classList.toggle('minimised', f.windowState === 1);
  w.caption.textContent = f.caption;
  drawMenus(w, f.controls.filter((c) => c.kind === 'Menu'));
  const keys = new Set();
  for (const c of f.controls) if (c.kind !== 'Menu') keys.add(c.key);
  const rows = new Set();
  for (const c of changed) if (c.kind !== 'Menu') rows.add(drawControl(w, f, c));
  for (const parent of rows) if (parent.widened) spreadRows(parent);
  for (const [key, ctl] of w.controls) {
    if (!keys.has(key)) {
      ctl.remove();
      w.controls.delete(key);
    }
  }
  // The node's focus is shown in the window the sysop works in only, so two open windows
  // never pull the caret back and forth.
  if (el !== workingWindow()) return;
  const focused = w.controls.get(f.focus);
  const input = focused && focused.querySelector ? (focused.matches('input,textarea,button,select') ? focused : focused.querySelector('input')) : null;
  if (input && document.activeElement !== input && !document.querySelector('.question-veil')) {
    followingNode = true;
    input.focus({ preventScroll: true });
    followingNode = false;
  }
}

function makeWindow(f) {
  const el = document.createElement('div');
  el.className = 'window';
  el.dataset.form = f.name;
  const bar = document.createElement('div');
  bar.className = 'titlebar';
  const caption = document.createElement('span');
  caption.className = 'caption';
  const minimise = document.createElement('button');
  minimise.textContent = '_';
  minimise.title = 'Minimise';
  minimise.onclick = () => send({ type: 'minimise', form: f.name, on: !el.classList.contains('minimised') });
  const close = document.createElement('button');
  close.textContent = '\u00d7';
  close.title = 'Close';
  close.className = 'close';
  close.onclick = () => send({ type: 'close', form: f.name });
  bar.append(caption, minimise, close);
  const menubar = document.createElement('div');
  menubar.className = 'menubar';
  const client = document.createElement('div');
  client.className = 'client';
  const resizer = document.createElement('div');
  resizer.className = 'resizer';
  el.append(bar, menubar, client, resizer);
  desk.append(el);
  dragWindow(bar, el, f.name);
  resizeWindow(resizer, el, f.name);
  // Raised by its stacking order, never by moving the element, which would lose the click.
  // The other windows belong to the main window and stay above it, as owned windows do:
  // a click in the main window must not bury the page or dialog the sysop opened from it.
  // A page's window opens under the dialogs open over its page.
  el.style.zIndex = f.name === MAIN ? 0 : PAGE_WINDOWS.has(f.name) ? 1 : ++topZ;
  lastPressed = el;
  el.addEventListener('mousedown', () => {
    lastPressed = el;
    if (f.name !== MAIN) el.style.zIndex = ++topZ;
  }, true);
  return { el, caption, menubar, client, controls: new Map(), menuSignature: '' };
}

function dragWindow(handle, el, name) {
  handle.addEventListener('pointerdown', (e) => {
    if (e.target.tagName === 'BUTTON') return;
    const startX = e.clientX - el.offsetLeft;
    const startY = e.clientY - el.offsetTop;
    const w = windows.get(name);
    const move = (ev) => {
      // A window the sysop takes hold of may go up to the menu bar.
      if (w) w.floor = menuBottom();
      if (w) w.dragged = true;
      const [left, top] = name === MAIN || !w ? [Math.max(ev.clientX - startX, 0), Math.max(ev.clientY - startY, 0)]
        : inside(ev.clientX - startX, ev.clientY - startY, w.json, w.floor, { room: w.room, dragged: true });
      el.style.left = left + 'px';
      el.style.top = top + 'px';
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      send({ type: 'move', form: name, left: el.offsetLeft * TWIPS_PER_PIXEL, top: el.offsetTop * TWIPS_PER_PIXEL });
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  });
}

function resizeWindow(handle, el, name) {
  handle.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    const x0 = e.clientX, y0 = e.clientY, w0 = el.offsetWidth, h0 = el.offsetHeight;
    const move = (ev) => {
      el.style.width = Math.max(w0 + ev.clientX - x0, 120) + 'px';
      el.style.height = Math.max(h0 + ev.clientY - y0, 60) + 'px';
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      const w = windows.get(name);
      if (w) w.room = null;
      send({ type: 'resize', form: name, width: el.offsetWidth * TWIPS_PER_PIXEL, height: el.offsetHeight * TWIPS_PER_PIXEL });
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  });
}

// ---------------------------------------------------------------------------------------
// Menus

// The drop-down lists live in a layer of their own above every window (the menu bar itself
// stays in its window, under the windows the sysop opened from it): a list opened over a
// dialog is drawn over it and takes the clicks.
const menuLayer = document.createElement('div');
menuLayer.className = 'menulayer';
document.body.append(menuLayer);

function drawMenus(w, menus) {
  const signature = JSON.stringify(menus);
  if (signature === w.menuSignature) return;
  w.menuSignature = signature;
  const open = w.menubar.querySelector('.menu.open');
  const openKey = open ? open.dataset.key : null;
  for (const drop of w.drops || []) drop.remove();
  w.drops = [];
  w.menubar.replaceChildren();
  w.menubar.style.display = menus.length ? '' : 'none';
  const children = (parent) => menus.filter((m) => m.container === parent && m.visible);
  const form = w.el.dataset.form;
  const build = (item, top) => {
    const el = document.createElement('div');
    el.className = top ? 'menu' : 'item';
    el.dataset.key = item.key;
    const label = document.createElement('span');
    label.textContent = item.caption;
    el.append(label);
    if (!top && item.checked) el.classList.add('checked');
    if (!item.enabled) el.classList.add('disabled');
    const kids = children(item.name);
    if (kids.length) {
      if (!top) el.classList.add('sub');
      const drop = document.createElement('div');
      drop.className = 'drop';
      drop.dataset.menu = item.key;
      for (const k of kids) drop.append(build(k, false));
      if (top) {
        el.drop = drop;
        drop.addEventListener('click', (e) => e.stopPropagation());
        menuLayer.append(drop);
        w.drops.push(drop);
      } else {
        el.append(drop);
      }
    }
    el.addEventListener('click', (e) => {
      e.stopPropagation();
      if (kids.length) {
        if (top) toggleMenu(el);
        return;
      }
      closeMenus();
      if (item.enabled) send({ type: 'click', form, key: item.key });
    });
    return el;
  };
  for (const m of children('')) w.menubar.append(build(m, true));
  const reopen = openKey && [...w.menubar.children].find((m) => m.dataset.key === openKey);
  if (reopen && reopen.drop) toggleMenu(reopen);
}

function toggleMenu(menu) {
  const wasOpen = menu.classList.contains('open');
  closeMenus();
  if (wasOpen || !menu.drop) return;
  const at = menu.getBoundingClientRect();
  menu.classList.add('open');
  menu.drop.classList.add('open');
  menu.drop.style.left = at.left + 'px';
  menu.drop.style.top = at.bottom + 'px';
}

function closeMenus() {
  for (const m of document.querySelectorAll('.menu.open, .menulayer > .drop.open')) m.classList.remove('open');
}
document.addEventListener('click', closeMenus);
window.addEventListener('resize', closeMenus);

// ---------------------------------------------------------------------------------------
// Controls

function parentOf(w, c) {
  if (!c.container) return w.client;
  const holder = w.controls.get(c.container);
  if (!holder) return w.client;
  if (holder.classList.contains('TabStrip')) {
    const page = holder.pages.get(c.tab);
    return page || holder;
  }
  return holder.inner || holder;
}

function makeControl(w, f, c) {
  let el;
  const form = f.name;
  const key = c.key;
  switch (c.kind) {
    case 'TextBox':
      el = document.createElement(c.multiLine ? 'textarea' : 'input');
      if (!c.multiLine) el.type = c.password ? 'password' : 'text';
      el.spellcheck = false;
      el.autocomplete = 'off';
      wireText(el, form, key);
      break;
    case 'CommandButton':
      el = document.createElement('button');
      el.type = 'button';
      el.addEventListener('click', () => send({ type: 'click', form, key }));
      break;
    case 'CheckBox':
    case 'OptionButton': {
      el = document.createElement('label');
      const box = document.createElement('input');
      box.type = c.kind === 'CheckBox' ? 'checkbox' : 'radio';
      const text = document.createElement('span');
      el.append(box, text);
      el.box = box;
      el.text = text;
      el.addEventListener('click', (e) => {
        e.preventDefault();  // the node decides the value
        send({ type: 'click', form, key });
      });
      break;
    }
    case 'Frame': {
      el = document.createElement('div');
      const legend = document.createElement('span');
      legend.className = 'legend';
      el.append(legend);
      el.legend = legend;
      break;
    }
    case 'ListBox':
      el = document.createElement('div');
      el.tabIndex = 0;
      el.addEventListener('focus', () => reportFocus(form, key));
      break;
    case 'ComboBox':
      el = document.createElement('select');
      el.addEventListener('change', () => send({ type: 'select', form, key, index: el.selectedIndex }));
      el.addEventListener('focus', () => reportFocus(form, key));
      break;
    case 'TabStrip':
      el = document.createElement('div');
      el.tabs = document.createElement('div');
      el.tabs.className = 'tabs';
      el.append(el.tabs);
      el.pages = new Map();
      break;
    case 'ProgressBar':
      el = document.createElement('progress');
      break;
    case 'RichTextBox':
      el = document.createElement('div');
      el.tabIndex = 0;
      // A double click tells the node first where it put the caret (the mail reader opens
      // the link on that line).
      el.addEventListener('dblclick', () => {
        const at = caretOffset(el);
        if (at >= 0) send({ type: 'sel', form, key, start: at, length: 0 });
      }, { capture: true });
      break;
    default:
      el = document.createElement('div');
  }
  el.classList.add('ctl', c.kind);
  el.dataset.key = key;
  el.dataset.name = c.name;
  if (c.index >= 0) el.dataset.index = c.index;
  if (c.kind !== 'TextBox' && c.kind !== 'ListBox' && c.kind !== 'ComboBox') {
    el.addEventListener('dblclick', () => send({ type: 'dblclick', form, key }));
  }
  if (c.kind === 'Label') el.addEventListener('click', () => send({ type: 'click', form, key }));
  if (c.kind === 'CommandButton' || c.kind === 'CheckBox' || c.kind === 'OptionButton') {
    el.addEventListener('focusin', () => reportFocus(form, key));
  }
  return el;
}

// The caret's offset in a rich pane's text; -1 when the selection is elsewhere.
function caretOffset(el) {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return -1;
  const range = selection.getRangeAt(0);
  if (!el.contains(range.startContainer)) return -1;
  const before = document.createRange();
  before.selectNodeContents(el);
  before.setEnd(range.startContainer, range.startOffset);
  return before.toString().length;
}

function wireText(el, form, key) {
  el.addEventListener('focus', () => reportFocus(form, key));
  // A typed key replaces what is selected, so the node hears of every change of the
  // selection (Ctrl+A, Shift with the arrows, a drag, a double click) before the key that
  // follows it. el.told is the selection in the box that the node's selection follows from:
  // the one last reported or drawn, kept as keys go (the node moves its caret past what it
  // inserts). Keys typed fast are still on their way when the sysop selects: the box then
  // shows less than the node holds, and a new selection may look like the last one told;
  // so a selecting key or a press of the mouse is always reported, and a selection that
  // runs to the end of what is shown runs to the end of what the node holds.
  el.told = null;
  el.selecting = false;
  const reportSelection = () => {
    const start = el.selectionStart;
    const end = el.selectionEnd;
    if (start === null) return;
    if (!el.selecting && el.told && el.told[0] === start && el.told[1] === end) return;
    el.selecting = false;
    el.told = [start, end];
    send({ type: 'sel', form, key, start, length: end - start, toEnd: end === el.value.length });
  };
  const selectingKeys = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown']);
  el.addEventListener('keydown', (e) => {
    if (selectingKeys.has(e.key) || ((e.ctrlKey || e.metaKey) && (e.key === 'a' || e.key === 'A'))) el.selecting = true;
  });
  el.addEventListener('mousedown', () => { el.selecting = true; });
  // Typed characters go to the node as keys, which may change or refuse them; the node's
  // answer shows the text. In a one-line box Backspace, Delete and cut go as the Backspace
  // key on the selection, so that they too act on what the node holds, keys still on their
  // way included. Paste and the other edits are taken here and sent whole (and every edit
  // of a many-line box, whose line ends the browser counts as one character, the node as two).
  const oneLine = el.tagName === 'INPUT';
  const typed = (message) => {
    reportSelection();
    send({ type: 'key', form, key, ...message });
  };
  el.addEventListener('beforeinput', (e) => {
    const type = e.inputType;
    if (type === 'insertText' && e.data) {
      e.preventDefault();
      for (const ch of e.data) typed({ char: ch });
    } else if (type === 'insertLineBreak' || type === 'insertParagraph') {
      e.preventDefault();
      typed({ code: 13 });
    } else if (oneLine && (type === 'deleteContentBackward' || type === 'deleteByCut')) {
      e.preventDefault();
      typed({ code: 8 });
    } else if (oneLine && type === 'deleteContentForward') {
      e.preventDefault();
      const start = el.selectionStart;
      if (start === el.selectionEnd) {
        if (start >= el.value.length) return;
        reportSelection();
        send({ type: 'sel', form, key, start, length: 1 });
        send({ type: 'key', form, key, code: 8 });
      } else {
        typed({ code: 8 });
      }
    }
  });
  el.addEventListener('input', () => {
    el.told = [el.selectionStart, el.selectionStart];
    send({ type: 'edit', form, key, text: el.value, selStart: el.selectionStart });
  });
  el.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && el.tagName === 'INPUT') typed({ code: 13 });
  });
  for (const event of ['select', 'selectionchange', 'mouseup', 'keyup']) el.addEventListener(event, reportSelection);
  el.reportSelection = reportSelection;
  el.addEventListener('blur', () => { if (behind.has(el)) drawBox(el); });
}

// A text box as the node last drew it. The one-line box the sysop works in waits while the
// node has not yet seen all the page sent; a selection made since the last report is told
// first. A many-line box, whose whole text goes with an edit, is drawn as it comes.
function drawBox(el) {
  const c = el.latest;
  if (!c || !el.isConnected) {
    behind.delete(el);
    return;
  }
  const focused = document.activeElement === el;
  const selection = [c.selStart, c.selStart + (c.selLength || 0)];
  if (el.tagName !== 'INPUT') {
    if (el.value !== c.text) {
      el.value = c.text;
      if (focused) el.setSelectionRange(selection[0], selection[1]);
      el.told = selection;
    }
    return;
  }
  if (focused) {
    el.reportSelection();
    if (sent > nodeSeen) {
      behind.add(el);
      return;
    }
  }
  behind.delete(el);
  if (el.value !== c.text) el.value = c.text;
  // Also out of focus: the box then opens with the node's caret when the sysop comes back.
  if (el.selectionStart !== selection[0] || el.selectionEnd !== selection[1]) {
    el.setSelectionRange(selection[0], selection[1]);
  }
  el.told = selection;
}

function drawControl(w, f, c) {
  let el = w.controls.get(c.key);
  if (!el) {
    el = makeControl(w, f, c);
    w.controls.set(c.key, el);
  }
  const parent = parentOf(w, c);
  if (el.parentNode !== parent) parent.append(el);
  el.classList.toggle('hidden', !c.visible);
  el.style.left = px(c.left);
  // A control on a tab page is placed from the top of its tab strip, captions included, as
  // the windows were designed; the page itself begins below the captions.
  el.style.top = parent.classList.contains('page')
    ? `${Math.round(c.top / TWIPS_PER_PIXEL) - TAB_CAPTIONS_HEIGHT}px` : px(c.top);
  if (c.width && !el.fitted) el.style.width = px(c.width);
  if (c.height) el.style.height = px(c.height);
  el.design = { left: parseInt(el.style.left, 10), top: parseInt(el.style.top, 10),
                width: Math.round(c.width / TWIPS_PER_PIXEL), height: Math.round(c.height / TWIPS_PER_PIXEL) };
  el.style.color = c.fore;
  if (c.kind !== 'CommandButton' && c.kind !== 'Label' && c.kind !== 'CheckBox' && c.kind !== 'OptionButton') {
    el.style.background = c.back;
  } else if (c.back !== '#f0f0f0') {
    el.style.background = c.back;
  } else {
    el.style.background = '';
  }
  el.title = c.tip || '';
  // Tahoma 8 is the page's own font. A font that changes back to it (the stream labels'
  // size box) drops the one it had.
  let family = '';
  if (c.fontName && c.fontName !== 'Tahoma') {
    // A fixed-width design font the browser lacks still gets a fixed-width one.
    const fallback = /^(Fixedsys|Courier New|Terminal)$/.test(c.fontName) ? 'monospace' : 'sans-serif';
    family = `"${c.fontName}", ${fallback}`;
  }
  el.style.fontFamily = family;
  el.style.fontSize = c.kind === 'Label' && c.fontSize < 8 ? (c.fontSize + 2) + 'px' : '';
  const disabled = !c.enabled;
  switch (c.kind) {
    case 'Label':
      el.textContent = c.caption;
      break;
    case 'CommandButton':
      el.textContent = c.caption;
      el.disabled = disabled;
      fitCaption(el, c);
      break;
    case 'TextBox':
      el.disabled = disabled;
      el.readOnly = c.locked;
      el.latest = c;
      drawBox(el);
      break;
    case 'CheckBox':
    case 'OptionButton':
      el.text.textContent = c.caption;
      el.box.checked = c.value === 1;
      el.box.indeterminate = c.value === 2;
      el.box.disabled = disabled;
      fitCaption(el, c);
      break;
    case 'Frame':
      el.legend.textContent = c.caption;
      el.legend.style.display = c.caption ? '' : 'none';
      el.style.border = c.caption ? '' : 'none';
      break;
    case 'ListBox':
      drawList(el, f.name, c);
      break;
    case 'ComboBox':
      drawCombo(el, c);
      break;
    case 'TabStrip':
      drawTabs(el, f.name, c);
      break;
    case 'ProgressBar':
      el.min = c.min;
      el.max = c.max;
      el.value = c.value;
      break;
    default:
      break;
  }
  return parent;
}

// A button or an option box is at least as wide as its caption in the page's font, which
// is wider than the one the window was designed for: a caption that would wrap onto a
// second line the button has no height for stays on one line. Measured once per caption,
// and only while the control is on screen.
function fitCaption(el, c) {
  const want = `${c.caption}|${c.width}|${c.height}|${c.fontName}`;
  if (el.fitted === want || !c.width || !el.isConnected || el.offsetParent === null) return;
  el.style.width = px(c.width);
  el.style.whiteSpace = '';
  if (el.scrollHeight > el.clientHeight) el.style.whiteSpace = 'nowrap';
  if (el.scrollWidth > el.clientWidth) el.style.width = `${el.scrollWidth + (el.offsetWidth - el.clientWidth) + 2}px`;
  el.fitted = want;
  el.grown = Math.max(el.offsetWidth - Math.round(c.width / TWIPS_PER_PIXEL), 0);
  if (el.grown > 0) el.parentNode.widened = true;
}

// A control widened for its caption moves the controls right of it on its row over by as
// much as it grew, so that it covers none of them and none covers it.
function spreadRows(parent) {
  const items = [...parent.children].filter((el) => el.design && !el.classList.contains('hidden'));
  const grown = items.filter((el) => el.grown > 0);
  const sameRow = (a, b) => a.top < b.top + b.height && b.top < a.top + a.height;
  for (const el of items) {
    const d = el.design;
    let shift = 0;
    for (const g of grown) {
      if (g !== el && d.left >= g.design.left + g.design.width - 1 && sameRow(d, g.design)) shift += g.grown;
    }
    if (el.style.left !== `${d.left + shift}px`) el.style.left = `${d.left + shift}px`;
  }
}

// One element per entry of a list, changed in place: a caption that changes each time a user
// logs in would otherwise replace the element under the sysop's pointer, and a click that
// lands while the list is redrawn would be lost. `make(i)` makes the element of entry i.
function keepItems(parent, texts, selected, className, make) {
  const items = parent.children;
  while (items.length > texts.length) items[items.length - 1].remove();
  texts.forEach((text, i) => {
    const item = items[i] ?? parent.appendChild(make(i));
    const name = className + (i === selected ? ' selected' : '');
    if (item.className !== name) item.className = name;
    if (item.textContent !== text) item.textContent = text;
  });
}

function drawList(el, form, c) {
  const signature = JSON.stringify([c.list, c.listIndex]);
  if (el.signature === signature) return;
  el.signature = signature;
  keepItems(el, c.list, c.listIndex, 'row', (i) => {
    const row = document.createElement('div');
    row.addEventListener('click', () => send({ type: 'select', form, key: c.key, index: i }));
    row.addEventListener('dblclick', () => {
      send({ type: 'select', form, key: c.key, index: i });
      send({ type: 'dblclick', form, key: c.key });
    });
    return row;
  });
}

function drawCombo(el, c) {
  const signature = JSON.stringify(c.list);
  if (el.signature !== signature) {
    el.signature = signature;
    el.replaceChildren(...c.list.map((t) => new Option(t)));
  }
  el.selectedIndex = c.listIndex;
  el.disabled = !c.enabled;
}

const TAB_CAPTIONS_HEIGHT = 20;  // .TabStrip .tabs in console.css

function drawTabs(el, form, c) {
  const signature = JSON.stringify([c.list, c.listIndex]);
  if (el.signature === signature) return;
  if (el.shown !== undefined && el.shown !== c.listIndex) pageChanged = true;
  el.shown = c.listIndex;
  el.signature = signature;
  keepItems(el.tabs, c.list, c.listIndex, 'tab', (i) => {
    const tab = document.createElement('div');
    tab.addEventListener('click', () => {
      tabsWhenAway = null;
      send({ type: 'select', form, key: c.key, index: i });
    });
    return tab;
  });
  c.list.forEach((caption, i) => {
    if (!el.pages.has(i)) {
      const page = document.createElement('div');
      page.className = 'page';
      el.pages.set(i, page);
      el.append(page);
    }
  });
  for (const [i, page] of el.pages) page.style.display = i === c.listIndex ? '' : 'none';
}

// ---------------------------------------------------------------------------------------
// Rich-text panes: whole, or the lines added at the end and cut from the front.

function drawRich(m) {
  const w = windows.get(m.form);
  if (!w) return;
  const el = w.controls.get(m.key);
  if (!el) return;
  el.style.background = m.back;
  const atEnd = el.scrollTop + el.clientHeight >= el.scrollHeight - 4;
  if (m.full) {
    el.replaceChildren();
  } else {
    cutFront(el, m.cut);
  }
  let at = 0;
  for (const [length, colour] of m.runs) {
    const span = document.createElement('span');
    span.style.color = colour;
    span.textContent = m.text.substr(at, length);
    at += length;
    const last = el.lastChild;
    if (last && last.style.color === span.style.color) last.textContent += span.textContent;
    else el.append(span);
  }
  // A pane drawn whole shows its caret, as a rich-text box keeps its caret in view: a text
  // set whole (a message, a table) from its start, a log written line by line at its end.
  if (m.full) el.scrollTop = m.caret === 0 ? 0 : el.scrollHeight;
  else if (atEnd) el.scrollTop = el.scrollHeight;
}

function cutFront(el, count) {
  while (count > 0 && el.firstChild) {
    const node = el.firstChild;
    const length = node.textContent.length;
    if (length <= count) {
      node.remove();
      count -= length;
    } else {
      node.textContent = node.textContent.substr(count);
      count = 0;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Message boxes: one at a time, Enter gives the default answer.

function drawQuestions(questions) {
  const signature = JSON.stringify(questions);
  if (signature === questionsShown) return;
  questionsShown = signature;
  for (const v of document.querySelectorAll('.question-veil')) v.remove();
  if (!questions.length) return;
  const q = questions[0];
  const veil = document.createElement('div');
  veil.className = 'question-veil';
  const box = document.createElement('div');
  box.className = 'question';
  const bar = document.createElement('div');
  bar.className = 'titlebar';
  bar.textContent = q.title;
  const text = document.createElement('div');
  text.className = 'text';
  text.textContent = q.text;
  const buttons = document.createElement('div');
  buttons.className = 'buttons';
  for (const b of q.buttons) {
    const button = document.createElement('button');
    button.textContent = b === 'Ok' ? 'OK' : b;
    button.onclick = () => send({ type: 'answer', id: q.id, answer: b });
    buttons.append(button);
    if (b === q.default) setTimeout(() => button.focus(), 0);
  }
  box.append(bar, text, buttons);
  veil.append(box);
  document.body.append(veil);
}

connect();
