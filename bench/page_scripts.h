#pragma once

#include <string>

#include <nlohmann/json.hpp>

// Scripts that the benchmarks run in the pages. Times are taken in the page with Date.now() (the
// wall clock, shared with the driver) or performance.now() (for short intervals).
namespace lumbrake::bench::scripts {

// A text as a JavaScript string literal.
inline std::string literal(const std::string& text) { return nlohmann::json(text).dump(); }

// Notes the moment the panel's game chips are first put into the page, and the next frame after it.
inline const std::string WATCH_CHIPS = R"JS((function () {
  var box = document.getElementById('games_checkboxes');
  if (!box) return false;
  window.__benchChips = null;
  window.__benchChipsFrame = null;
  var watcher = new MutationObserver(function () {
    if (window.__benchChips !== null || box.children.length === 0) return;
    window.__benchChips = Date.now();
    watcher.disconnect();
    requestAnimationFrame(function () { window.__benchChipsFrame = Date.now(); });
  });
  watcher.observe(box, { childList: true });
  return true;
})())JS";

inline const std::string CHIPS_SEEN = R"JS((function () {
  if (typeof window.__benchChips !== 'number') return null;
  var timing = performance.timing;
  return { chips: window.__benchChips, frame: window.__benchChipsFrame,
           dom_ready: timing.domContentLoadedEventEnd, load: timing.loadEventEnd,
           chip_count: document.querySelectorAll('#games_checkboxes input').length };
})())JS";

// The empty page's load, as the engine itself recorded it; null until it has happened.
inline const std::string PAGE_LOADED = R"JS((function () {
  var timing = performance.timing;
  if (!timing || !(timing.loadEventEnd > 0)) return null;
  return { dom_ready: timing.domContentLoadedEventEnd, load: timing.loadEventEnd };
})())JS";

// `count` page-to-host-to-page calls of get_initial_state, one after the other, each timed in the page.
inline std::string round_trips(int count) {
  return R"JS((function (count) {
  window.__benchTrips = null;
  var api = window.lumbrake.api;
  var times = [];
  var started = Date.now();
  function next() {
    if (times.length === count) {
      window.__benchTrips = { times: times, started: started, ended: Date.now() };
      return;
    }
    var begin = performance.now();
    api.get_initial_state().then(function () {
      times.push(performance.now() - begin);
      next();
    }, function (error) {
      window.__benchTrips = { error: String(error) };
    });
  }
  next();
  return true;
})()JS" + std::to_string(count) + ")";
}

inline const std::string TRIPS_DONE = "window.__benchTrips";

// Notes when a log line holding `last` is first in the page (and the frame after), and when one
// holding `first` is.
inline std::string watch_log(const std::string& view_id, const std::string& first, const std::string& last) {
  return R"JS((function (viewId, first, last) {
  var view = document.getElementById(viewId);
  if (!view) return false;
  window.__benchFirst = null;
  window.__benchLast = null;
  window.__benchLastFrame = null;
  var watcher = new MutationObserver(function (records) {
    records.forEach(function (record) {
      record.addedNodes.forEach(function (node) {
        var text = node.textContent || '';
        if (window.__benchFirst === null && text.indexOf(first) >= 0) window.__benchFirst = Date.now();
        if (window.__benchLast === null && text.indexOf(last) >= 0) {
          window.__benchLast = Date.now();
          watcher.disconnect();
          requestAnimationFrame(function () { window.__benchLastFrame = Date.now(); });
        }
      });
    });
  });
  watcher.observe(view, { childList: true });
  return true;
})()JS" + literal(view_id) + ", " + literal(first) + ", " + literal(last) + ")";
}

inline const std::string LOG_SEEN = R"JS((function () {
  if (typeof window.__benchLast !== 'number' || typeof window.__benchLastFrame !== 'number') return null;
  return { first: window.__benchFirst, last: window.__benchLast, frame: window.__benchLastFrame };
})())JS";

// How many lines of the view hold `text`.
inline std::string count_lines(const std::string& view_id, const std::string& text) {
  return "(function (viewId, text) { var n = 0; document.getElementById(viewId).childNodes.forEach("
         "function (node) { if ((node.textContent || '').indexOf(text) >= 0) n++; }); return n; })(" +
         literal(view_id) + ", " + literal(text) + ")";
}

}  // namespace lumbrake::bench::scripts
