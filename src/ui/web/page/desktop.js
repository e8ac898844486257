// The desktop a runner models around the app when it has no native window: a
// viewport with the app's window (title bar, close button, resize corner) above
// a task-bar strip with the tray. The runner owns every value drawn here; the
// page only reports the user's gestures, and shows a drag at once while the
// runner's answer is on its way. Without a model the page is the app alone.

const TITLE = 32;

// The app's icon as the app set it on its tray ("assets/images/tray_icon.ico",
// one of the app's assets under the page's own address); the window and the
// task bar show the same icon, as Windows shows the program's. Only a path
// among the assets is drawn.
function appIcon(size, parent) {
  const img = el('img', 'desk-icon', parent);
  img.width = img.height = size;
  img.alt = '';
  img.draggable = false;
  return img;
}
function showIcon(img, path) {
  const asset = typeof path === 'string' && /^assets\/[\w\-/.]+$/.test(path) && !path.includes('..') ? path : '';
  if (img.getAttribute('src') !== asset) {
    if (asset) img.setAttribute('src', asset);
    else img.removeAttribute('src');
  }
  img.style.visibility = asset ? 'visible' : 'hidden';
}

function el(tag, cls, parent) {
  const n = document.createElement(tag);
  if (cls) n.className = cls;
  if (parent) parent.appendChild(n);
  return n;
}

// Follows a pointer from a press until its release.
function track(target, onMove, onEnd) {
  target.addEventListener('pointerdown', (ev) => {
    if (ev.button !== 0 || ev.target.closest('.desk-btn')) return;
    ev.preventDefault();
    target.setPointerCapture(ev.pointerId);
    const start = { x: ev.clientX, y: ev.clientY };
    const move = (e) => onMove(e.clientX - start.x, e.clientY - start.y, false);
    const up = (e) => {
      target.removeEventListener('pointermove', move);
      target.removeEventListener('pointerup', up);
      target.removeEventListener('pointercancel', up);
      onEnd(e.clientX - start.x, e.clientY - start.y);
    };
    onMove(0, 0, true);
    target.addEventListener('pointermove', move);
    target.addEventListener('pointerup', up);
    target.addEventListener('pointercancel', up);
  });
}

export class Desktop {
  constructor(app, send) {
    this.app = app;
    this.send = send;
    this.model = null;
    this.drag = null; // bounds shown while a move or resize is under way
  }

  build() {
    document.body.classList.add('desk');
    const desk = el('div', 'desk', document.body);
    desk.addEventListener('pointerdown', (ev) => {
      if (this.model && this.model.tray.menuOpen && !ev.target.closest('.desk-menu, .desk-tray')) {
        this.send({ type: 'trayDismiss' });
      }
    });
    // Above the strip: a window taller than the screen scrolls here instead of running under the strip.
    const area = el('div', 'desk-area', desk);
    this.win = el('div', 'desk-window', area);
    const bar = el('div', 'desk-title', this.win);
    this.icons = [appIcon(16, bar)];
    this.title = el('span', 'desk-title-text', bar);
    const close = el('button', 'desk-btn desk-close', bar);
    close.title = '关闭';
    close.setAttribute('aria-label', '关闭');
    close.innerHTML = '<svg width="10" height="10" viewBox="0 0 10 10"><path d="M1 1l8 8M9 1l-8 8" stroke="currentColor" stroke-width="1.2"/></svg>';
    close.addEventListener('click', () => this.send({ type: 'close' }));
    this.win.appendChild(this.app);
    const grip = el('div', 'desk-grip', this.win);
    grip.title = '调整大小';

    track(bar, (dx, dy, first) => {
      if (first) this.origin = { ...this.model.window.bounds };
      this.drag = { ...this.origin, x: this.origin.x + dx, y: this.origin.y + dy };
      this.place();
      this.throttled({ type: 'move', x: this.drag.x, y: this.drag.y });
    }, (dx, dy) => {
      this.send({ type: 'moveEnd', x: this.origin.x + dx, y: this.origin.y + dy });
      this.drag = null;
    });
    track(grip, (dx, dy, first) => {
      if (first) this.origin = { ...this.model.window.bounds };
      this.drag = { ...this.origin, ...this.limited(this.origin.width + dx, this.origin.height + dy) };
      this.place();
      this.throttled({ type: 'resize', width: this.drag.width, height: this.drag.height });
    }, (dx, dy) => {
      this.send({ type: 'resizeEnd', ...this.limited(this.origin.width + dx, this.origin.height + dy) });
      this.drag = null;
    });

    const strip = el('div', 'desk-strip', desk);
    const start = el('div', 'desk-start', strip);
    start.innerHTML = '<svg width="18" height="18" viewBox="0 0 18 18" aria-hidden="true"><g fill="currentColor" opacity=".72">'
      + '<rect x="1" y="1" width="7" height="7" rx="2"/><rect x="10" y="1" width="7" height="7" rx="2"/>'
      + '<rect x="1" y="10" width="7" height="7" rx="2"/><rect x="10" y="10" width="7" height="7" rx="2"/></g></svg>';
    this.task = el('div', 'desk-task', strip);
    this.icons.push(appIcon(20, this.task));
    this.task.title = '泽卡罗Zevkaro';
    const tray = el('div', 'desk-tray', strip);
    this.trayIcon = el('button', 'desk-btn desk-tray-icon', tray);
    this.trayIcon.setAttribute('data-tray', 'icon');
    this.icons.push(appIcon(16, this.trayIcon));
    this.trayIcon.addEventListener('click', () => this.send({ type: 'trayClick' }));
    this.trayIcon.addEventListener('contextmenu', (ev) => { ev.preventDefault(); this.send({ type: 'trayRightClick' }); });
    this.clock = el('div', 'desk-clock', tray);
    this.menu = el('div', 'desk-menu', desk);
    this.menu.setAttribute('role', 'menu');
    const tick = () => {
      const now = new Date();
      this.clock.textContent = now.toLocaleTimeString('zh-CN', { hour: '2-digit', minute: '2-digit' });
    };
    tick();
    setInterval(tick, 10000);

    const report = () => this.send({ type: 'display', width: window.innerWidth, height: window.innerHeight });
    window.addEventListener('resize', report);
    report();
    this.built = true;
  }

  limited(width, height) {
    const l = this.model.window.limits || {};
    const min = l.min || {}, max = l.max || {};
    return {
      width: Math.min(Math.max(width, min.width || 1), max.width || 1e6),
      height: Math.min(Math.max(height, min.height || 1), max.height || 1e6),
    };
  }

  throttled(gesture) {
    this.pending = gesture;
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => { this.frame = 0; this.send(this.pending); });
  }

  place() {
    const w = this.model.window;
    const b = this.drag || w.bounds;
    Object.assign(this.win.style, {
      left: `${b.x}px`, top: `${b.y}px`, width: `${b.width}px`, height: `${b.height}px`,
      display: w.visible ? 'flex' : 'none',
    });
    this.win.classList.toggle('dark', !!w.titleBarDark);
  }

  update(model) {
    this.model = model;
    if (!this.built) this.build();
    const w = model.window;
    this.title.textContent = w.title || '';
    document.title = w.title || document.title;
    this.place();
    this.task.style.display = model.taskbar.showsWindow ? 'flex' : 'none';
    this.trayIcon.title = model.tray.toolTip || '';
    for (const img of this.icons) showIcon(img, model.tray.icon);
    this.drawMenu(model.tray);
  }

  // The app has ended: its tray no longer speaks for a connection.
  ended() {
    if (!this.built) return;
    this.trayIcon.title = '泽卡罗已退出';
    this.menu.replaceChildren();
    this.menu.style.display = 'none';
  }

  // The runner's clipboard on this desktop is the browser's. Without the
  // clipboard interface (or its permission) a selected text area is copied.
  writeClipboard(text) {
    const done = () => { document.body.dataset.clipboard = String((Number(document.body.dataset.clipboard) || 0) + 1); };
    const fallback = () => {
      const area = document.createElement('textarea');
      area.value = text;
      area.setAttribute('readonly', '');
      area.style.cssText = 'position:fixed;left:-9999px;opacity:0';
      document.body.appendChild(area);
      area.select();
      try { document.execCommand('copy'); } finally { area.remove(); done(); }
    };
    if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(text).then(done, fallback);
    else fallback();
  }

  drawMenu(tray) {
    this.menu.replaceChildren();
    this.menu.style.display = tray.menuOpen ? 'block' : 'none';
    if (!tray.menuOpen) return;
    for (const item of tray.menu || []) {
      if (item.type === 'separator') { el('div', 'desk-sep', this.menu); continue; }
      const row = el('div', `desk-item${item.disabled ? ' disabled' : ''}`, this.menu);
      row.setAttribute('role', item.type === 'checkbox' ? 'menuitemcheckbox' : 'menuitem');
      row.setAttribute('data-tray-key', item.key || '');
      if (item.type === 'checkbox') row.setAttribute('aria-checked', String(!!item.checked));
      if (item.disabled) row.setAttribute('aria-disabled', 'true');
      el('span', 'desk-check', row).textContent = item.checked ? '✓' : '';
      el('span', 'desk-label', row).textContent = item.label || '';
      if (!item.disabled) {
        const choose = () => this.send({ type: 'trayItem', id: item.id });
        row.tabIndex = 0;
        row.addEventListener('click', choose);
        row.addEventListener('keydown', (ev) => {
          if (ev.key !== 'Enter' && ev.key !== ' ') return;
          ev.preventDefault();
          choose();
        });
      }
    }
    const icon = this.trayIcon.getBoundingClientRect();
    this.menu.style.right = `${Math.max(4, window.innerWidth - icon.right - 8)}px`;
  }
}
