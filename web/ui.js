// DOM helpers shared by the pages: elements from data (always as text), labelled fields,
// buttons that run one request at a time, status lines and confirmations.
import { ApiError } from "./api.js";

// h("p", {class: "x"}, "text", child): attributes by setAttribute, children as text nodes
// or elements; "on<event>" attributes become listeners; false/null attributes are left out.
export function h(tag, attrs, ...children) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === false || v === null || v === undefined) continue;
    if (k.startsWith("on")) el.addEventListener(k.slice(2), v);
    else if (k === "value" || k === "checked") el[k] = v;
    else el.setAttribute(k, v === true ? "" : String(v));
  }
  append(el, children);
  return el;
}

export function append(el, children) {
  for (const c of children.flat()) {
    if (c === null || c === undefined || c === false) continue;
    el.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return el;
}

let serial = 0;
// A label with its input (attrs of the input; hint: a line below it).
export function field(label, attrs = {}, hint) {
  const id = attrs.id || `f${++serial}`;
  const tag = attrs.tag || "input";
  const opts = attrs.options;
  const a = { ...attrs, id, tag: null, options: null };
  if (hint) a["aria-describedby"] = `${id}-hint`;
  const input = h(tag, a, opts ? opts.map(([v, t]) => h("option", { value: v }, t)) : []);
  const wrap = h("div", { class: "field" }, h("label", { for: id }, label), input,
    hint ? h("small", { id: `${id}-hint` }, hint) : null);
  wrap.input = input;
  return wrap;
}

export function checkbox(label, attrs = {}) {
  const id = attrs.id || `f${++serial}`;
  const input = h("input", { ...attrs, id, type: "checkbox" });
  const wrap = h("div", { class: "field check" }, input, h("label", { for: id }, label));
  wrap.input = input;
  return wrap;
}

export function section(title, ...children) {
  return h("section", { class: "card" }, h("h2", {}, title), ...children);
}

export function clear(el) {
  el.replaceChildren();
  return el;
}

// A status line for the outcome of actions (announced to screen readers).
export function statusLine() {
  return h("p", { class: "status", role: "status", "aria-live": "polite" });
}

export function say(line, text, kind = "ok") {
  clear(line).className = `status ${kind}`;
  append(line, [text]);
}

// Shows err on line; a busy router gets a button that runs retry again.
export function sayError(line, err, retry) {
  if (err instanceof ApiError && err.loggedOut) return;
  say(line, err.message || String(err), "error");
  if (err instanceof ApiError && err.busy && retry) {
    line.append(" ", h("button", { type: "button", class: "link", onclick: retry }, "Try again"));
  }
}

// Runs task() for button with the button disabled and marked as working; a second press
// while it runs does nothing. Errors land on line; resolves to the task's result or null.
export async function run(button, line, task) {
  if (button.disabled) return null;
  button.disabled = true;
  button.setAttribute("aria-busy", "true");
  button.classList.add("working");
  if (line) say(line, "Working…", "info");
  try {
    const result = await task();
    if (line && line.classList.contains("info")) clear(line).className = "status";
    return result;
  } catch (err) {
    if (line) sayError(line, err, () => run(button, line, task));
    else throw err;
    return null;
  } finally {
    button.disabled = false;
    button.removeAttribute("aria-busy");
    button.classList.remove("working");
  }
}

// A form whose submit runs task(data) through run(); the browser checks the inputs first.
export function form(children, label, task, line = statusLine()) {
  const button = h("button", { type: "submit" }, label);
  const f = h("form", { novalidate: false }, ...children, h("div", { class: "actions" }, button), line);
  f.addEventListener("submit", (e) => {
    e.preventDefault();
    run(button, line, () => task(new FormData(f), line));
  });
  f.line = line;
  f.button = button;
  return f;
}

// Asks with a modal dialog; resolves true when the user confirms.
export function confirmDialog(title, text, yes = "Continue") {
  return new Promise((resolve) => {
    const d = h("dialog", { "aria-labelledby": "dlg-title" },
      h("h2", { id: "dlg-title" }, title), h("p", {}, text));
    const no = h("button", { type: "button", class: "secondary" }, "Cancel");
    const ok = h("button", { type: "button", class: "danger" }, yes);
    d.append(h("div", { class: "actions" }, no, ok));
    const done = (v) => { d.close(); d.remove(); resolve(v); };
    no.addEventListener("click", () => done(false));
    ok.addEventListener("click", () => done(true));
    d.addEventListener("cancel", (e) => { e.preventDefault(); done(false); });
    document.body.append(d);
    d.showModal();
    no.focus();
  });
}

// Definition list of [term, value] rows.
export function facts(rows) {
  return h("dl", { class: "facts" }, rows.flatMap(([k, v]) => [h("dt", {}, k), h("dd", {}, v ?? "")]));
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Browser-side checks with the router's own rules (the router's answer stays final).
export const rules = {
  ipv4: "^((25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\\.){3}(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])$",
  mac: "^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$",
  isMask(text) {
    if (!new RegExp(rules.ipv4).test(text)) return false;
    const n = text.split(".").reduce((a, b) => a * 256 + Number(b), 0);
    const inv = 0xffffffff - n;
    return n !== 0 && (inv & (inv + 1)) === 0;
  },
  bytes: (text) => new TextEncoder().encode(text).length,
  // WPA: 8 to 63 characters, or 64 hexadecimal digits.
  wpaKey: (text) => (text.length >= 8 && text.length <= 63) || /^[0-9A-Fa-f]{64}$/.test(text),
};

// Sets a custom validity message on input while check(value) is false.
export function validate(input, check, message) {
  const test = () => input.setCustomValidity(check(input.value) ? "" : message);
  input.addEventListener("input", test);
  test();
}
