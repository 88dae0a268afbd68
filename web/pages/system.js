// System: password, owner, time zone, language, MAC address, restart, diagnostics and the
// plug-ins.
import { call, ApiError } from "../api.js";
import { setLang } from "../i18n.js";
import { h, field, checkbox, section, facts, form, run, say, statusLine, confirmDialog, rules, validate, strengthHint,
  applyChecked, rollbackChoice } from "../ui.js";

// The router's two languages: a stored "CN" is Simplified Chinese, any other code English.
const LANGUAGES = [["EN", "English"], ["CN", "简体中文"]];

function passwordSection() {
  const old = field("Current password", { type: "password", name: "oldpwd", required: true, autocomplete: "current-password" });
  const pwd = field("New password", { type: "password", name: "newpwd", required: true, autocomplete: "new-password" }, "At least 5 characters.");
  strengthHint(pwd, "At least 5 characters.");
  const again = field("Repeat the new password", { type: "password", name: "again", required: true, autocomplete: "new-password" });
  validate(pwd.input, (v) => rules.bytes(v) >= 5, "At least 5 characters.");
  validate(again.input, (v) => v === pwd.input.value, "The two passwords differ.");
  pwd.input.addEventListener("input", () => again.input.dispatchEvent(new Event("input")));
  const f = form([old, pwd, again], "Change password", async (data, line) => {
    await call("/router/changeadminpwd", { oldpwd: data.get("oldpwd"), newpwd: data.get("newpwd") });
    f.reset();
    say(line, "The password is changed.");
  });
  return section("Administrator password", f);
}

function ownerSection(owner) {
  const name = field("Owner's name", { name: "owner", value: owner, required: true, maxlength: 64, autocomplete: "name" }, "At most 64 characters.");
  validate(name.input, (v) => !/[\u0000-\u001f\u007f]/.test(v), "No control characters.");
  return section("Owner", form([name], "Save", async (data, line) => {
    await call("/router/user/set", { owner: data.get("owner") });
    say(line, "Saved.");
  }));
}

let zoneNames = null; // the table is read once per visit of the interface
async function zones() {
  if (!zoneNames) {
    const res = await fetch("/tzdata.lua");
    if (!res.ok) return [];
    zoneNames = [...(await res.text()).matchAll(/\{ '([^']*)', '[^']*' \}/g)].map((m) => m[1]);
  }
  return zoneNames;
}

function timeSection(tz, names) {
  const current = (tz.zonename || "").replaceAll("_", " ");
  // With no zone stored, the list says so and Save asks for one.
  const options = [["", "Choose a time zone"], ...names.map((n) => [n, n])];
  const zone = field("Time zone", { tag: "select", name: "timezone", required: true, options });
  zone.input.value = names.includes(current) ? current : "";
  const autotz = checkbox("Set the time zone automatically", { name: "autotimezoneenabled", checked: tz.autotimezone });
  return section("Time", facts([["Router's time", tz.systemtime], ["Time zone", current || "not set"]]),
    form([zone, autotz], "Save", async (data, line) => {
      await call("/router/timezone/set", { timezone: data.get("timezone"), autotimezoneenabled: data.has("autotimezoneenabled") });
      say(line, "Saved.");
    }));
}

function languageSection(lang) {
  const sel = field("Language", { tag: "select", name: "language", options: LANGUAGES },
    "The language of these pages and of the router's other interfaces.");
  sel.input.value = lang === "CN" ? "CN" : "EN";
  return section("Language", form([sel], "Save", async (data, line) => {
    await call("/router/language/set", { language: data.get("language") });
    setLang(data.get("language"));
    window.dispatchEvent(new Event("tq-language"));
    say(line, "Saved.");
  }));
}

function macSection(mac) {
  const line = statusLine();
  const rows = (m) => facts([["In use", m.mac], ["Factory", m.factorymac], ["This device", m.remotemac || "unknown"]]);
  const shown = h("div", {}, rows(mac));
  const norollback = rollbackChoice();
  // Drawn again after every change, whichever control made it.
  const apply = async (path, fields, l) => {
    await applyChecked("mac", l, () => call(path, fields), { unchecked: norollback.input.checked });
    const now = await call("/router/mac/get");
    shown.replaceChildren(rows(now));
    say(l, `The WAN now uses ${now.mac}.`);
  };
  const mine = h("button", { type: "button", class: "secondary", disabled: !mac.remotemac }, "Use this device's MAC address");
  mine.addEventListener("click", () => run(mine, line, () => apply("/router/mac/cloneclient", {}, line)));
  const back = h("button", { type: "button", class: "secondary" }, "Use the factory MAC address");
  back.addEventListener("click", () => run(back, line, () => apply("/router/mac/resetfactory", {}, line)));
  const input = field("Other MAC address", { name: "newmac", required: true, pattern: rules.mac, autocomplete: "off",
    placeholder: "02:11:22:33:44:55" }, "Six pairs of hexadecimal digits, the first one even.");
  validate(input.input, (v) => !new RegExp(rules.mac).test(v) || parseInt(v.slice(0, 2), 16) % 2 === 0,
    "The first pair must be even.");
  const f = form([input], "Use this MAC address", (data, l) => apply("/router/mac/clone", { newmac: data.get("newmac") }, l));
  return section("MAC address of the WAN", h("p", { class: "muted" }, "Some providers accept only the MAC address of the device they first saw."),
    shown, norollback, h("div", { class: "actions" }, mine, back), line, f);
}

function cloudSection(cloud) {
  const on = checkbox("Connect the router to the maker's cloud service", { name: "enable", checked: cloud.enable });
  return section("Cloud", form([on], "Save", async (data, line) => {
    await call("/cloud/ctrl/set", { enable: data.has("enable") });
    say(line, "Saved.");
  }));
}

function restartSection(ctx) {
  const line = statusLine();
  const b = h("button", { type: "button", class: "danger" }, "Restart the router");
  b.addEventListener("click", async () => {
    if (!(await confirmDialog("Restart the router?", "Every connection drops for about a minute.", "Restart"))) return;
    run(b, line, async () => {
      await call("/router/reboot");
      ctx.restarting("The router restarts; this takes about a minute.", 20);
    });
  });
  return section("Restart", h("div", { class: "actions" }, b), line);
}

function diagnosticsSection() {
  const line = statusLine();
  const out = h("div");
  const tool = (label, task) => {
    const b = h("button", { type: "button", class: "secondary" }, label);
    b.addEventListener("click", () => run(b, line, async () => out.replaceChildren(await task())));
    return b;
  };
  const reach = tool("Is the internet reachable?", async () => {
    const got = await call("/internet/reachable");
    return h("p", {}, got.reachable ? "The internet is reachable." : "The internet is not reachable.");
  });
  const ip = tool("Public address", async () => {
    const got = await call("/internet/public_ip/get");
    return h("p", {}, got.serverip === "No Internet" ? "No internet connection." : `The router is seen on the internet as ${got.serverip}.`);
  });
  const usb = tool("USB storage", async () => {
    const got = await call("/storage/usbdiskinfo");
    if (!got.mount) return h("p", {}, "No USB or SD storage is mounted.");
    return facts([["Device", got.name], ["Mounted at", got.mount], ["Size", `${got.total} MiB`],
      ["Used", `${got.used} MiB (${Math.round(got.used_perc * 100)} %)`], ["Free", `${got.free_byte} MiB`]]);
  });
  const path = field("File on the router", { name: "path", required: true, placeholder: "/tmp/dhcp.leases", autocomplete: "off" });
  const dl = form([path], "Download", async (data, l) => {
    const res = await fetch("/api/router/file/download", { method: "POST", body: new URLSearchParams({ path: data.get("path") }) });
    if ((res.headers.get("Content-Type") || "").includes("application/json")) {
      const answer = await res.json();
      if (answer.code < 0) throw new ApiError("/router/file/download", answer);
      say(l, "The router sent no file for this name.", "warn");
      return;
    }
    const name = data.get("path").split("/").pop() || "download";
    const a = h("a", { href: URL.createObjectURL(await res.blob()), download: name }, `Save ${name}`);
    say(l, "Ready: ");
    l.append(a);
    a.click();
  });
  return section("Diagnostics", h("div", { class: "actions" }, reach, ip, usb), line, out, h("h3", {}, "Download a file"), dl);
}

async function appsSection() {
  const got = await call("/router/getapplist");
  const list = got.applist.length ? h("ul", {}, got.applist.map((n) => h("li", {}, n))) : h("p", {}, "No plug-ins are installed.");
  return section("Plug-ins", list);
}

export default async function system(view, ctx) {
  const [owner, tz, lang, mac, cloud, names, apps] = await Promise.all([call("/router/user/get"),
    call("/router/timezone/get"), call("/router/language/get"), call("/router/mac/get"), call("/cloud/ctrl/get"), zones(),
    appsSection()]);
  if (!ctx.live()) return;
  view.append(h("div", { class: "grid" }, passwordSection(), ownerSection(owner.owner), timeSection(tz, names),
    languageSection(lang.language), cloudSection(cloud)), macSection(mac), h("div", { class: "grid" }, restartSection(ctx), apps), diagnosticsSection());
}
