// The page frame: which page the address names, login when the session is gone, and the
// "restarting" view that waits for the router to come back.
import { call, onLoggedOut, sentence } from "./api.js";
import { h, clear, sleep, run, unsaved, confirmDialog, statusLine, sayError } from "./ui.js";
import { showLogin } from "./pages/login.js";
import { t, setLang } from "./i18n.js";

const PAGES = ["overview", "internet", "lan", "wireless", "clients", "mode", "firmware", "system"];

const view = document.getElementById("view");
const nav = document.getElementById("nav");
let stopPage = null;
let shown = 0; // counts page renders; a page whose count is past ignores late answers

function stop() {
  shown++;
  delete view.dataset.ready; // set to the view's name once it is drawn (tests wait for it)
  if (stopPage) stopPage();
  stopPage = null;
}

// Values typed into the page when the session ended, put back once it is drawn again.
let typed = null;
function keepTyped() {
  typed = [...view.querySelectorAll("input[name], select[name], textarea[name]")]
    .filter((el) => el.type !== "file" && [...unsaved].some((f) => f.contains(el)))
    .map((el) => [el.name, el.type === "checkbox" || el.type === "radio" ? el.checked : el.value, el.value]);
}
function putBackTyped() {
  if (!typed) return;
  for (const [name, v, value] of typed) {
    for (const el of view.querySelectorAll(`[name="${CSS.escape(name)}"]`)) {
      if (el.type === "checkbox") el.checked = v;
      else if (el.type === "radio") { if (el.value === value) el.checked = v; }
      else el.value = v;
      el.dispatchEvent(new Event("input", { bubbles: true }));
    }
  }
  typed = null;
}

function pageName() {
  const name = location.hash.slice(1);
  return PAGES.includes(name) ? name : "overview";
}

async function show() {
  stop();
  here = location.hash;
  const mine = shown;
  const name = pageName();
  const title = t(name === "mode" ? "page.mode" : `n.${name}`); // the link says it shorter
  nav.hidden = false;
  for (const a of nav.querySelectorAll("a")) {
    if (a.getAttribute("href") === `#${name}`) a.setAttribute("aria-current", "page");
    else a.removeAttribute("aria-current");
  }
  document.title = t("title", title);
  const page = await import(`./pages/${name}.js`);
  if (mine !== shown) return;
  clear(view).append(h("h1", {}, title));
  const ctx = { live: () => mine === shown, restarting };
  try {
    stopPage = (await page.default(view, ctx)) || null;
  } catch (err) {
    if (mine === shown) view.append(sayError(statusLine(), err, show));
  }
  if (mine !== shown) {
    if (stopPage) stopPage();
    stopPage = null;
  } else {
    unsaved.clear();
    putBackTyped();
    if (notice) view.firstChild.after(notice);
    notice = null;
    view.dataset.ready = name;
  }
}

function login(configured, why) {
  stop();
  nav.hidden = true;
  document.title = t("title", t(configured ? "lg.title" : "lg.setup"));
  showLogin(clear(view), configured, () => { frame(); show(); }, why);
  if (notice) view.append(notice);
  view.dataset.ready = "login";
}

onLoggedOut(() => {
  keepTyped();
  login(true, sentence("", { code: -1, msg: "not logged in" }));
});

// Leaving a page with typed values asks first.
let here = location.hash;
window.addEventListener("beforeunload", (e) => {
  if ([...unsaved].some((f) => view.contains(f))) e.preventDefault();
});
async function leave() {
  if (nav.hidden) return;
  if ([...unsaved].some((f) => view.contains(f))) {
    const target = location.hash;
    history.replaceState(null, "", here || "#overview");
    if (!(await confirmDialog(t("lv.title"), t("lv.text"), t("lv.yes")))) return;
    unsaved.clear();
    history.replaceState(null, "", target);
  }
  show();
}

// Waits until the router answers /router/hello again. It counts as back once it was seen
// gone, or after minWait seconds of answering (a router that restarts faster than a poll).
async function restarting(text, minWait = 30) {
  stop();
  const mine = shown;
  nav.hidden = true;
  document.title = t("title", t("rs.label"));
  const line = h("p", { class: "status info", role: "status", "aria-live": "polite" }, t("rs.wait"));
  clear(view).append(h("h1", {}, t("rs.title")), h("p", {}, text),
    h("progress", { "aria-label": t("rs.label") }), line);
  view.dataset.ready = "restarting";
  const start = Date.now();
  let gone = false;
  for (;;) {
    await sleep(2000);
    if (mine !== shown) return;
    try {
      const res = await fetch("/api/router/hello", { cache: "no-store" });
      const answer = await res.json();
      if (answer.code === 0 && (gone || Date.now() - start > minWait * 1000)) break;
    } catch {
      gone = true;
      line.textContent = t("rs.away");
    }
  }
  location.hash = "#overview";
  await start_();
}

// A status line shown with the next view (the outcome of a confirmation).
let notice = null;

// The page the interface opened at a new address after a change: it confirms the change,
// and the token leaves the address bar.
async function confirmHere() {
  const m = /^#confirm=([0-9a-f]{32})$/.exec(location.hash);
  if (!m) return;
  history.replaceState(null, "", "#overview");
  here = "#overview";
  try {
    await call("/rollback/confirm", { rollback_token: m[1] });
    notice = h("p", { class: "status ok", role: "status" }, t("cf.kept"));
  } catch (err) {
    notice = h("p", { class: "status error", role: "status" }, err.message);
  }
}

function frame() {
  nav.setAttribute("aria-label", t("n.label"));
  for (const a of nav.querySelectorAll("a")) a.textContent = t(`n.${a.getAttribute("href").slice(1)}`);
  logout.textContent = t("n.logout");
  document.querySelector(".skip").textContent = t("skip");
}

// The stored language (it needs no login, so the login page speaks it too).
async function language() {
  try {
    setLang((await call("/router/language/get")).language);
  } catch {
    setLang("EN");
  }
  frame();
}

window.addEventListener("tq-language", () => frame());

async function start_() {
  let hello;
  try {
    // The confirmation speaks the stored language.
    [hello] = await Promise.all([call("/router/hello"), language().then(confirmHere)]);
  } catch (err) {
    clear(view).append(h("p", { class: "status error" }, err.message));
    return;
  }
  if (!hello.configured) login(false);
  else show();
}

window.addEventListener("hashchange", leave);
const logout = document.getElementById("logout");
logout.addEventListener("click", () => run(logout, null, async () => {
  await call("/router/logout").catch(() => {});
  login(true);
}).catch(() => {}));
start_();
