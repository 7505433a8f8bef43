"use strict";

// The module's page: the state comes as server-sent events (the whole state in each), a switch
// goes out as one request and its answer is the state the module confirmed.
const POINTS = 20;
const RETRY_MS = 2000;

const page = {
  inputs: [],
  outputs: [],
  state: null,     // the last state with inputs and outputs
  heardAt: 0,      // when it came (performance.now())
  ageMs: 0,        // its age then
  events: null,
  retry: null,
};

function element(tag, attributes = {}, text = "") {
  const made = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) made.setAttribute(name, value);
  if (text) made.textContent = text;
  return made;
}

function pointName(state, kind, n) {
  const names = state && state.names;
  const own = names && typeof names[kind + n] === "string" ? names[kind + n] : "";
  return own;
}

function buildInputs() {
  const list = document.getElementById("inputs");
  for (let n = 1; n <= POINTS; n++) {
    const item = element("li", { id: "in-" + n });
    const lamp = element("span", { class: "lamp", "aria-hidden": "true", id: "in-lamp-" + n });
    const name = element("span", { class: "name" }, "Input " + n);
    const said = element("span", { class: "visually-hidden" }, ": unknown");
    item.append(lamp, name, said);
    list.append(item);
    page.inputs.push({ lamp, name, said });
  }
}

function buildOutputs() {
  const list = document.getElementById("outputs");
  for (let n = 1; n <= POINTS; n++) {
    const item = element("li", { id: "out-" + n });
    const lamp = element("span", { class: "lamp", "aria-hidden": "true", id: "out-lamp-" + n });
    const toggle = element("button", { type: "button", id: "switch-" + n, class: "name",
                                        "aria-pressed": "false" }, "Output " + n);
    const time = element("input", { type: "number", id: "pulse-ms-" + n, min: "25", max: "6375",
                                     step: "25", value: "250",
                                     "aria-label": "Pulse time of output " + n + " in ms" });
    const pulse = element("button", { type: "button", id: "pulse-" + n,
                                      "aria-label": "Pulse output " + n }, "Pulse");
    toggle.addEventListener("click", () => {
      const on = toggle.getAttribute("aria-pressed") !== "true";
      change("POST", "api/outputs/" + n, { on });
    });
    pulse.addEventListener("click", () => pulseOutput(n, time));
    time.addEventListener("keydown", (event) => {
      if (event.key === "Enter") pulseOutput(n, time);
    });
    const unit = element("span", { class: "unit", "aria-hidden": "true" }, "ms");
    item.append(lamp, toggle, time, unit, pulse);
    list.append(item);
    page.outputs.push({ lamp, toggle, time, pulse });
  }
  document.getElementById("all-on").addEventListener("click", () => everyOutput(true));
  document.getElementById("all-off").addEventListener("click", () => everyOutput(false));
}

function pulseOutput(n, time) {
  const ms = Number(time.value);
  if (!Number.isInteger(ms) || ms < 25 || ms > 6375) {
    return problem("The pulse time of output " + n + " is a whole number of ms from 25 to 6375.");
  }
  change("POST", "api/outputs/" + n, { pulse_ms: ms });
}

function everyOutput(on) {
  change("PUT", "api/outputs", { outputs: Array(POINTS).fill(on) });
}

function problem(text) {
  const box = document.getElementById("problem");
  box.textContent = text;
  box.hidden = !text;
}

const LINK_WORDS = {
  up: "Module online",
  opening: "Waiting for the module's first reply",
  silent: "The module does not answer",
  down: "The module's link is down",
};

function showLink(word, gone) {
  const link = document.getElementById("link");
  link.className = gone ? "gone" : word === "up" ? "up" : "down";
  link.textContent = gone ? "kelvrad is not reachable; trying again…" : LINK_WORDS[word] || word;
  document.body.classList.toggle("stale", gone || word !== "up");
}

function show(state) {
  document.getElementById("port").textContent = state.port ? "on " + state.port : "";
  showLink(state.link, false);
  if (!Array.isArray(state.inputs) || !Array.isArray(state.outputs)) return;
  page.state = state;
  page.heardAt = performance.now();
  page.ageMs = Number(state.age_ms) || 0;
  for (let n = 1; n <= POINTS; n++) {
    const input = page.inputs[n - 1];
    const active = state.inputs[n - 1] === true;
    input.lamp.classList.toggle("on", active);
    input.name.textContent = pointName(state, "in", n) || "Input " + n;
    input.said.textContent = active ? ": active" : ": inactive";
    const output = page.outputs[n - 1];
    const on = state.outputs[n - 1] === true;
    output.lamp.classList.toggle("on", on);
    output.toggle.setAttribute("aria-pressed", on ? "true" : "false");
    const name = pointName(state, "out", n);
    output.toggle.textContent = name || "Output " + n;
    output.toggle.setAttribute("aria-label", "Output " + n + (name ? " (" + name + ")" : ""));
    output.pulse.setAttribute("aria-label", "Pulse output " + n + (name ? " (" + name + ")" : ""));
  }
}

function showAge() {
  const age = document.getElementById("age");
  if (!page.state) {
    age.textContent = "No state yet";
    return;
  }
  const ms = page.ageMs + (performance.now() - page.heardAt);
  age.textContent = "State " + (ms / 1000).toFixed(1) + " s old";
}

async function change(method, url, body) {
  const headers = { "Content-Type": "application/json" };
  const token = document.getElementById("token").value.trim();
  if (token) headers.Authorization = "Bearer " + token;
  sessionStorage.setItem("kelvra-token", token);
  let answer;
  try {
    answer = await fetch(url, { method, headers, body: JSON.stringify(body), cache: "no-store" });
  } catch (failure) {
    return problem("kelvrad did not answer: " + failure.message);
  }
  let object = null;
  try {
    object = await answer.json();
  } catch (failure) {
    object = null;
  }
  if (answer.ok && object) {
    problem("");
    return show(object);
  }
  const message = object && object.error ? object.error.message : answer.statusText;
  problem("Refused (" + answer.status + "): " + message);
  if (answer.status === 401) document.getElementById("token").focus();
}

function listen() {
  if (page.events) page.events.close();
  const events = new EventSource("api/events");
  page.events = events;
  events.addEventListener("state", (event) => {
    try {
      show(JSON.parse(event.data));
      // The timeline (timeline.js) asks the history for what this state changed.
      document.dispatchEvent(new CustomEvent("kelvra-state"));
    } catch (failure) {
      problem("A state from kelvrad could not be read: " + failure.message);
    }
  });
  events.addEventListener("error", () => {
    showLink("", true);
    // The browser tries again by itself after a lost connection; a stream it gave up on is made
    // again here.
    if (events.readyState === EventSource.CLOSED && !page.retry) {
      page.retry = setTimeout(() => {
        page.retry = null;
        listen();
      }, RETRY_MS);
    }
  });
}

document.addEventListener("DOMContentLoaded", () => {
  buildInputs();
  buildOutputs();
  document.getElementById("token").value = sessionStorage.getItem("kelvra-token") || "";
  listen();
  showAge();
  setInterval(showAge, 250);
});
