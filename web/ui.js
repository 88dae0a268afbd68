// DOM helpers of the pages: elements from data (always as text), fields, one request per
// button at a time, status lines, confirmations.
import { ApiError, call } from "./api.js";
import { t } from "./i18n.js";

// h("p", {class: "x"}, "text", child): children as text nodes or elements; "on<event>"
// attributes become listeners; false/null ones are left out.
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

// A box to tick, with its label after it (type "radio": one of a group).
export function checkbox(label, attrs = {}) {
  const id = attrs.id || `f${++serial}`;
  const input = h("input", { type: "checkbox", ...attrs, id });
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

export function statusLine() {
  return h("p", { class: "status", role: "status", "aria-live": "polite" });
}

export function say(line, text, kind = "ok") {
  clear(line).className = `status ${kind}`;
  append(line, [text]);
}

// Shows err on line (and returns it); a busy router gets a button that runs retry again.
export function sayError(line, err, retry) {
  if (err instanceof ApiError && err.loggedOut) return line;
  say(line, err.message || String(err), "error");
  if (err instanceof ApiError && err.busy && retry) {
    line.append(" ", h("button", { type: "button", class: "link", onclick: retry }, t("retry")));
  }
  return line;
}

// Runs task() with button disabled (a second press does nothing); errors land on line.
// Resolves to the task's result or null.
export async function run(button, line, task) {
  if (button.disabled) return null;
  button.disabled = true;
  button.setAttribute("aria-busy", "true");
  button.classList.add("working");
  if (line) say(line, t("working"), "info");
  const working = line && line.firstChild;
  try {
    const result = await task();
    // Only the line's own "Working…" goes: a sentence the task left stays.
    if (line && line.firstChild === working) clear(line).className = "status";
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

// A button that runs task() through run(); ask: the [title, text, yes] of a confirmation first.
export function action(label, line, task, attrs, ask) {
  const b = h("button", { type: "button", class: "secondary", ...attrs }, label);
  b.addEventListener("click", async () => {
    if (!ask || (await confirmDialog(...ask))) run(b, line, task);
  });
  return b;
}

// Forms with typed values not yet sent: leaving the page asks first.
export const unsaved = new Set();

// A form whose submit runs task(data) through run(), once the browser's checks pass; saved
// once the task ends without an error.
export function form(children, label, task, line = statusLine()) {
  const button = h("button", { type: "submit" }, label);
  const f = h("form", {}, ...children, h("div", { class: "actions" }, button), line);
  f.addEventListener("input", (e) => { if (e.target.type !== "file") unsaved.add(f); });
  f.addEventListener("submit", (e) => {
    e.preventDefault();
    run(button, line, async () => {
      await task(new FormData(f), line);
      unsaved.delete(f);
    });
  });
  f.line = line;
  return f;
}

// A form that stores what it sends: "Save", then "Saved.".
export const saveForm = (children, task) => form(children, t("save"), async (data, line) => {
  await task(data);
  say(line, t("saved"));
});

// Resolves true when the user confirms.
export function confirmDialog(title, text, yes = t("continue")) {
  return new Promise((resolve) => {
    const done = (v) => { d.close(); d.remove(); resolve(v); };
    const no = h("button", { type: "button", class: "secondary", onclick: () => done(false) }, t("cancel"));
    const d = h("dialog", { "aria-labelledby": "dlg-title", oncancel: (e) => { e.preventDefault(); done(false); } },
      h("h2", { id: "dlg-title" }, title), h("p", {}, text), h("div", { class: "actions" }, no,
        h("button", { type: "button", class: "danger", onclick: () => done(true) }, yes)));
    document.body.append(d);
    d.showModal();
    no.focus();
  });
}

// 0 weak, 1 fair, 2 strong, by length and kinds of characters: only a hint, the router
// takes any password of MIN bytes or more.
function strength(pwd) {
  const kinds = [/[a-z]/, /[A-Z]/, /[0-9]/, /[^A-Za-z0-9]/].filter((r) => r.test(pwd)).length;
  const n = [...pwd].length;
  if (n >= 12 && kinds >= 3) return 2;
  return n >= 8 && kinds >= 2 ? 1 : 0;
}

const MIN = 5; // bytes, as the router counts them

// The fields of a new password and its repetition: below the first the length rule, then
// the strength as typed.
export function newPassword(label, againLabel) {
  const rule = t("lg.rule", MIN);
  const pwd = field(label, { type: "password", name: "newpwd", required: true, autocomplete: "new-password" }, rule);
  const again = field(againLabel, { type: "password", name: "again", required: true, autocomplete: "new-password" });
  const hint = pwd.querySelector("small");
  hint.setAttribute("aria-live", "polite");
  validate(pwd.input, (v) => rules.bytes(v) >= MIN, rule);
  validate(again.input, (v) => v === pwd.input.value, t("lg.differ"));
  pwd.input.addEventListener("input", () => {
    const v = pwd.input.value;
    hint.textContent = v ? t("pw", rule, t(`pw.${strength(v)}`)) : rule;
    again.input.dispatchEvent(new Event("input"));
  });
  return [pwd, again];
}

// The sentence of key with the element a in place of its last argument.
export function linked(key, a, ...args) {
  const [before, after] = t(key, ...args, "\0").split("\0");
  return [before, a, after];
}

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
  wpaKey: (text) => (text.length >= 8 && text.length <= 63) || /^[0-9A-Fa-f]{64}$/.test(text),
};

export function validate(input, check, message) {
  const test = () => input.setCustomValidity(check(input.value) ? "" : message);
  input.addEventListener("input", test);
  test();
}

export const rollbackChoice = () => checkbox(t("rb"), { name: "norollback" });

// The interface at another address of the router.
export const at = (ip) => `${location.protocol}//${ip}${location.port ? ":" + location.port : ""}/`;

// Time for the restarts a change causes: a confirmation before them would keep a change
// that cuts this page off.
const SETTLE = 6000;

// Applies a change that can cut this browser off (kind: "lan", "wan", "ap", "mac", "mode"):
// the router undoes it unless this page confirms before the deadline. target: the router's
// new address (the page there confirms), or a function of apply()'s result giving it;
// unchecked: no rollback. Resolves to apply()'s result.
export async function applyChecked(kind, line, apply, { target, unchecked } = {}) {
  if (unchecked) return apply();
  const cp = await call("/rollback/checkpoint", { change: kind });
  const token = cp.rollback_token;
  let result;
  try {
    result = await apply();
  } catch (err) {
    // Refused: nothing changed, the checkpoint is let go at once.
    await call("/rollback/confirm", { rollback_token: token }).catch(() => {});
    throw err;
  }
  const to = typeof target === "function" ? target(result) : target;
  if (to) {
    const url = `${to}#confirm=${token}`;
    say(line, t("rb.go", cp.timeout), "info");
    line.append(" ", h("a", { href: url }, t("rb.open")));
    setTimeout(() => location.assign(url), SETTLE);
    return result;
  }
  say(line, t("rb.check", cp.timeout), "info");
  const end = Date.now() + (cp.timeout - 5) * 1000;
  await sleep(SETTLE);
  while (Date.now() < end) {
    try {
      await call("/rollback/confirm", { rollback_token: token });
      say(line, t("rb.ok"));
      return result;
    } catch (err) {
      if (!(err instanceof ApiError) || err.answer.code !== "offline") break;
    }
    await sleep(2000);
  }
  throw new Error(t("rb.lost"));
}
