import { call, ApiError } from "../api.js";
import { t, setLang, LANGUAGES } from "../i18n.js";
import { h, field, checkbox, section, facts, form, saveForm, say, statusLine, rules, validate, newPassword,
  applyChecked, rollbackChoice, action } from "../ui.js";

function passwordSection() {
  const old = field(t("s.old"), { type: "password", name: "oldpwd", required: true, autocomplete: "current-password" });
  const f = form([old, ...newPassword(t("s.new"), t("s.again"))], t("s.change"), async (data, line) => {
    await call("/router/changeadminpwd", { oldpwd: data.get("oldpwd"), newpwd: data.get("newpwd") });
    f.reset();
    say(line, t("s.changed"));
  });
  return section(t("s.admin"), f);
}

function ownerSection(owner) {
  const name = field(t("s.ownername"), { name: "owner", value: owner, required: true, maxlength: 64, autocomplete: "name" }, t("s.max"));
  validate(name.input, (v) => !/[\u0000-\u001f\u007f]/.test(v), t("s.ctrl"));
  return section(t("o.owner"), saveForm([name], (data) => call("/router/user/set", { owner: data.get("owner") })));
}

let zones = null; // read once per visit of the interface

function timeSection(tz, names) {
  const current = (tz.zonename || "").replaceAll("_", " ");
  // With no zone stored, the list says so and Save asks for one.
  const options = [["", t("a.tz")], ...names.map((n) => [n, n])];
  const zone = field(t("s.tz"), { tag: "select", name: "timezone", required: true, options });
  zone.input.value = names.includes(current) ? current : "";
  const autotz = checkbox(t("s.autotz"), { name: "autotimezoneenabled", checked: tz.autotimezone });
  return section(t("s.time"), facts([[t("s.rtime"), tz.systemtime], [t("s.tz"), current || t("s.unset")]]),
    saveForm([zone, autotz], (data) => call("/router/timezone/set",
      { timezone: data.get("timezone"), autotimezoneenabled: data.has("autotimezoneenabled") })));
}

function languageSection(lang) {
  const sel = field(t("lg.language"), { tag: "select", name: "language", options: LANGUAGES }, t("s.langhint"));
  sel.input.value = lang === "CN" ? "CN" : "EN";
  return section(t("lg.language"), saveForm([sel], async (data) => {
    await call("/router/language/set", { language: data.get("language") });
    setLang(data.get("language"));
    window.dispatchEvent(new Event("tq-language"));
  }));
}

function macSection(mac) {
  const line = statusLine();
  const rows = (m) => facts([[t("s.inuse"), m.mac], [t("s.factory"), m.factorymac], [t("s.thisdev"), m.remotemac || t("s.unknown")]]);
  const shown = h("div", {}, rows(mac));
  const norollback = rollbackChoice();
  // Drawn again after every change, whichever control made it.
  const apply = async (path, fields, l) => {
    await applyChecked("mac", l, () => call(path, fields), { unchecked: norollback.input.checked });
    const now = await call("/router/mac/get");
    shown.replaceChildren(rows(now));
    say(l, t("s.wanmac", now.mac));
  };
  const mine = action(t("s.mine"), line, () => apply("/router/mac/cloneclient", {}, line), { disabled: !mac.remotemac });
  const back = action(t("s.back"), line, () => apply("/router/mac/resetfactory", {}, line));
  const input = field(t("s.other"), { name: "newmac", required: true, pattern: rules.mac, autocomplete: "off",
    placeholder: "02:11:22:33:44:55" }, t("s.machint"));
  validate(input.input, (v) => !new RegExp(rules.mac).test(v) || parseInt(v.slice(0, 2), 16) % 2 === 0,
    t("a.maceven"));
  const f = form([input], t("s.usemac"), (data, l) => apply("/router/mac/clone", { newmac: data.get("newmac") }, l));
  return section(t("s.mac"), h("p", { class: "muted" }, t("s.why")),
    shown, norollback, h("div", { class: "actions" }, mine, back), line, f);
}

function cloudSection(cloud) {
  const on = checkbox(t("s.cloud"), { name: "enable", checked: cloud.enable });
  return section(t("s.cloudt"), saveForm([on], (data) => call("/cloud/ctrl/set", { enable: data.has("enable") })));
}

function restartSection(ctx) {
  const line = statusLine();
  const b = action(t("s.reboot"), line, async () => {
    await call("/router/reboot");
    ctx.restarting(t("s.rebooting"), 20);
  }, { class: "danger" }, [t("q", t("s.reboot")), t("s.reboot.t"), t("s.restart")]);
  return section(t("s.restart"), h("div", { class: "actions" }, b), line);
}

function diagnosticsSection() {
  const line = statusLine();
  const out = h("div");
  const tool = (label, task) => action(label, line, async () => out.replaceChildren(await task()));
  const reach = tool(t("s.reach"), async () => {
    const got = await call("/internet/reachable");
    return h("p", {}, t(got.reachable ? "s.reachable" : "s.unreachable"));
  });
  const ip = tool(t("s.pub"), async () => {
    const got = await call("/internet/public_ip/get");
    return h("p", {}, got.serverip === "No Internet" ? t("s.noinet") : t("s.seen", got.serverip));
  });
  const usb = tool(t("s.usb"), async () => {
    const got = await call("/storage/usbdiskinfo");
    if (!got.mount) return h("p", {}, t("s.nousb"));
    return facts([[t("device"), got.name], [t("s.mounted"), got.mount], [t("s.size"), t("s.mib", got.total)],
      [t("s.used"), t("s.usedmib", got.used, Math.round(got.used_perc * 100))], [t("s.free"), t("s.mib", got.free_byte)]]);
  });
  const path = field(t("s.file"), { name: "path", required: true, placeholder: "/tmp/dhcp.leases", autocomplete: "off" });
  const dl = form([path], t("f.download"), async (data, l) => {
    const res = await fetch("/api/router/file/download", { method: "POST", body: new URLSearchParams({ path: data.get("path") }) });
    if ((res.headers.get("Content-Type") || "").includes("application/json")) {
      const answer = await res.json();
      if (answer.code < 0) throw new ApiError("/router/file/download", answer);
      say(l, t("s.nofile"), "warn");
      return;
    }
    const name = data.get("path").split("/").pop() || "download";
    const a = h("a", { href: URL.createObjectURL(await res.blob()), download: name }, t("s.savefile", name));
    say(l, t("s.ready"));
    l.append(" ", a);
    a.click();
  });
  return section(t("s.diag"), h("div", { class: "actions" }, reach, ip, usb), line, out, h("h3", {}, t("s.dlfile")), dl);
}

async function appsSection() {
  const got = await call("/router/getapplist");
  const list = got.applist.length ? h("ul", {}, got.applist.map((n) => h("li", {}, n))) : h("p", {}, t("s.noapps"));
  return section(t("s.apps"), list);
}

export default async function system(view, ctx) {
  const [owner, tz, lang, mac, cloud, names, apps] = await Promise.all([call("/router/user/get"),
    call("/router/timezone/get"), call("/router/language/get"), call("/router/mac/get"), call("/cloud/ctrl/get"),
    zones || call("/router/timezone/list").then((got) => (zones = got.zones)), appsSection()]);
  if (!ctx.live()) return;
  view.append(h("div", { class: "grid" }, passwordSection(), ownerSection(owner.owner), timeSection(tz, names),
    languageSection(lang.language), cloudSection(cloud)), macSection(mac), h("div", { class: "grid" }, restartSection(ctx), apps), diagnosticsSection());
}
