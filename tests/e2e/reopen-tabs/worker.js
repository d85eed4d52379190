// Nothing runs here on its own: the tests call chrome.sessions.restore() in this worker, which
// reopens the tab closed last as the browser's own "Reopen closed tab" does.
