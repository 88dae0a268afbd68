// Internet: WAN state and cable, the connection type (DHCP, static, PPPoE) with detection,
// the WAN port as a LAN port, DNS, USB tethering.
import { call, known } from "../api.js";
import { h, append, field, checkbox, section, facts, form, run, say, statusLine, confirmDialog, rules, validate,
  applyChecked, rollbackChoice } from "../ui.js";

const PROTOS = [["dhcp", "Automatic (DHCP)"], ["static", "Static address"], ["pppoe", "PPPoE (user name and password)"]];

function ipField(label, name, value, required, hint) {
  return field(label, { name, value: value || "", required, pattern: rules.ipv4, inputmode: "decimal",
    autocomplete: "off" }, hint);
}

async function wanSection(wan, cable) {
  const state = wan.code < 0 ? [["State", wan.message]] : [
    ["Connection", (PROTOS.find(([p]) => p === wan.proto) || [0, wan.proto || "–"])[1]],
    ["IP address", wan.ip], ["Netmask", wan.mask], ["Gateway", wan.gateway],
    ["DNS servers", (wan.dns || []).join(", ")], ["Device", wan.device],
  ];
  state.push(["Cable in the WAN port", cable.CableInWan ? "yes" : "no"]);
  return section("Internet connection", facts(state));
}

function accessForm(wan) {
  const proto = field("Connection type", { tag: "select", name: "proto", options: PROTOS });
  proto.input.value = PROTOS.some(([p]) => p === wan.proto) ? wan.proto : "dhcp";
  const dns = wan.dns || [];
  const statics = h("fieldset", {}, h("legend", {}, "Static address"),
    ipField("IP address", "ipaddr", wan.proto === "static" ? wan.ip : "", true),
    field("Netmask", { name: "netmask", value: wan.proto === "static" ? wan.mask || "" : "255.255.255.0",
      inputmode: "decimal" }, "Empty means 255.255.255.0."),
    ipField("Gateway", "gateway", wan.proto === "static" ? wan.gateway : "", true),
    ipField("DNS server", "dns1", wan.proto === "static" ? dns[0] : "", true),
    ipField("Second DNS server (optional)", "dns2", wan.proto === "static" ? dns[1] : "", false));
  validate(statics.querySelector("[name=netmask]"), (v) => v === "" || rules.isMask(v),
    "A netmask such as 255.255.255.0.");
  const ppp = h("fieldset", {}, h("legend", {}, "PPPoE"),
    field("User name", { name: "username", value: wan.username || "", required: true, maxlength: 128, autocomplete: "off" }),
    field("Password", { name: "password", type: "password", value: wan.password || "", required: true,
      maxlength: 128, autocomplete: "off" }));
  const show = () => {
    for (const [set, p] of [[statics, "static"], [ppp, "pppoe"]]) {
      set.hidden = proto.input.value !== p;
      set.disabled = set.hidden; // disabled fields are neither checked nor sent
    }
  };
  proto.input.addEventListener("change", show);
  show();

  const detect = h("button", { type: "button", class: "secondary" }, "Detect");
  const f = form([proto, statics, ppp, rollbackChoice()], "Save connection", async (data, line) => {
    const unchecked = data.has("norollback");
    data.delete("norollback");
    const fields = Object.fromEntries(data);
    await applyChecked("wan", line, () => {
      // The router tries the PPPoE log-in before it answers.
      if (fields.proto === "pppoe") say(line, "The router logs in to the provider; this takes up to 15 seconds…", "info");
      return call("/wan/access/set", fields);
    }, { unchecked });
    if (unchecked) say(line, "Saved. The internet connection restarts now.");
  });
  f.querySelector(".actions").append(detect);
  detect.addEventListener("click", () => run(detect, f.line, async () => {
    const got = await call("/wan/access/get");
    const known = PROTOS.find(([p]) => p === got.proto);
    if (known) {
      proto.input.value = got.proto;
      show();
      say(f.line, `The upstream network offers: ${known[1]}. Check the form and save.`, "info");
    } else {
      say(f.line, got.proto ? `The router detected “${got.proto}”.` : "The router could not tell the connection type.", "warn");
    }
  }));
  return section("Connection type", f);
}

function portSection(port) {
  const line = statusLine();
  const asLan = port === "lan";
  const b = h("button", { type: "button", class: "secondary" },
    asLan ? "Use it as the internet port again" : "Use it as a LAN port");
  b.addEventListener("click", async () => {
    const text = asLan ? "The port connects to the internet again; a computer on it must move to another port."
      : "The router then has no wired internet connection; unplug the internet cable first.";
    if (!(await confirmDialog("Change the WAN port", text))) return;
    run(b, line, async () => {
      await applyChecked("wan", line, () => call("/wan/lan/switch", { mode: asLan ? "lan2wan" : "wan2lan" }));
    });
  });
  return section("WAN port", h("p", {}, asLan ? "The WAN port is used as a LAN port." : "The WAN port connects to the internet."),
    h("div", { class: "actions" }, b), line);
}

function dnsSection(dns) {
  const modes = [["auto", "Automatic (from the provider)"], ["cloudflare", "The router's own resolver"], ["manual", "Manual servers"]];
  const current = dns.manual_dns ? "manual" : dns.cloudflare_dns ? "cloudflare" : "auto";
  const servers = (dns.custom_dns || "").split(" ").filter(Boolean);
  const set = h("fieldset", {}, h("legend", {}, "DNS mode"), modes.map(([v, t]) => {
    const id = `dns-${v}`;
    return h("div", { class: "field check" },
      h("input", { type: "radio", name: "mode", value: v, id, checked: v === current }), h("label", { for: id }, t));
  }));
  const manual = h("fieldset", {}, h("legend", {}, "Manual servers"),
    ipField("DNS server", "dns1", servers[0], true), ipField("Second DNS server (optional)", "dns2", servers[1], false));
  const rebind = checkbox("Refuse answers that point into the local network (rebind protection)",
    { name: "rebind_protection", checked: dns.rebind_protection });
  const force = checkbox("Send every client's DNS queries to the router", { name: "force_dns", checked: dns.force_dns });
  const show = () => {
    const m = set.querySelector("input:checked").value;
    manual.hidden = manual.disabled = m !== "manual";
  };
  set.addEventListener("change", show);
  show();
  const f = form([set, manual, rebind, force], "Save DNS", async (data, line) => {
    const m = data.get("mode");
    const fields = {
      auto_dns: m === "auto", cloudflare_dns: m === "cloudflare", manual_dns: m === "manual",
      rebind_protection: data.has("rebind_protection"), force_dns: data.has("force_dns"),
    };
    if (m === "manual") Object.assign(fields, { dns1: data.get("dns1"), dns2: data.get("dns2") });
    await call("/dns/set", fields);
    say(line, "Saved.");
  });
  return section("DNS", f);
}

function tetherSection(t) {
  if (t.code < 0) return section("USB tethering", h("p", {}, t.message));
  const up = Boolean(t.ip);
  const dev = field("Device", { tag: "select", name: "device", options: t.devices.map((d) => [d, d]) });
  const f = form([dev], "Use for the internet", async (data, line) => {
    await call("/tethering/set", { device: data.get("device") });
    say(line, "Tethering is set up. The connection starts in a moment.");
  });
  const off = h("button", { type: "button", class: "secondary" }, "Stop tethering");
  off.addEventListener("click", () => run(off, f.line, async () => {
    await call("/tethering/disconnect", { device: t.device || dev.input.value });
    say(f.line, "Tethering stopped.");
  }));
  f.querySelector(".actions").append(off);
  return section("USB tethering", facts([["State", up ? `connected, ${t.ip}` : "not connected"]]), f);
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
  append(view, [h("div", { class: "grid" }, await wanSection(wan, cable), portSection(st.port)),
    wan.code === -26 ? null : accessForm(wan), h("div", { class: "grid" }, dnsSection(dns), tetherSection(tether))]);
}
