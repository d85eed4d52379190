/* Corvane Results page script.
   showgraph(text): draws the chart of one test inside the graph page from the chart extension's
   "/graph", posting the chart parameters in the form field "graphdata".
   GetURLS(id, token): opens the images of a result.
   Hides the pages of a session that has ended when "Back" shows them again (see below).
   Small enhancements: labels for the test choices, accessible names for row buttons, abnormal
   flags and pending values marked in the result report, labels for the values of list rows
   shown as cards, and a hint on boxes that scroll sideways. */
(function () {
  "use strict";

  // ---- Pages of an ended session ----
  // The site's pages answer forms and the browser keeps them, so that "Back" shows the page
  // before as it was. After "Log off" (and on the session-timeout page) the browser is told to
  // drop them, but it does so only on secure origins; elsewhere "Back" would show a patient page
  // again. So every page of a session records its history entry in the tab's session storage;
  // the pages that end a session (logon, timeout, logged off) forget them all; and a page shown
  // again from the history whose entry is not recorded hides at once and leaves for the logon
  // page. The script tag says which kind the page is: data-session="page" or "end".
  var SESSION_ENTRIES = "corvane.sessionEntries";
  // Chromium keeps 50 entries of a tab's history: more recorded entries than this are never
  // shown again.
  var MOST_ENTRIES = 200;

  function sessionKind(script) {
    return script ? script.getAttribute("data-session") : null;
  }

  function recordedEntries() {
    try {
      var list = JSON.parse(window.sessionStorage.getItem(SESSION_ENTRIES) || "[]");
      return Array.isArray(list) ? list : [];
    } catch (e) {
      return [];
    }
  }

  function shownFromHistory() {
    var timing = window.performance && performance.getEntriesByType ? performance.getEntriesByType("navigation")[0] : null;
    return !!timing && timing.type === "back_forward";
  }

  // Answers true when the page must not show (it is leaving for the logon page).
  function guardSession(script) {
    var kind = sessionKind(script);
    if (!kind || !window.sessionStorage) return false;
    try {
      if (kind === "end") {
        window.sessionStorage.removeItem(SESSION_ENTRIES);
        return false;
      }
      var entry = window.navigation && navigation.currentEntry;
      if (kind !== "page" || !entry) return false;
      var entries = recordedEntries();
      if (entries.indexOf(entry.key) >= 0) return false;
      if (shownFromHistory()) {
        document.documentElement.hidden = true;
        window.location.replace(logonAddress(script));
        return true;
      }
      entries.push(entry.key);
      window.sessionStorage.setItem(SESSION_ENTRIES, JSON.stringify(entries.slice(-MOST_ENTRIES)));
    } catch (e) {
      // Without session storage the pages show as the browser keeps them.
    }
    return false;
  }

  // ---- Other tabs of an ended session ----
  // Session storage belongs to one tab, so a second tab of the session would keep showing its
  // patient page after Log off (or the session-timeout page) in the first. The pages that end
  // the session for every tab (data-all-tabs="end") write a new mark to local storage, which
  // all the site's tabs share; a page of a session hides and leaves for the logon page when the
  // mark changes ("storage" reaches every other tab at once) or when it is shown again and
  // finds the mark changed since it loaded.
  var SESSION_ENDED = "corvane.sessionEnded";

  function endedMark() {
    try {
      return window.localStorage ? window.localStorage.getItem(SESSION_ENDED) : null;
    } catch (e) {
      return null;
    }
  }

  function logonAddress(script) {
    return script.src.replace(/corvane\.js(?:[?#].*)?$/, "corvanelogon.htm");
  }

  function leaveEndedSession(script) {
    document.documentElement.hidden = true;
    if (document.body) document.body.textContent = "";
    window.location.replace(logonAddress(script));
  }

  function endSessionInAllTabs(script) {
    if (!script || script.getAttribute("data-all-tabs") !== "end") return;
    try {
      window.localStorage.setItem(SESSION_ENDED, String(Date.now()) + "-" + Math.random());
    } catch (e) {
      // Without local storage the other tabs keep what they show.
    }
  }

  function watchOtherTabs(script) {
    if (sessionKind(script) !== "page") return;
    var markAtLoad = endedMark();
    var left = false;
    function leaveIfEnded() {
      if (left || endedMark() === markAtLoad) return;
      left = true;
      leaveEndedSession(script);
    }
    window.addEventListener("storage", function (event) {
      if (event.key === SESSION_ENDED || event.key === null) leaveIfEnded();
    });
    window.addEventListener("pageshow", leaveIfEnded);
    document.addEventListener("visibilitychange", function () {
      if (document.visibilityState === "visible") leaveIfEnded();
    });
  }

  var ownScript = document.currentScript;
  if (guardSession(ownScript)) {
    // Nothing of the page stays in the document while the logon page loads.
    document.addEventListener("DOMContentLoaded", function () {
      document.body.textContent = "";
    });
    return;
  }
  endSessionInAllTabs(ownScript);
  watchOtherTabs(ownScript);

  // The chart box of the graph page: its data-graph-url is the chart extension's "/graph" and
  // data-defaults the site's default chart keys (key=value pairs joined by "&").
  function chartBox() {
    return document.getElementById("chart");
  }

  function setChartState(box, state, message) {
    box.setAttribute("data-state", state);
    var status = box.querySelector(".chart-status");
    if (status) {
      status.textContent = message;
      status.hidden = message === "";
    }
    box.setAttribute("aria-busy", state === "loading" ? "true" : "false");
  }

  // The gateway joins the test name and its units in the title with "%20"; the chart reads the
  // posted text as it stands, so the blank is put back here.
  function readableTitle(text) {
    return text.replace(/(^|&)(ytitle=)([^&]*)/i, function (all, lead, key, value) {
      return lead + key + value.split("%20").join(" ");
    });
  }

  function joinKeys(defaults, params) {
    if (!defaults) return params;
    if (!params) return defaults;
    if (defaults.charAt(defaults.length - 1) === "&" || params.charAt(0) === "&") return defaults + params;
    return defaults + "&" + params;
  }

  // The pages are windows-1252, and so are the texts of the chart extension, which reads each
  // byte of the posted text as one character. encodeURIComponent would send UTF-8 (a unit in
  // micromoles would arrive as two characters), so every character outside plain ASCII goes out
  // as the percent escape of its windows-1252 byte; one that the code page lacks becomes "?".
  var CP1252_HIGH = {
    0x20ac: 0x80, 0x201a: 0x82, 0x0192: 0x83, 0x201e: 0x84, 0x2026: 0x85, 0x2020: 0x86, 0x2021: 0x87,
    0x02c6: 0x88, 0x2030: 0x89, 0x0160: 0x8a, 0x2039: 0x8b, 0x0152: 0x8c, 0x017d: 0x8e, 0x2018: 0x91,
    0x2019: 0x92, 0x201c: 0x93, 0x201d: 0x94, 0x2022: 0x95, 0x2013: 0x96, 0x2014: 0x97, 0x02dc: 0x98,
    0x2122: 0x99, 0x0161: 0x9a, 0x203a: 0x9b, 0x0153: 0x9c, 0x017e: 0x9e, 0x0178: 0x9f
  };
  function encodeWindows1252(text) {
    var out = "";
    for (var i = 0; i < text.length; i++) {
      var code = text.charCodeAt(i);
      var byte = code < 0x80 || (code >= 0xa0 && code <= 0xff) ? code : CP1252_HIGH[code];
      if (byte === undefined) byte = 0x3f;
      if (byte < 0x80 && /[A-Za-z0-9\-_.!~*'()]/.test(String.fromCharCode(byte))) out += String.fromCharCode(byte);
      else out += "%" + (byte < 16 ? "0" : "") + byte.toString(16).toUpperCase();
    }
    return out;
  }

  // The value of a key of a chart request text (the last one wins, as in the chart extension).
  function requestValue(text, key) {
    var found = null;
    text.split("&").forEach(function (pair) {
      var at = pair.indexOf("=");
      if (at > 0 && pair.slice(0, at).toLowerCase() === key) found = pair.slice(at + 1);
    });
    return found;
  }

  // Date-time values count days from 30 December 1899; shown as dd/mm/yyyy hh:mm.
  function shownDateTime(value) {
    var when = new Date(Date.UTC(1899, 11, 30) + Math.round(value * 86400000));
    function two(n) {
      return (n < 10 ? "0" : "") + n;
    }
    return two(when.getUTCDate()) + "/" + two(when.getUTCMonth() + 1) + "/" + when.getUTCFullYear() + " " +
      two(when.getUTCHours()) + ":" + two(when.getUTCMinutes());
  }

  // The test of a request: its name (the choice's label) and units (the title behind the name).
  function chartTest(params) {
    var title = requestValue(params, "ytitle") || "";
    var cut = title.indexOf("%20");
    return {
      name: cut < 0 ? title : title.slice(0, cut),
      units: cut < 0 ? "" : title.slice(cut + 3)
    };
  }

  // The key beside the chart says what each line stands for, with the chosen test's values:
  // series in yellow are the reference range, series in red the outer limits.
  function describeChart(params) {
    var test = chartTest(params);
    var lines = { yellow: [], red: [] };
    var count = parseInt(requestValue(params, "counts"), 10) || 0;
    for (var n = 2; n <= count; n++) {
      var colour = (requestValue(params, "s" + n + ".lcol") || "").trim().toLowerCase();
      var value = requestValue(params, "s" + n + ".cval");
      if (lines[colour] && value !== null) lines[colour].push(value);
    }
    function values(list) {
      return list.length ? ", " + list.join(" and ") + (test.units ? " " + test.units : "") : ", none for this test";
    }
    var legend = document.getElementById("chart-legend");
    if (legend) {
      var data = legend.querySelector('[data-key="data"]');
      var range = legend.querySelector('[data-key="range"]');
      var limits = legend.querySelector('[data-key="limits"]');
      if (data) data.textContent = "the results of " + (test.name || "the chosen test") + ", in date order";
      if (range) range.textContent = "reference range" + values(lines.yellow);
      if (limits) limits.textContent = "outer limits" + values(lines.red);
    }

    var table = document.getElementById("chart-values");
    if (!table) return;
    var caption = table.querySelector("caption");
    if (caption) {
      caption.textContent = "Values of " + (test.name || "the chosen test") + (test.units ? " (" + test.units + ")" : "");
    }
    var body = table.tBodies[0];
    while (body.firstChild) body.removeChild(body.firstChild);
    (requestValue(params, "s1.data") || "").split(";").forEach(function (point) {
      var comma = point.indexOf(",");
      if (comma < 0) return;
      var row = body.insertRow(-1);
      var x = parseFloat(point.slice(0, comma));
      row.insertCell(-1).textContent = isNaN(x) ? point.slice(0, comma) : shownDateTime(x);
      row.insertCell(-1).textContent = point.slice(comma + 1);
    });
    table.hidden = body.rows.length === 0;
  }

  // The data line is drawn blue with black dots: red and yellow belong to the limits.
  var DATA_LINE = "&s1.lcol=blue&s1.dcol=black";

  var chartRequest = 0;
  var chartUrl = null;

  function showgraph(params) {
    var box = chartBox();
    if (!box) return false;
    var img = box.querySelector("img");
    var url = box.getAttribute("data-graph-url") || "/scripts/Plotserves.so/graph";
    params = String(params || "");
    var text = readableTitle(joinKeys(box.getAttribute("data-defaults") || "", params)) + DATA_LINE;
    describeChart(params);
    var request = ++chartRequest;
    if (img) img.hidden = true;
    setChartState(box, "loading", "Drawing the chart\u2026");

    var failed = function () {
      if (request !== chartRequest) return;
      setChartState(box, "error", "The chart could not be drawn. Please try again, or choose another test.");
    };
    var body = "graphdata=" + encodeWindows1252(text);
    if (!window.fetch) {
      failed();
      return false;
    }
    window.fetch(url, {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: body,
      credentials: "same-origin"
    }).then(function (response) {
      var type = response.headers.get("Content-Type") || "";
      if (!response.ok || type.toLowerCase().indexOf("image/") !== 0) throw new Error("no image");
      return response.blob();
    }).then(function (blob) {
      if (request !== chartRequest) return;
      if (!blob || blob.size === 0) throw new Error("empty image");
      if (chartUrl) URL.revokeObjectURL(chartUrl);
      chartUrl = URL.createObjectURL(blob);
      if (!img) {
        img = document.createElement("img");
        box.appendChild(img);
      }
      img.onload = function () {
        if (request !== chartRequest) return;
        img.hidden = false;
        setChartState(box, "ready", "");
      };
      img.onerror = failed;
      img.setAttribute("aria-describedby", "chart-legend chart-values");
      var choice = document.querySelector('input[name="testcode"]:checked');
      var label = choice && choice.parentNode.tagName === "LABEL" ? choice.parentNode.textContent : "";
      img.alt = label ? "Chart of " + label.trim() + " over time" : "Chart of the chosen test over time";
      img.src = chartUrl;
    }).catch(failed);
    return false;
  }

  // Opens the images of a result in a new window; the site names its image viewer in the
  // data-image-url attribute of the page body.
  function GetURLS(id, token) {
    var base = document.body.getAttribute("data-image-url") || "";
    if (!base) {
      window.alert("No image viewer is set up for this site.");
      return false;
    }
    var sep = base.indexOf("?") < 0 ? "?" : "&";
    window.open(base + sep + "id=" + encodeURIComponent(id) + "&token=" + encodeURIComponent(token), "_blank",
      "noopener");
    return false;
  }

  // Each test choice of the graph page comes as a radio input followed by its name: wrap the
  // two in a label so that the name can be clicked and is read out with the input.
  function labelTestChoices() {
    var inputs = document.querySelectorAll('input[type="radio"][name="testcode"]');
    Array.prototype.forEach.call(inputs, function (input) {
      if (input.parentNode.tagName === "LABEL") return;
      var label = document.createElement("label");
      input.parentNode.insertBefore(label, input);
      label.appendChild(input);
      var next = label.nextSibling;
      if (next && next.nodeType === 3) label.appendChild(next);
    });
  }

  // Row buttons show short symbols (">", a chart icon); give them names a screen reader can say.
  function nameRowButtons() {
    Array.prototype.forEach.call(document.querySelectorAll("tr"), function (row) {
      var name = row.querySelector(".LSNAME, .LSPROCDESC, .LSRESULT, .LSDOCCODE");
      var what = name ? name.textContent.trim() : "";
      Array.prototype.forEach.call(row.querySelectorAll(".gobutton"), function (b) {
        if (!b.getAttribute("aria-label")) b.setAttribute("aria-label", what ? "Open " + what : "Open");
      });
      Array.prototype.forEach.call(row.querySelectorAll(".graphbutton"), function (b) {
        b.setAttribute("aria-label", what ? "Chart of " + what : "Chart");
        b.title = "Show chart";
      });
      Array.prototype.forEach.call(row.querySelectorAll(".imagebutton"), function (b) {
        b.setAttribute("aria-label", what ? "Images of " + what : "Images");
        b.title = "Show images";
      });
    });
  }

  // The report text is preformatted: a value followed by a flag (H, L, HH, LL, A, *) is abnormal,
  // and "pending" marks a value not yet available. Only plain text reports are marked.
  var FLAGGED = /((?:[<>]=?)?-?\d[\d.,]* (?:HH|LL|H|L|A|\*|CRIT))(?= {2,}|$)/;
  function markReport() {
    Array.prototype.forEach.call(document.querySelectorAll(".report"), function (report) {
      Array.prototype.forEach.call(report.childNodes, function (node) {
        if (node.nodeType !== 3) return;
        var lines = node.nodeValue.split(/(\r?\n)/);
        if (lines.length < 2) return;
        var fragment = document.createDocumentFragment();
        var marked = false;
        lines.forEach(function (line) {
          var flag = FLAGGED.exec(line);
          var pending = /\bpending\b/i.exec(line);
          var hit = flag || pending;
          if (!hit) {
            fragment.appendChild(document.createTextNode(line));
            return;
          }
          marked = true;
          fragment.appendChild(document.createTextNode(line.slice(0, hit.index)));
          var span = document.createElement("span");
          span.className = flag ? "abnormal" : "pending";
          span.textContent = hit[0];
          if (flag) span.title = "Outside the reference range";
          fragment.appendChild(span);
          fragment.appendChild(document.createTextNode(line.slice(hit.index + hit[0].length)));
        });
        if (marked) report.replaceChild(fragment, node);
      });
    });
  }

  // A result not viewed yet has an empty viewed-date cell: say so.
  function markNotViewed() {
    Array.prototype.forEach.call(document.querySelectorAll("td.LSVDATE"), function (cell) {
      if (cell.textContent.trim() !== "" || !cell.parentNode.querySelector(".gobutton")) return;
      var badge = document.createElement("span");
      badge.className = "badge-new";
      badge.textContent = "Not viewed";
      cell.appendChild(badge);
    });
  }

  // On a phone the rows of a list become cards without the table's column headings: each
  // cell takes its column's heading as a label, which the style sheet shows on cards.
  function labelListCells() {
    Array.prototype.forEach.call(document.querySelectorAll("table.list"), function (table) {
      var heads = table.tHead ? table.tHead.rows[0].cells : [];
      Array.prototype.forEach.call(table.tBodies, function (body) {
        Array.prototype.forEach.call(body.rows, function (row) {
          Array.prototype.forEach.call(row.cells, function (cell, i) {
            var head = heads[i];
            if (!head || cell.classList.contains("gobuttoncell") || cell.hasAttribute("data-label")) return;
            var label = head.textContent.trim();
            if (label) cell.setAttribute("data-label", label);
          });
        });
      });
    });
  }

  // A box wider than the screen (a report's text table, the administrator's tables) scrolls
  // sideways inside the page: it says so, and it can be scrolled from the keyboard.
  var scrollHints = 0;
  function markWideBoxes() {
    Array.prototype.forEach.call(document.querySelectorAll(".report, .table-wrap, .admin"), function (box) {
      var hint = box.getAttribute("data-hint") ? document.getElementById(box.getAttribute("data-hint")) : null;
      var wide = box.scrollWidth > box.clientWidth + 1 && getComputedStyle(box).overflowX !== "visible";
      if (!hint) {
        if (!wide) return;
        hint = document.createElement("p");
        hint.className = "scroll-hint";
        hint.id = "scroll-hint-" + ++scrollHints;
        hint.textContent = "Scroll sideways to see all of it \u2192";
        box.parentNode.insertBefore(hint, box);
        box.setAttribute("data-hint", hint.id);
        var described = box.getAttribute("aria-describedby");
        box.setAttribute("aria-describedby", described ? described + " " + hint.id : hint.id);
        if (!box.querySelector('a[href], button, input:not([type="hidden"]), select, textarea')) {
          box.tabIndex = 0;
          if (!box.getAttribute("role")) box.setAttribute("role", "region");
          if (!box.getAttribute("aria-label")) {
            box.setAttribute("aria-label", box.classList.contains("report") ? "Report text" : "Wide content");
          }
        }
      }
      hint.hidden = !wide;
    });
  }

  // The administrator's user choice comes without a label of its own.
  function labelUserChoice() {
    Array.prototype.forEach.call(document.querySelectorAll('select[name="WHICHUSER"]'), function (select) {
      if (!select.labels || select.labels.length === 0) {
        if (!select.getAttribute("aria-label")) select.setAttribute("aria-label", "User");
      }
    });
  }

  window.showgraph = showgraph;
  window.GetURLS = GetURLS;

  function ready() {
    labelTestChoices();
    nameRowButtons();
    markNotViewed();
    markReport();
    labelListCells();
    labelUserChoice();
    markWideBoxes();
    window.addEventListener("resize", markWideBoxes);
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", ready);
  else ready();
})();
