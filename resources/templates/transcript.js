// Runs in the page's isolated world once the template is loaded: the page's own scripts are
// switched off, so these listeners stand in for them. No context menu, no text selection,
// no reload with F5.
document.addEventListener('contextmenu', function (e) { e.preventDefault(); });
document.addEventListener('mousedown', function (e) { e.preventDefault(); });
document.addEventListener('keydown', function (e) { if (e.keyCode === 116) e.preventDefault(); });
