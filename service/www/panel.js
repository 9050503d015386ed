// The panel contract between the console's web panel and the service's panel pages.
//   FlashVars   the query-style text after "#" in the page address; window.SetFlashVars(text)
//               hands over a new one later. Read with Panel.vars(name).
//   CallFunction the console calls window.LoadData(text) or window.LoadPic(text), or passes the
//               whole request to window.CallFunction(xml): <invoke name="LoadData" ...>
//               <arguments><string>text</string></arguments></invoke>.
//   ReadyState  window.ReadyState is 4 once the functions above are in place.
//   FSCommand   the page calls window.pelora.FSCommand(command, args) when the console offers
//               that object (QWebChannel object "pelora"); calls made before it appears wait.
//               Every command is also raised as a DOM event "fscommand" with detail
//               {command, args}, for tests and plain browsers.
(function () {
  var waiting = [];
  var flashVars = location.hash.replace(/^#/, '');

  function deliver() {
    if (!window.pelora || typeof window.pelora.FSCommand !== 'function') return;
    while (waiting.length) {
      var c = waiting.shift();
      window.pelora.FSCommand(c[0], c[1]);
    }
  }

  function unescapeXml(s) {
    return s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
      .replace(/&apos;/g, "'").replace(/&amp;/g, '&');
  }

  window.Panel = {
    vars: function (name) {
      var parts = flashVars.split('&');
      for (var i = 0; i < parts.length; i++) {
        var at = parts[i].indexOf('=');
        if (at > 0 && parts[i].substring(0, at) === name) return parts[i].substring(at + 1);
      }
      return '';
    },
    fsCommand: function (command, args) {
      waiting.push([String(command), String(args == null ? '' : args)]);
      deliver();
      window.dispatchEvent(new CustomEvent('fscommand', { detail: { command: command, args: args } }));
    },
    onVars: null
  };

  window.SetFlashVars = function (text) {
    flashVars = String(text || '');
    if (window.Panel.onVars) window.Panel.onVars();
  };

  window.CallFunction = function (request) {
    var m = /<invoke name="(\w+)"[^>]*><arguments><string>([\s\S]*)<\/string><\/arguments><\/invoke>/
      .exec(String(request));
    if (!m || (m[1] !== 'LoadData' && m[1] !== 'LoadPic') || typeof window[m[1]] !== 'function')
      return '<undefined/>';
    // The console inserts the text unescaped; an escaped one is taken back as well.
    window[m[1]](/&(lt|gt|amp|quot|apos);/.test(m[2]) ? unescapeXml(m[2]) : m[2]);
    return '<null/>';
  };

  window.addEventListener('hashchange', function () {
    window.SetFlashVars(location.hash.replace(/^#/, ''));
  });

  if (window.qt && window.qt.webChannelTransport && typeof window.QWebChannel === 'function') {
    new window.QWebChannel(window.qt.webChannelTransport, function (channel) {
      if (channel.objects.pelora) window.pelora = channel.objects.pelora;
      deliver();
    });
  }
  var tries = 0;
  var poll = setInterval(function () {
    deliver();
    if (window.pelora || ++tries > 50) clearInterval(poll);
  }, 100);
})();
