// First start (choose the administrator password) and login.
import { call } from "../api.js";
import { h, field, form, rules, validate, strengthHint, say, statusLine } from "../ui.js";

const MIN = 5; // bytes, as the router counts them

// why: the sentence that says why the login is asked again (the session ended).
export function showLogin(view, configured, done, why) {
  if (!configured) {
    const pwd = field("New administrator password", { type: "password", name: "newpwd", required: true,
      autocomplete: "new-password", minlength: MIN }, `At least ${MIN} characters.`);
    const again = field("Repeat the password", { type: "password", name: "again", required: true,
      autocomplete: "new-password" });
    validate(pwd.input, (v) => rules.bytes(v) >= MIN, `At least ${MIN} characters.`);
    strengthHint(pwd, `At least ${MIN} characters.`);
    validate(again.input, (v) => v === pwd.input.value, "The two passwords differ.");
    pwd.input.addEventListener("input", () => again.input.dispatchEvent(new Event("input")));
    const f = form([pwd, again], "Set password", async (data) => {
      await call("/router/initpwd", { newpwd: data.get("newpwd") });
      done();
    });
    view.append(h("h1", {}, "Welcome"),
      h("p", {}, "Choose the password that protects this router's settings. You will need it every time you log in here."), f);
    pwd.input.focus();
    return;
  }
  const pwd = field("Password", { type: "password", name: "pwd", required: true, autocomplete: "current-password" });
  const line = statusLine();
  if (why) say(line, why, "warn");
  const f = form([pwd], "Log in", async (data) => {
    await call("/router/login", { pwd: data.get("pwd") });
    done();
  }, line);
  view.append(h("h1", {}, "Log in"), f);
  pwd.input.focus();
}
