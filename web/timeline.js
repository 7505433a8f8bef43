"use strict";

// The timeline: each input and output as on/off bands over the last minutes or hours, drawn with
// Chart.js (the system's own copy, served by kelvrad from libjs-chart.js) from kelvrad's history.
// Each state the page hears (the "kelvra-state" event of app.js) asks the history for what came
// since the last event shown, so the bands grow live with the times and sources kelvrad kept.
const timeline = {
  spanMs: 60 * 60 * 1000,
  points: [],        // "in1" ... "in20", "out1" ... "out20": the rows, top to bottom
  changes: new Map(),  // point -> its events in the span, oldest first
  lastMs: null,      // the time of the newest event taken
  atLast: new Set(), // the events taken at lastMs, so that asking from lastMs again adds none twice
  chart: null,
  generation: 0,     // a new span starts a new generation; answers to an older one are dropped
  asking: false,
  askAgain: false,
};

for (const kind of ["in", "out"]) {
  for (let n = 1; n <= 20; n++) timeline.points.push(kind + n);
}

function clockText(ms, withMs) {
  const time = new Date(ms);
  const two = (value) => String(value).padStart(2, "0");
  let text = two(time.getHours()) + ":" + two(time.getMinutes()) + ":" + two(time.getSeconds());
  if (withMs) text += "." + String(time.getMilliseconds()).padStart(3, "0");
  return text;
}

function sourceText(event) {
  return event.pid !== undefined ? event.source + " (pid " + event.pid + ")" : event.source;
}

function eventKey(event) {
  return [event.time_ms, event.point, event.value, event.source, event.pid].join("|");
}

function timelineNote(text) {
  const note = document.getElementById("timeline-note");
  note.textContent = text;
  note.hidden = !text;
}

// Every page of the history from `since` on, each event handed to `take`.
async function readHistory(since, take) {
  let url = "api/history?since=" + since;
  for (;;) {
    const answer = await fetch(url, { cache: "no-store" });
    const object = await answer.json();
    if (!answer.ok) throw new Error(object.error ? object.error.message : answer.statusText);
    object.events.forEach(take);
    if (!object.next) return;
    url = "api/history?since=" + since + "&after=" + encodeURIComponent(object.next);
  }
}

function take(event) {
  if (!timeline.changes.has(event.point)) return;
  if (event.time_ms === timeline.lastMs && timeline.atLast.has(eventKey(event))) return;
  if (event.time_ms !== timeline.lastMs) timeline.atLast.clear();
  timeline.lastMs = event.time_ms;
  timeline.atLast.add(eventKey(event));
  timeline.changes.get(event.point).push(event);
}

// The bands of one point from `from` to `to`: each event starts one, which lasts until the next;
// before the first, the value it changed from, where that is known.
function bands(point, from, to) {
  const events = timeline.changes.get(point);
  const made = [];
  if (events.length > 0 && events[0].old !== undefined && events[0].time_ms > from) {
    made.push({ from, to: events[0].time_ms, on: events[0].old === 1, source: null });
  }
  events.forEach((event, i) => {
    const end = i + 1 < events.length ? events[i + 1].time_ms : to;
    made.push({ from: Math.max(event.time_ms, from), to: end, on: event.value === 1,
                source: sourceText(event), at: event.time_ms });
  });
  return made.filter((band) => band.to > band.from);
}

function datasets(now) {
  const from = now - timeline.spanMs;
  // What has left the span goes, but for the last change before it, which says how it began.
  for (const events of timeline.changes.values()) {
    while (events.length > 1 && events[1].time_ms <= from) events.shift();
  }
  const on = [];
  const off = [];
  for (const point of timeline.points) {
    for (const band of bands(point, from, now)) {
      (band.on ? on : off).push({ x: [band.from, band.to], y: point, band });
    }
  }
  return [
    // A change undone within a pixel's time still shows, and can be pointed at.
    { label: "on", data: on, backgroundColor: "#35d14a", borderColor: "#0c5c16", borderWidth: 1,
      grouped: false, barPercentage: 0.9, categoryPercentage: 1, minBarLength: 3 },
    { label: "off", data: off, backgroundColor: "#d4d4d8", grouped: false, barPercentage: 0.9,
      categoryPercentage: 1 },
  ];
}

function draw() {
  const now = Date.now();
  const chart = timeline.chart;
  chart.data.datasets = datasets(now);
  chart.options.scales.x.min = now - timeline.spanMs;
  chart.options.scales.x.max = now;
  chart.update("none");
}

function makeChart() {
  const canvas = document.getElementById("timeline");
  timeline.chart = new Chart(canvas, {
    type: "bar",
    data: { labels: timeline.points, datasets: [] },
    options: {
      indexAxis: "y",
      animation: false,
      // The band under the pointer alone: rows hold many bands each, not one a dataset.
      interaction: { mode: "nearest", intersect: true, axis: "xy" },
      maintainAspectRatio: false,
      parsing: { xAxisKey: "x", yAxisKey: "y" },
      scales: {
        x: { type: "linear", ticks: { callback: (value) => clockText(value, false) } },
        y: { type: "category", ticks: { autoSkip: false, font: { size: 10 } } },
      },
      plugins: {
        legend: { display: false },
        tooltip: {
          callbacks: {
            title: (items) => items.length ? items[0].raw.y : "",
            label: (item) => {
              const band = item.raw.band;
              const said = (band.on ? "on" : "off") + " from " + clockText(band.from, true) +
                           " to " + clockText(band.to, true);
              return band.source ? said + ", by " + band.source : said;
            },
            afterLabel: (item) => item.raw.band.at !== undefined
              ? "changed at " + new Date(item.raw.band.at).toLocaleString() : "",
          },
        },
      },
    },
  });
}

function reload() {
  timeline.generation += 1;
  timeline.changes = new Map(timeline.points.map((point) => [point, []]));
  timeline.lastMs = null;
  timeline.atLast.clear();
  extend();
}

// What came since the newest event shown (or since the span's start), then the chart drawn again.
// One question at a time; states heard meanwhile ask once more after it.
async function extend() {
  if (timeline.asking) {
    timeline.askAgain = true;
    return;
  }
  timeline.asking = true;
  const generation = timeline.generation;
  const since = timeline.lastMs !== null ? timeline.lastMs : Date.now() - timeline.spanMs;
  try {
    await readHistory(since, (event) => {
      if (generation === timeline.generation) take(event);
    });
    timelineNote("");
  } catch (failure) {
    timelineNote("The history could not be read: " + failure.message);
  }
  timeline.asking = false;
  draw();
  if (timeline.askAgain) {
    timeline.askAgain = false;
    extend();
  }
}

document.addEventListener("DOMContentLoaded", () => {
  if (typeof Chart === "undefined") {
    timelineNote("The timeline needs Chart.js (the package libjs-chart.js), which kelvrad does " +
                 "not find.");
    return;
  }
  makeChart();
  const span = document.getElementById("timeline-span");
  timeline.spanMs = Number(span.value) * 60 * 1000;
  span.addEventListener("change", () => {
    timeline.spanMs = Number(span.value) * 60 * 1000;
    reload();
  });
  document.addEventListener("kelvra-state", () => extend());
  reload();
  // The last band of each point grows with the clock.
  setInterval(draw, 1000);
});
