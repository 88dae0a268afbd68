import { call, known } from "../api.js";
import { h, append, field, checkbox, section, facts, form, say, statusLine, rules, validate, applyChecked,
  rollbackChoice, action } from "../ui.js";
import { t } from "../i18n.js";

const PROTOS = ["dhcp", "static", "pppoe"];
const protoName = (p) => (PROTOS.includes(p) ? t(`i.${p}`) : p || t("none"));

function ipField(label, name, value, required, hint) {
  return field(label, { name, value: value || "", required, pattern: rules.ipv4, inputmode: "decimal",
    autocomplete: "off" }, hint);
}

function wanSection(wan, cable) {
  const state = wan.code < 0 ? [[t("state"), wan.message]] : [
    [t("i.conn"), protoName(wan.proto)],
    [t("ip"), wan.ip], [t("mask"), wan.mask], [t("gw"), wan.gateway],
    [t("i.dnss"), (wan.dns || []).join(", ")], [t("device"), wan.device],
  ];
  state.push([t("i.cable"), t(cable.CableInWan ? "yes" : "no")]);
  return section(t("i.title"), facts(state));
}

function accessForm(wan) {
  const proto = field(t("i.type"), { tag: "select", name: "proto", options: PROTOS.map((p) => [p, protoName(p)]) });
  proto.input.value = PROTOS.includes(wan.proto) ? wan.proto : "dhcp";
  const dns = wan.dns || [];
  const statics = h("fieldset", {}, h("legend", {}, t("i.static")),
    ipField(t("ip"), "ipaddr", wan.proto === "static" ? wan.ip : "", true),
    field(t("mask"), { name: "netmask", value: wan.proto === "static" ? wan.mask || "" : "255.255.255.0",
      inputmode: "decimal" }, t("i.nmhint")),
    ipField(t("gw"), "gateway", wan.proto === "static" ? wan.gateway : "", true),
    ipField(t("dns"), "dns1", wan.proto === "static" ? dns[0] : "", true),
    ipField(t("dns2"), "dns2", wan.proto === "static" ? dns[1] : "", false));
  validate(statics.querySelector("[name=netmask]"), (v) => v === "" || rules.isMask(v),
    t("a.mask"));
  const ppp = h("fieldset", {}, h("legend", {}, "PPPoE"),
    field(t("i.user"), { name: "username", value: wan.username || "", required: true, maxlength: 128, autocomplete: "off" }),
    field(t("lg.pwd"), { name: "password", type: "password", value: wan.password || "", required: true,
      maxlength: 128, autocomplete: "off" }));
  const show = () => {
    for (const [set, p] of [[statics, "static"], [ppp, "pppoe"]]) {
      set.hidden = proto.input.value !== p;
      set.disabled = set.hidden; // disabled fields are neither checked nor sent
    }
  };
  proto.input.addEventListener("change", show);
  show();

  const f = form([proto, statics, ppp, rollbackChoice()], t("i.save"), async (data, line) => {
    const unchecked = data.has("norollback");
    data.delete("norollback");
    const fields = Object.fromEntries(data);
    await applyChecked("wan", line, () => {
      // The router tries the PPPoE log-in before it answers.
      if (fields.proto === "pppoe") say(line, t("i.ppp"), "info");
      return call("/wan/access/set", fields);
    }, { unchecked });
    if (unchecked) say(line, t("i.restart"));
  });
  f.querySelector(".actions").append(action(t("i.detect"), f.line, async () => {
    const got = await call("/wan/access/get");
    if (PROTOS.includes(got.proto)) {
      proto.input.value = got.proto;
      show();
      say(f.line, t("i.offers", protoName(got.proto)), "info");
    } else {
      say(f.line, got.proto ? t("i.found", got.proto) : t("i.unknown"), "warn");
    }
  }));
  return section(t("i.type"), f);
}

function portSection(port) {
  const line = statusLine();
  const asLan = port === "lan";
  const b = action(t(asLan ? "i.towan" : "i.tolan"), line,
    () => applyChecked("wan", line, () => call("/wan/lan/switch", { mode: asLan ? "lan2wan" : "wan2lan" })),
    {}, [t("i.port"), t(asLan ? "i.towan.t" : "i.tolan.t")]);
  return section(t("o.wan"), h("p", {}, t(asLan ? "i.islan" : "i.iswan")),
    h("div", { class: "actions" }, b), line);
}

function dnsSection(dns) {
  const modes = [["auto", t("i.dauto")], ["cloudflare", t("i.downn")], ["manual", t("i.dman")]];
  const current = dns.manual_dns ? "manual" : dns.cloudflare_dns ? "cloudflare" : "auto";
  const servers = (dns.custom_dns || "").split(" ").filter(Boolean);
  const set = h("fieldset", {}, h("legend", {}, t("i.dmode")),
    modes.map(([v, text]) => checkbox(text, { type: "radio", name: "mode", value: v, id: `dns-${v}`, checked: v === current })));
  const manual = h("fieldset", {}, h("legend", {}, t("i.dman")),
    ipField(t("dns"), "dns1", servers[0], true), ipField(t("dns2"), "dns2", servers[1], false));
  const rebind = checkbox(t("i.rebind"),
    { name: "rebind_protection", checked: dns.rebind_protection });
  const force = checkbox(t("i.force"), { name: "force_dns", checked: dns.force_dns });
  const show = () => {
    const m = set.querySelector("input:checked").value;
    manual.hidden = manual.disabled = m !== "manual";
  };
  set.addEventListener("change", show);
  show();
  const f = form([set, manual, rebind, force], t("i.dsave"), async (data, line) => {
    const m = data.get("mode");
    const fields = {
      auto_dns: m === "auto", cloudflare_dns: m === "cloudflare", manual_dns: m === "manual",
      rebind_protection: data.has("rebind_protection"), force_dns: data.has("force_dns"),
    };
    if (m === "manual") Object.assign(fields, { dns1: data.get("dns1"), dns2: data.get("dns2") });
    await call("/dns/set", fields);
    say(line, t("saved"));
  });
  return section("DNS", f);
}

function tetherSection(tt) {
  if (tt.code < 0) return section(t("i.usb"), h("p", {}, tt.message));
  const up = Boolean(tt.ip);
  const dev = field(t("device"), { tag: "select", name: "device", options: tt.devices.map((d) => [d, d]) });
  const f = form([dev], t("i.use"), async (data, line) => {
    await call("/tethering/set", { device: data.get("device") });
    say(line, t("i.tset"));
  });
  f.querySelector(".actions").append(action(t("i.tstop"), f.line, async () => {
    await call("/tethering/disconnect", { device: tt.device || dev.input.value });
    say(f.line, t("i.tstopped"));
  }));
  return section(t("i.usb"), facts([[t("state"), up ? t("i.tup", tt.ip) : t("i.tdown")]]), f);
}

// Answers with a code of their own (bridge mode, no cable, no tethering) are shown, not thrown.
async function soft(path, codes) {
  try {
    return await call(path, null, codes);
  } catch (err) {
    if (err.loggedOut) throw err;
    return { code: -1, message: err.message };
  }
}

export default async function internet(view, ctx) {
  const [wan, cable, st, dns, tether] = await Promise.all([
    call("/wan/info", null, [-26, -17, -8, -99]), call("/wan/cableconnected"), call("/router/status"),
    call("/dns/get"), soft("/tethering/info", [-17, -18])]);
  if (!ctx.live()) return;
  if (wan.code < 0) wan.message = known("/wan/info", wan);
  if (tether.code < 0 && !tether.message) tether.message = known("/tethering/info", tether);
  // In a bridge mode there is no connection type to set.
  append(view, [h("div", { class: "grid" }, wanSection(wan, cable), portSection(st.port)),
    wan.code === -26 ? null : accessForm(wan), h("div", { class: "grid" }, dnsSection(dns), tetherSection(tether))]);
}
