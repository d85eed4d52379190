/* Corvane Results page script.
   showgraph(text): draws the chart of one test inside the graph page from the chart extension's
   "/graph", posting the chart parameters in the form field "graphdata".
   GetURLS(id, token): opens the images of a result.
   Small enhancements: labels for the test choices, accessible names for row buttons, and
   abnormal flags and pending values marked in the result report. */
(function () {
  "use strict";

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

  var chartRequest = 0;
  var chartUrl = null;

  function showgraph(params) {
    var box = chartBox();
    if (!box) return false;
    var img = box.querySelector("img");
    var url = box.getAttribute("data-graph-url") || "/scripts/Plotserves.so/graph";
    var text = readableTitle(joinKeys(box.getAttribute("data-defaults") || "", String(params || "")));
    var request = ++chartRequest;
    if (img) img.hidden = true;
    setChartState(box, "loading", "Drawing the chart\u2026");

    var failed = function () {
      if (request !== chartRequest) return;
      setChartState(box, "error", "The chart could not be drawn. Please try again, or choose another test.");
    };
    var body = "graphdata=" + encodeURIComponent(text);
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

  window.showgraph = showgraph;
  window.GetURLS = GetURLS;

  function ready() {
    labelTestChoices();
    nameRowButtons();
    markNotViewed();
    markReport();
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", ready);
  else ready();
})();
