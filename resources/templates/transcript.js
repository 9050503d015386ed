// Runs in the page's isolated world once the template is loaded, after DOMPurify: the page's
// own scripts are switched off, so these listeners stand in for them. No context menu, no
// text selection, no reload with F5.
document.addEventListener('contextmenu', function (e) { e.preventDefault(); });
document.addEventListener('mousedown', function (e) { e.preventDefault(); });
document.addEventListener('keydown', function (e) { if (e.keyCode === 116) e.preventDefault(); });

// A picture shown smaller than it is opens whole in the browser, as a link of the web host
// would; a picture that is a link's content stays the link's.
document.addEventListener('click', function (e) {
    var picture = e.target;
    if (!(picture instanceof HTMLImageElement) || picture.closest('a'))
        return;
    if (picture.naturalWidth <= picture.clientWidth && picture.naturalHeight <= picture.clientHeight)
        return;
    var address = new URL(picture.currentSrc || picture.src, document.baseURI);
    if (!/^https?:$/.test(address.protocol) || address.origin !== new URL(document.baseURI).origin)
        return;
    var link = document.createElement('a');
    link.href = address.href;
    picture.parentNode.insertBefore(link, picture);
    link.click();
    link.remove();
});

// Every piece of HTML from outside (visitors, the service, history files) passes here before
// it joins the page. Text, pictures, emoticons, tables and links stay; whatever runs, restyles
// the page or moves its base goes. An inline style keeps only the text's look: no position
// to cover other lines, no address to load.
(function () {
    var keptStyle = /^(color|background-color|font(-[a-z-]+)?|line-height|text-align|text-decoration(-[a-z-]+)?)$/;
    DOMPurify.addHook('afterSanitizeAttributes', function (node) {
        if (!node.hasAttribute || !node.hasAttribute('style'))
            return;
        var style = node.style;
        var kept = [];
        for (var i = 0; style && i < style.length; ++i) {
            var value = style.getPropertyValue(style[i]);
            if (keptStyle.test(style[i]) && value.indexOf('url(') < 0)
                kept.push(style[i] + ':' + value);
        }
        if (kept.length)
            node.setAttribute('style', kept.join(';'));
        else
            node.removeAttribute('style');
    });
    var config = {
        RETURN_DOM_FRAGMENT: true,
        FORBID_TAGS: ['style', 'link', 'base', 'meta', 'form', 'input', 'button', 'textarea',
                      'select', 'dialog'],
        FORBID_ATTR: ['target', 'ping']
    };
    // A fragment, never a text to parse again.
    window.peloraClean = function (html) { return DOMPurify.sanitize(html, config); };
})();
