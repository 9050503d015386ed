// The visitor's side of 悦语台: a floating service icon and a chat window on any web page,
// talking to the service over one WebSocket. `cfg` is set by the script that wraps this file:
// base (web host, ends with "/"), ws (WebSocket address), id (operator), hideIcon, fix, page.
// `DOMPurify` is the sanitizer the same wrapper puts beside this file, private to it.
var doc = document;
var storeKey = 'pelora_visitor_' + cfg.id;
// The secret that makes the number this browser's own; the number alone claims nothing.
var tokenKey = 'pelora_token_' + cfg.id;
// outbox: frames not yet sent, and numbered ones (all but typing) until the service says
// "stored"; after a reconnect they go again in order, and the service drops a repeat.
// got: the service's numbered messages this page had, so one sent again is shown once.
var state = {
  socket: null, visitorNo: '', token: '', online: false, name: '在线客服', outbox: [], retry: 1000,
  superseded: false, typingTimer: null, lastTyping: '', page: pageName(), sent: 0,
  got: {}, gotOrder: []
};
var ui = {};

function saved(key) {
  try { return window.localStorage.getItem(key) || ''; } catch (e) { return ''; }
}
function save(key, value) {
  try { window.localStorage.setItem(key, value); } catch (e) { /* private mode */ }
}
function el(tag, css, text) {
  var e = doc.createElement(tag);
  if (css) e.style.cssText = css;
  if (text) e.textContent = text;
  return e;
}
// What this page calls itself when it numbers its frames.
function pageName() {
  var bytes = new Uint8Array(12);
  window.crypto.getRandomValues(bytes);
  return Array.prototype.map.call(bytes, function (b) { return ('0' + b.toString(16)).slice(-2); })
    .join('');
}
function clean(s) { return String(s == null ? '' : s).replace(/[\t\r\n\0]/g, ' '); }

function browserName() {
  var ua = navigator.userAgent, m;
  if ((m = ua.match(/Edg\/([\d.]+)/))) return 'Edge ' + m[1];
  if ((m = ua.match(/Chrome\/([\d.]+)/))) return 'Chrome ' + m[1];
  if ((m = ua.match(/Firefox\/([\d.]+)/))) return 'Firefox ' + m[1];
  if ((m = ua.match(/Version\/([\d.]+).*Safari/))) return 'Safari ' + m[1];
  return ua.substring(0, 60);
}
function osName() {
  var ua = navigator.userAgent;
  if (/Windows NT 10/.test(ua)) return 'Windows 10';
  if (/Windows NT 6\.1/.test(ua)) return 'Windows 7';
  if (/Windows/.test(ua)) return 'Windows';
  if (/Android/.test(ua)) return 'Android';
  if (/iPhone|iPad/.test(ua)) return 'iOS';
  if (/Mac OS X/.test(ua)) return 'macOS';
  if (/Linux/.test(ua)) return 'Linux';
  return navigator.platform || '';
}

// "02": the service fills fields 1 to 6 (tag, number, address, place, times) itself.
function visitInfo() {
  var f = new Array(20);
  for (var i = 0; i < 20; i++) f[i] = '';
  f[0] = '02';
  f[7] = doc.characterSet || doc.charset || '';
  f[9] = navigator.language || '';
  f[10] = String(screen.colorDepth || '');
  f[11] = screen.width + '*' + screen.height;
  f[12] = cfg.page ? '' : doc.referrer;
  f[15] = browserName();
  f[16] = osName();
  f[18] = cfg.page && doc.referrer ? '对话窗口' : doc.title;
  f[19] = cfg.page && doc.referrer ? doc.referrer : location.href;
  return f.map(clean).join('\t');
}

function send(fields) {
  var item = { seq: 0, frame: fields.join('\t') };
  if (fields[0] !== '05') {
    item.seq = ++state.sent;
    item.frame = ['numbered', state.page, item.seq, item.frame].join('\t');
  }
  var open = state.socket && state.socket.readyState === 1 && state.visitorNo;
  if (open) state.socket.send(item.frame);
  if (item.seq || !open) state.outbox.push(item);
}

function stored(upTo) {
  state.outbox = state.outbox.filter(function (item) { return !item.seq || item.seq > upTo; });
}

function connect() {
  if (state.superseded) return;
  var ws;
  try { ws = new WebSocket(cfg.ws); } catch (e) { return; }
  state.socket = ws;
  ws.onopen = function () {
    var known = state.visitorNo ? [state.visitorNo, state.token] : [saved(storeKey), saved(tokenKey)];
    // "acks": this page says what it got, so the service keeps it until then.
    ws.send(['hello', cfg.id].concat(known, ['acks']).map(clean).join('\t'));
  };
  ws.onmessage = function (ev) { receive(String(ev.data).split('\t')); };
  ws.onclose = function () {
    state.socket = null;
    if (state.superseded) return;
    setTimeout(connect, state.retry);
    state.retry = Math.min(state.retry * 2, 30000);
  };
}

// A message the service keeps until the page says it got it (and everything before it).
function numbered(id, f) {
  if (state.socket) state.socket.send('got\t' + clean(id));
  if (state.got[id]) return;
  state.got[id] = true;
  state.gotOrder.push(id);
  if (state.gotOrder.length > 10000) delete state.got[state.gotOrder.shift()];
  receive(f);
}

function receive(f) {
  switch (f[0]) {
    case 'numbered': numbered(f[1], f.slice(2)); break;
    case 'hello':
      state.visitorNo = f[1];
      state.token = f[4] || '';
      state.online = f[2] === '1';
      if (f[3]) state.name = f[3];
      state.retry = 1000;
      save(storeKey, f[1]);
      save(tokenKey, state.token);
      state.socket.send(visitInfo());
      state.outbox.forEach(function (item) { state.socket.send(item.frame); });
      state.outbox = state.outbox.filter(function (item) { return item.seq; });
      showStatus();
      break;
    case 'status':
      state.online = f[1] === '1';
      showStatus();
      // The status picture is cached by the browser: ask for it afresh.
      if (ui.icon) ui.icon.src = cfg.base + 'im.php?mod=pic&id=' + cfg.id + '&t=' + Date.now();
      break;
    case 'stored': stored(Number(f[1])); break;
    case 'refused': {
      var seq = Number(f[1] || 0);
      var refused = state.outbox.filter(function (item) { return item.seq === seq; })[0];
      state.outbox = state.outbox.filter(function (item) { return item !== refused; });
      if (!seq || (refused && refused.frame.split('\t')[3] === '03'))
        line('系统提示', '消息未能送达，请稍后再发', 'info');
      break;
    }
    case '03': line(state.name, f.slice(2).join('\t'), 'from', true); openChat(false); break;
    case '07': line('系统提示', '对方向您发送了一个窗口抖动', 'info'); openChat(false); shake(); break;
    case '10': invite(); break;
    case '14': {
      var url = cfg.base + 'peloradata/upload/file/' + encodeURIComponent(f[1] || '');
      link('对方给您发送了文件：', url, f[2] || f[1]);
      openChat(false);
      break;
    }
    case '18':
      // The console serves shared files without HTTP headers; the service passes them on.
      link('对方给您共享了文件：', cfg.base + 'api/sharefile.php?addr=' + encodeURIComponent(f[1] || ''),
        f[2] || f[1]);
      openChat(false);
      break;
    case '88':
      state.superseded = true;
      line('系统提示', '对话已在其他窗口中继续', 'info');
      if (state.socket) state.socket.close();
      break;
    default: break;
  }
}

function build() {
  if (!cfg.hideIcon && !cfg.page) {
    ui.icon = el('img', 'position:' + (cfg.fix ? 'fixed' : 'absolute') +
      ';right:12px;top:200px;cursor:pointer;z-index:2147483000;border:0');
    ui.icon.src = cfg.base + 'im.php?mod=pic&id=' + cfg.id;
    ui.icon.alt = '在线客服';
    ui.icon.title = '在线客服';
    ui.icon.setAttribute('data-pelora', 'icon');
    ui.icon.onclick = function () { openChat(true); send(['04', '02']); };
    doc.body.appendChild(ui.icon);
    if (!cfg.fix) {
      // Without the fixed option the icon floats after the scrolled page.
      setInterval(function () {
        var want = (window.pageYOffset || doc.documentElement.scrollTop) + 200;
        var now = parseInt(ui.icon.style.top, 10) || 0;
        if (now !== want) ui.icon.style.top = (now + Math.ceil((want - now) / 4)) + 'px';
      }, 40);
    }
  }
  ui.box = el('div', (cfg.page
    ? 'position:fixed;left:0;top:0;right:0;bottom:0;'
    : 'position:fixed;right:20px;bottom:20px;width:340px;height:420px;') +
    'display:none;flex-direction:column;background:#fff;border:1px solid #3b6eb8;' +
    'box-shadow:0 2px 12px rgba(0,0,0,.25);font:13px sans-serif;z-index:2147483001');
  ui.box.setAttribute('data-pelora', 'chat');
  var head = el('div', 'background:#3b6eb8;color:#fff;padding:6px 8px;display:flex;align-items:center');
  ui.title = el('span', 'flex:1', '在线客服');
  ui.title.setAttribute('data-pelora', 'title');
  head.appendChild(ui.title);
  if (!cfg.page) {
    var close = el('span', 'cursor:pointer;padding:0 4px', '×');
    close.title = '关闭';
    close.onclick = function () { ui.box.style.display = 'none'; };
    head.appendChild(close);
  }
  ui.log = el('div', 'flex:1;overflow-y:auto;padding:8px;word-wrap:break-word');
  ui.log.setAttribute('data-pelora', 'log');
  ui.invite = el('div', 'display:none;padding:8px;background:#fff8d8;border-top:1px solid #e6d68a');
  ui.invite.appendChild(el('span', '', '客服人员邀请您进行对话。 '));
  var yes = el('button', 'margin-right:6px', '接受');
  var no = el('button', '', '拒绝');
  yes.setAttribute('data-pelora', 'accept');
  no.setAttribute('data-pelora', 'decline');
  yes.onclick = function () { ui.invite.style.display = 'none'; send(['04', '01']); openChat(true); };
  no.onclick = function () {
    ui.invite.style.display = 'none'; send(['04', '03']);
    if (!cfg.page) ui.box.style.display = 'none';
  };
  ui.invite.appendChild(yes);
  ui.invite.appendChild(no);
  var bar = el('div', 'display:flex;border-top:1px solid #ccd;padding:4px;gap:4px');
  ui.input = el('textarea', 'flex:1;height:48px;resize:none;font:13px sans-serif');
  ui.input.setAttribute('data-pelora', 'input');
  ui.input.onkeydown = function (e) {
    if (e.key === 'Enter' && !e.shiftKey && !e.ctrlKey) { e.preventDefault(); submit(); }
  };
  ui.input.oninput = typing;
  var buttons = el('div', 'display:flex;flex-direction:column;gap:4px');
  var sendButton = el('button', '', '发送');
  sendButton.setAttribute('data-pelora', 'send');
  sendButton.onclick = submit;
  var shakeButton = el('button', '', '抖动');
  shakeButton.title = '发送窗口抖动';
  shakeButton.onclick = function () { send(['07']); line('系统提示', '您发送了一个窗口抖动', 'info'); };
  buttons.appendChild(sendButton);
  buttons.appendChild(shakeButton);
  bar.appendChild(ui.input);
  bar.appendChild(buttons);
  ui.box.appendChild(head);
  ui.box.appendChild(ui.log);
  ui.box.appendChild(ui.invite);
  ui.box.appendChild(bar);
  doc.body.appendChild(ui.box);
}

function showStatus() {
  ui.title.textContent = state.name + (state.online ? '' : '（离线，可以留言）');
}

function openChat(focus) {
  ui.box.style.display = 'flex';
  if (focus) ui.input.focus();
}

function stamp() {
  var d = new Date();
  return ('0' + d.getHours()).slice(-2) + ':' + ('0' + d.getMinutes()).slice(-2) + ':' +
    ('0' + d.getSeconds()).slice(-2);
}

// What the console writes: styled text, line breaks, pictures and links of the service's own
// host. Anything else, and anything that runs, is taken out.
var purifier = DOMPurify(window);
var ownOrigin = new URL(cfg.base, location.href).origin;
function ownAddress(value) {
  try { return new URL(value, cfg.base).origin === ownOrigin; } catch (e) { return false; }
}
purifier.addHook('afterSanitizeAttributes', function (node) {
  if (node.hasAttribute('src') && !ownAddress(node.getAttribute('src'))) node.removeAttribute('src');
  if (node.hasAttribute('href') && !ownAddress(node.getAttribute('href'))) node.removeAttribute('href');
  if (node.tagName === 'A') { node.setAttribute('target', '_blank'); node.setAttribute('rel', 'noopener'); }
});
function sanitized(html) {
  return purifier.sanitize(html, {
    ALLOWED_TAGS: ['span', 'br', 'img', 'a', 'b', 'i', 'u', 'font'],
    ALLOWED_ATTR: ['style', 'src', 'href', 'target', 'alt', 'title', 'color', 'face', 'size'],
    ALLOWED_URI_REGEXP: /^https?:/i,
    RETURN_DOM_FRAGMENT: true
  });
}

// html is true only for the operator's own messages, which the console sends as HTML.
function line(who, content, kind, html) {
  var item = el('div', 'margin:4px 0');
  item.setAttribute('data-kind', kind);
  var colour = kind === 'from' ? '#1a5fb4' : kind === 'to' ? '#26a269' : '#777';
  item.appendChild(el('div', 'color:' + colour, who + '  ' + stamp()));
  var body = el('div', 'padding-left:10px');
  if (html) body.appendChild(sanitized(content)); else body.textContent = content;
  item.appendChild(body);
  ui.log.appendChild(item);
  ui.log.scrollTop = ui.log.scrollHeight;
}

function link(text, url, title) {
  var item = el('div', 'margin:4px 0;color:#777', text);
  item.setAttribute('data-kind', 'file');
  var a = el('a', '', title);
  if (/^https?:\/\//.test(url)) a.href = url;
  a.target = '_blank';
  item.appendChild(a);
  ui.log.appendChild(item);
}

function submit() {
  var text = ui.input.value.replace(/^\s+|\s+$/g, '');
  if (!text) return;
  ui.input.value = '';
  state.lastTyping = '';
  line('您', text, 'to');
  send(['03', text.replace(/\t/g, ' ')]);
}

function typing() {
  if (state.typingTimer) return;
  state.typingTimer = setTimeout(function () {
    state.typingTimer = null;
    var now = clean(ui.input.value);
    if (now !== state.lastTyping) { state.lastTyping = now; send(['05', now]); }
  }, 1000);
}

function invite() {
  openChat(false);
  ui.invite.style.display = 'block';
}

function shake() {
  var box = ui.box, n = 0;
  var timer = setInterval(function () {
    box.style.transform = n % 2 ? 'translate(4px,-3px)' : 'translate(-4px,3px)';
    if (++n > 12) { clearInterval(timer); box.style.transform = ''; }
  }, 50);
}

function start() {
  build();
  if (cfg.page) openChat(true);
  connect();
  window.Pelora = { state: state, open: function () { openChat(true); } };
}

if (doc.body) start(); else doc.addEventListener('DOMContentLoaded', start);
