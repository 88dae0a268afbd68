// First start (choose the administrator password) and login, with the language switch: the
// page changes at once, and the router stores the choice when it takes it (a router may
// refuse changes from a client not logged in for a while), after the login at the latest.
import { call } from "../api.js";
import { h, field, form, newPassword, say, statusLine } from "../ui.js";
import { t, lang, setLang, LANGUAGES } from "../i18n.js";

let pending = null; // a choice the router has not stored yet

async function store(code) {
  try {
    await call("/router/language/set", { language: code });
    if (pending === code) pending = null;
  } catch {
    pending = code;
  }
}

function languageSwitch(redraw) {
  const sel = field(t("lg.language"), { tag: "select", name: "language", options: LANGUAGES });
  sel.input.value = lang;
  sel.input.addEventListener("change", () => {
    setLang(sel.input.value);
    store(lang);
    redraw();
  });
  return sel;
}

// why: the sentence that says why the login is asked again (the session ended).
export function showLogin(view, configured, done, why) {
  const finish = async () => {
    if (pending) await store(pending);
    done();
  };
  const lsw = languageSwitch(() => { view.replaceChildren(); showLogin(view, configured, done, why); });
  if (!configured) {
    const [pwd, again] = newPassword(t("lg.newpwd"), t("lg.again"));
    const f = form([pwd, again], t("lg.set"), async (data) => {
      await call("/router/initpwd", { newpwd: data.get("newpwd") });
      await finish();
    });
    view.append(lsw, h("h1", {}, t("lg.welcome")), h("p", {}, t("lg.choose")), f);
    pwd.input.focus();
    return;
  }
  const pwd = field(t("lg.pwd"), { type: "password", name: "pwd", required: true, autocomplete: "current-password" });
  const line = statusLine();
  if (why) say(line, why, "warn");
  const f = form([pwd], t("lg.title"), async (data) => {
    await call("/router/login", { pwd: data.get("pwd") });
    await finish();
  }, line);
  view.append(lsw, h("h1", {}, t("lg.title")), f);
  pwd.input.focus();
}
