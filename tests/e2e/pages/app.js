// What every page of the site runs toward Twitch, as the web app does: a device id kept in the
// `unique_id` cookie, a session id for this load, an integrity token minted at the GraphQL origin and
// minted anew before it expires, and the page's own GraphQL operation shortly after the load and
// every 20 s. Requests go through the global fetch, looked up at each call.
(function () {
  var GQL_ORIGIN = {{gql_origin_json}};
  var CLIENT_ID = {{client_id_json}};
  var CLIENT_VERSION = {{client_version_json}};

  function cookie(name) {
    var parts = document.cookie ? document.cookie.split('; ') : [];
    for (var i = 0; i < parts.length; i++) {
      var at = parts[i].indexOf('=');
      if (parts[i].slice(0, at) === name) return decodeURIComponent(parts[i].slice(at + 1));
    }
    return '';
  }
  function randomHex(digits) {
    var bytes = new Uint8Array(digits / 2);
    window.crypto.getRandomValues(bytes);
    return Array.prototype.map.call(bytes, function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
  }

  var deviceId = cookie('unique_id');
  if (!/^[0-9a-f]{32}$/.test(deviceId)) {
    deviceId = randomHex(32);
    document.cookie = 'unique_id=' + deviceId + '; max-age=' + (400 * 24 * 3600) + '; path=/; samesite=lax';
  }
  var sessionId = randomHex(16);

  function identity() {
    var headers = {
      'Client-Id': CLIENT_ID, 'X-Device-Id': deviceId, 'Client-Session-Id': sessionId, 'Client-Version': CLIENT_VERSION
    };
    var auth = cookie('auth-token');
    if (auth) headers['Authorization'] = 'OAuth ' + auth;
    return headers;
  }

  // The integrity token: minted at the start, again when three quarters of its life have passed, and
  // at once when a request finds it expired or the sign-in changed since.
  var token = null, expiration = 0, mintedFor = null, minting = null, renewal = null;
  function mint() {
    if (minting) return minting;
    var signIn = cookie('auth-token');
    minting = window.fetch(GQL_ORIGIN + '/integrity', { method: 'POST', headers: identity(), body: '' })
      .then(function (response) {
        if (!response.ok) throw new Error('integrity ' + response.status);
        return response.json();
      })
      .then(function (answer) {
        token = answer.token;
        expiration = answer.expiration;
        mintedFor = signIn;
        clearTimeout(renewal);
        renewal = setTimeout(mint, Math.max(1000, (expiration - Date.now()) * 0.75));
        minting = null;
        return token;
      }, function (failure) {
        minting = null;
        clearTimeout(renewal);
        renewal = setTimeout(mint, 5000);
        throw failure;
      });
    return minting;
  }
  function validToken() {
    if (token && Date.now() < expiration - 1000 && mintedFor === cookie('auth-token')) return Promise.resolve(token);
    return mint();
  }

  // One GraphQL operation of the page; resolves to its answer (JSON).
  function gql(operationName, variables, query) {
    return validToken().then(function (integrity) {
      var headers = identity();
      headers['Client-Integrity'] = integrity;
      headers['Content-Type'] = 'text/plain;charset=UTF-8';
      var body = JSON.stringify({ operationName: operationName, variables: variables || {}, query: query });
      return window.fetch(GQL_ORIGIN + '/gql', { method: 'POST', headers: headers, body: body });
    }).then(function (response) { return response.json(); });
  }

  // Claims a finished drop; resolves to whether Twitch took the claim.
  function claim(dropId) {
    return gql('DropsPage_ClaimDropRewards', { input: { dropInstanceID: dropId } },
               'mutation DropsPage_ClaimDropRewards($input: ClaimDropRewardsInput!) ' +
               '{ claimDropRewards(input: $input) { status } }')
      .then(function (answer) {
        return !!(answer && answer.data && answer.data.claimDropRewards && !answer.errors);
      }, function () { return false; });
  }

  function statusOverlay() {
    var channel = (document.body && document.body.dataset.channel) || '';
    gql('VideoPlayerStatusOverlayChannel', { channel: channel },
        'query VideoPlayerStatusOverlayChannel($channel: String) { channelStatus(name: $channel) { id live } }')
      .catch(function () {});
  }

  window.twitchApp = {
    deviceId: deviceId, sessionId: sessionId, clientVersion: CLIENT_VERSION,
    token: function () { return token; }, gql: gql, claim: claim
  };

  mint().then(function () { setTimeout(statusOverlay, 1000); }, function () {});
  setInterval(statusOverlay, 20000);
})();
