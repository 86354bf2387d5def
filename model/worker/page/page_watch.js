// Runs at the start of every page of the worker window, before the page's own scripts, as the body of
// a function given SITE (the site's origin) and GQL (the GraphQL endpoint's address, without query).
//
// 1. The page's identity: the headers that the site's own scripts send with their GraphQL requests
//    (its integrity token, device id, session id, client version, ...). Twitch takes the program's own
//    requests only with them, so the newest value of each header is kept for the worker to read: a
//    request that goes without one (its integrity token, say) does not lose the one learnt before. The
//    sign-in token and the body's type and length are left out: the worker has its own. The worker's
//    own requests from the page run in a script world of their own, where these wrappers are not.
// 2. The player: when the page's video last advanced, so that a stream that has stopped (ended, its
//    playlist gone, stalled) is known at once.
//
// Both are read through one function under a registered symbol; nothing is sent anywhere from here.
if (location.origin !== SITE) return;
var KEY = Symbol.for('lumbrake.pageWatch');
if (window[KEY]) return;

var LEFT_OUT = { 'authorization': true, 'content-type': true, 'content-length': true };
var loadId = Math.random().toString(36).slice(2) + Date.now().toString(36);
var identity = null;
var requestsSeen = 0;

function note(url, headers) {
    try {
        // The endpoint itself: the same origin's other addresses (minting a token, say) carry less.
        var target = new URL(String(url), location.href);
        if (target.origin + target.pathname !== GQL) return;
        var kept = {};
        var any = false;
        headers.forEach(function (value, name) {
            var lowered = String(name).toLowerCase();
            if (LEFT_OUT[lowered]) return;
            kept[lowered] = String(value);
            any = true;
        });
        if (!any) return;
        identity = Object.assign(identity || {}, kept);
        requestsSeen += 1;
    } catch (ignored) {
        // Never in the page's way.
    }
}

var pageFetch = window.fetch;
if (typeof pageFetch === 'function') {
    window.fetch = function (input, init) {
        try {
            var isRequest = typeof Request !== 'undefined' && input instanceof Request;
            var headers = new Headers(isRequest ? input.headers : undefined);
            if (init && init.headers) {
                new Headers(init.headers).forEach(function (value, name) { headers.set(name, value); });
            }
            note(isRequest ? input.url : input, headers);
        } catch (ignored) {
            // The request goes out as the page made it.
        }
        return pageFetch.apply(this, arguments);
    };
}

var xhr = XMLHttpRequest.prototype;
var xhrOpen = xhr.open;
var xhrSetHeader = xhr.setRequestHeader;
var xhrSend = xhr.send;
var xhrState = new WeakMap();
xhr.open = function (method, url) {
    xhrState.set(this, { url: url, headers: new Headers() });
    return xhrOpen.apply(this, arguments);
};
xhr.setRequestHeader = function (name, value) {
    var state = xhrState.get(this);
    if (state) {
        try { state.headers.append(name, value); } catch (ignored) { /* a name fetch would refuse */ }
    }
    return xhrSetHeader.apply(this, arguments);
};
xhr.send = function () {
    var state = xhrState.get(this);
    if (state) note(state.url, state.headers);
    return xhrSend.apply(this, arguments);
};

// The player: the time at which the page's first video last moved on (or, before any did, the load),
// and how far it has moved on in all since the load (jumps, as a seek or a new stream makes, left out).
var lastAdvance = performance.now();
var lastTime = null;
var advanced = 0;
var LONGEST_STEP = 5;
setInterval(function () {
    var video = document.querySelector('video');
    if (!video) return;
    var time = video.currentTime;
    if (lastTime === null || time !== lastTime) {
        if (lastTime !== null || time > 0) lastAdvance = performance.now();
        if (lastTime !== null && time > lastTime && time - lastTime <= LONGEST_STEP) advanced += time - lastTime;
        lastTime = time;
    }
}, 1000);

Object.defineProperty(window, KEY, {
    value: function () {
        return {
            load: loadId,
            identity: identity,
            requests: requestsSeen,
            userAgent: navigator.userAgent,
            path: location.pathname,
            stoppedSeconds: (performance.now() - lastAdvance) / 1000,
            advancedSeconds: advanced
        };
    }
});
