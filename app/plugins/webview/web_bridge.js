// Injected into the main frame of every document, after qwebchannel.js and
// inside the same function, so nothing but `window.zunoBridge` reaches the page.
if (!window.zunoBridge) {
    var endpoint = null;
    var waiting = [];
    var pending = {};
    var nextId = 1;
    // Answers of another document (before a navigation) must not settle ours.
    var documentToken = Math.random().toString(36).slice(2) + Date.now().toString(36);

    var whenReady = function (fn) {
        if (endpoint)
            fn(endpoint);
        else
            waiting.push(fn);
    };
    var settle = function (token, id, ok, value) {
        if (token !== documentToken || !pending[id])
            return;
        var p = pending[id];
        delete pending[id];
        if (ok)
            p.resolve(value);
        else
            p.reject(new Error(value));
    };

    if (window.qt && qt.webChannelTransport) {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            endpoint = channel.objects.zunoBridge;
            endpoint.answered.connect(function (token, id, answer) {
                var value;
                try {
                    value = JSON.parse(answer).value;
                } catch (e) {
                    settle(token, id, false, String(e));
                    return;
                }
                settle(token, id, true, value);
            });
            endpoint.failed.connect(function (token, id, message) {
                settle(token, id, false, message);
            });
            endpoint.documentReady(documentToken);
            waiting.splice(0).forEach(function (fn) { fn(endpoint); });
        });
    }

    var bridge = {};
    Object.defineProperty(bridge, 'callHandler', {
        value: function (name) {
            var args = Array.prototype.slice.call(arguments, 1);
            return new Promise(function (resolve, reject) {
                var text;
                try {
                    text = JSON.stringify(args);
                } catch (e) {
                    reject(e);
                    return;
                }
                if (!window.qt || !qt.webChannelTransport) {
                    reject(new Error('bridge unavailable'));
                    return;
                }
                var id = nextId++;
                pending[id] = { resolve: resolve, reject: reject };
                whenReady(function (e) { e.call(documentToken, id, String(name), text); });
            });
        }
    });
    // The client's own evaluations hand their value (a promise's, once settled)
    // back here; the token tells the client which document runs them.
    Object.defineProperty(bridge, '__settle', {
        value: function (id, result) {
            Promise.resolve(result).then(function (value) {
                var text;
                try {
                    text = JSON.stringify({ value: value });
                } catch (e) {
                    whenReady(function (e2) { e2.settled(id, false, String(e)); });
                    return;
                }
                whenReady(function (e2) { e2.settled(id, true, text); });
            }, function (error) {
                whenReady(function (e2) { e2.settled(id, false, String(error)); });
            });
            return documentToken;
        }
    });
    Object.freeze(bridge);
    Object.defineProperty(window, 'zunoBridge', { value: bridge });
}
