// The page frame: which page the address names, login when the session is gone, and the
// "restarting" view that waits for the router to come back.
import { call, onLoggedOut } from "./api.js";
import { h, clear, sleep, run } from "./ui.js";
import { showLogin } from "./pages/login.js";

const PAGES = {
  overview: ["Overview", () => import("./pages/overview.js")],
  internet: ["Internet", () => import("./pages/internet.js")],
  lan: ["Local network", () => import("./pages/lan.js")],
  wireless: ["Wireless", () => import("./pages/wireless.js")],
  clients: ["Clients", () => import("./pages/clients.js")],
  mode: ["Operating mode", () => import("./pages/mode.js")],
  firmware: ["Firmware", () => import("./pages/firmware.js")],
  system: ["System", () => import("./pages/system.js")],
};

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

function pageName() {
  const name = location.hash.slice(1);
  return Object.hasOwn(PAGES, name) ? name : "overview";
}

async function show() {
  stop();
  const mine = shown;
  const name = pageName();
  const [title, load] = PAGES[name];
  nav.hidden = false;
  for (const a of nav.querySelectorAll("a")) {
    if (a.getAttribute("href") === `#${name}`) a.setAttribute("aria-current", "page");
    else a.removeAttribute("aria-current");
  }
  document.title = `${title} – Router`;
  const page = await load();
  if (mine !== shown) return;
  clear(view).append(h("h1", {}, title));
  const ctx = { live: () => mine === shown, restarting };
  try {
    stopPage = (await page.default(view, ctx)) || null;
  } catch (err) {
    if (!err.loggedOut && mine === shown) {
      const line = h("p", { class: "status error" }, err.message);
      if (err.busy) line.append(" ", h("button", { type: "button", class: "link", onclick: show }, "Try again"));
      view.append(line);
    }
  }
  if (mine !== shown) {
    if (stopPage) stopPage();
    stopPage = null;
  } else {
    view.dataset.ready = name;
  }
}

function login(configured) {
  stop();
  nav.hidden = true;
  document.title = configured ? "Log in – Router" : "Set up – Router";
  showLogin(clear(view), configured, show);
  view.dataset.ready = "login";
}

onLoggedOut(() => login(true));

// Waits until the router answers /router/hello again. It counts as back once it was seen
// gone, or after minWait seconds of answering (a router that restarts faster than a poll).
async function restarting(text, minWait = 30) {
  stop();
  const mine = shown;
  nav.hidden = true;
  document.title = "Restarting – Router";
  const line = h("p", { class: "status info", role: "status", "aria-live": "polite" },
    "Waiting for the router to answer again…");
  clear(view).append(h("h1", {}, "The router is restarting"), h("p", {}, text),
    h("progress", { "aria-label": "Restarting" }), line);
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
      line.textContent = "The router is away; this page goes on once it answers.";
    }
  }
  location.hash = "#overview";
  await start_();
}

async function start_() {
  let hello;
  try {
    hello = await call("/router/hello");
  } catch (err) {
    clear(view).append(h("p", { class: "status error" }, err.message));
    return;
  }
  if (!hello.configured) login(false);
  else show();
}

window.addEventListener("hashchange", () => { if (!nav.hidden) show(); });
const logout = document.getElementById("logout");
logout.addEventListener("click", () => run(logout, null, async () => {
  await call("/router/logout").catch(() => {});
  login(true);
}).catch(() => {}));
start_();
