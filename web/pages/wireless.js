// Wireless: radios (channel, width, transmit power), access points, and the repeater
// (scan, join, connection, on/off, saved networks).
import { call } from "../api.js";
import { h, field, checkbox, section, facts, form, run, say, statusLine, confirmDialog, rules, validate,
  applyChecked, rollbackChoice } from "../ui.js";

const ENCRYPTIONS = [["psk2", "WPA2 personal"], ["psk-mixed", "WPA/WPA2 personal"], ["sae", "WPA3 personal"],
  ["sae-mixed", "WPA2/WPA3 personal"], ["none", "None (open network)"]];
const isOpen = (enc) => enc === "none" || enc === "owe";
const isEnterprise = (enc) => /^wpa/.test(enc);

function radioForm(dev, ap) {
  const channel = field("Channel", { tag: "select", name: "channel",
    options: [["auto", "Automatic"], ...dev.channels.map((c) => [String(c), String(c)])] });
  channel.input.value = dev.channel;
  const width = field("Speed (channel width)", { tag: "select", name: "htmode", options: dev.htmodelist.map((m) => [m, `${m}bit/s`]) });
  if (dev.htmode) width.input.value = dev.htmode;
  const max = Math.min(20, dev.txpower_max || 20);
  // No power stored: the driver's default, which a save leaves as it is.
  const byDriver = checkbox("Driver default", { name: "bydriver", checked: !dev.txpower, disabled: Boolean(dev.txpower) });
  const power = field("Transmit power (dBm)", { type: "number", name: "txpower", min: 0, max, step: 1,
    value: dev.txpower, required: true }, `0 to ${max}.`);
  const showPower = () => { power.hidden = power.input.disabled = byDriver.input.checked; };
  byDriver.input.addEventListener("change", showPower);
  showPower();
  const f = form([channel, width, byDriver, power], "Save radio", async (data, line) => {
    const notes = [];
    if (data.get("channel") !== dev.channel || (data.get("htmode") || "") !== dev.htmode) {
      if (!ap) throw new Error("This radio has no access point through which to set its channel.");
      const got = await call("/ap/update", { id: ap.id, radio: dev.name, channel: data.get("channel"), htmode: data.get("htmode") });
      dev.channel = data.get("channel");
      dev.htmode = data.get("htmode");
      if (got.msg) notes.push("the channel stays, as the repeater is connected");
    }
    if (data.has("txpower") && data.get("txpower") !== String(dev.txpower)) {
      await call("/radio/txpower/set", { device: dev.name, txpower: data.get("txpower") });
      dev.txpower = data.get("txpower");
      byDriver.input.checked = false;
      byDriver.input.disabled = true;
    }
    say(line, notes.length ? `Saved, but ${notes.join("; ")}.` : "Saved.");
  });
  return section(`Radio ${dev.band === "5G" ? "5 GHz" : dev.band === "2G" ? "2.4 GHz" : dev.name}`,
    facts([["Name", dev.name], ["Mode", dev.hwmode || dev.wifimode || "–"],
      ["Country", dev.country || "not set (the driver's default)"]]), f);
}

function apForm(ap) {
  const on = checkbox("Switched on", { name: "on", checked: ap.up });
  const ssid = field("Network name (SSID)", { name: "newssid", value: ap.ssid, required: true, autocomplete: "off" }, "1 to 32 bytes.");
  validate(ssid.input, (v) => rules.bytes(v) >= 1 && rules.bytes(v) <= 32, "1 to 32 bytes.");
  const enc = field("Encryption", { tag: "select", name: "encrypt", options: ENCRYPTIONS });
  enc.input.value = ENCRYPTIONS.some(([e]) => e === ap.encryption) ? ap.encryption : "psk2";
  const key = field("Key (password)", { name: "key", type: "password", value: ap.key, autocomplete: "off" },
    "8 to 63 characters, or 64 hexadecimal digits.");
  validate(key.input, (v) => isOpen(enc.input.value) || rules.wpaKey(v), "8 to 63 characters, or 64 hexadecimal digits.");
  const showKey = () => {
    key.hidden = key.input.disabled = isOpen(enc.input.value);
    key.input.dispatchEvent(new Event("input"));
  };
  enc.input.addEventListener("change", showKey);
  showKey();
  const f = form([on, ssid, enc, key, rollbackChoice()], "Save access point", async (data, line) => {
    const fields = { id: ap.id, newssid: data.get("newssid"), encrypt: data.get("encrypt"), key: data.get("key") ?? "" };
    const unchecked = data.has("norollback");
    await applyChecked("ap", line, async () => {
      await call("/ap/update", fields);
      Object.assign(ap, { ssid: fields.newssid, encryption: fields.encrypt, key: fields.key });
      const wanted = data.has("on");
      if (wanted !== ap.up) {
        await call("/ap/enable", { id: ap.id, enable: wanted });
        ap.up = wanted;
      }
    }, { unchecked });
    if (unchecked) say(line, "Saved. The wireless network restarts; reconnect if you use it.");
  });
  return section(`Access point on ${ap.band === "5G" ? "5 GHz" : ap.band === "2G" ? "2.4 GHz" : ap.device}`, f);
}

function bars(signal) {
  const n = signal >= -55 ? 4 : signal >= -67 ? 3 : signal >= -75 ? 2 : 1;
  return h("span", { class: "bars", role: "img", "aria-label": `signal ${n} of 4 (${signal} dBm)` },
    [1, 2, 3, 4].map((i) => h("i", { class: i <= n ? "on" : null })));
}

// The router's address after a change that gave it another one (null: the same).
export function newOrigin(got) {
  if (!got || !got.ip || got.ip === location.hostname) return null;
  return `${location.protocol}//${got.ip}${location.port ? ":" + location.port : ""}/`;
}

// The scan list with a join form; mode: "wds" or "relay" joins in that operating mode.
export function joinPanel(mode, joined) {
  const line = statusLine();
  const list = h("ul", { class: "list", "aria-label": "Networks in range" });
  const scan = h("button", { type: "button" }, "Scan for networks");
  const box = h("div");

  function joinForm(net) {
    const parts = [];
    const key = field("Key (password)", { name: "key", type: "password", required: !net.issaved, autocomplete: "off" },
      net.issaved ? "Saved network: leave empty to use the saved key." : null);
    if (!isOpen(net.encrypt)) {
      if (isEnterprise(net.encrypt)) parts.push(field("Identity", { name: "identity", required: true, autocomplete: "off" }));
      else validate(key.input, (v) => (net.issaved && v === "") || rules.wpaKey(v) || /wep/.test(net.encrypt),
        "8 to 63 characters, or 64 hexadecimal digits.");
      parts.push(key);
    }
    parts.push(checkbox("Remember this network", { name: "save2uci", checked: true }));
    const f = form(parts, `Join ${net.ssid || net.mac}`, async (data, l) => {
      const fields = { ssid: net.ssid, mac: net.mac, channel: net.channel, device: net.device, encrypt: net.encrypt,
        key: data.get("key") || "", save2uci: data.has("save2uci"), issaved: net.issaved && !data.get("key") };
      if (data.get("identity")) fields.identity = data.get("identity");
      if (mode) fields.mode = mode;
      say(l, "Joining… this takes up to 20 seconds.", "info");
      // Joining in a bridge mode switches the operating mode: checked as such.
      const join = () => call("/repeater/join", fields);
      const got = mode ? await applyChecked("mode", l, join, { target: newOrigin }) : await join();
      say(l, `Connected to ${net.ssid}.${got.ip ? ` The router's address is now ${got.ip}.` : ""}`);
      if (joined) joined(got);
    });
    box.replaceChildren(h("h3", {}, "Join ", net.ssid), f);
    f.querySelector("input")?.focus();
  }

  scan.addEventListener("click", () => run(scan, line, async () => {
    const got = await call("/repeater/scan");
    const nets = got.wifis.slice().sort((a, b) => b.signal - a.signal);
    list.replaceChildren(...nets.map((net) => {
      const b = h("button", { type: "button", class: "secondary", "aria-label": `Join ${net.ssid || net.mac}` }, "Join");
      b.addEventListener("click", () => joinForm(net));
      return h("li", {}, bars(net.signal), h("span", { class: "name" }, net.ssid || "(hidden network)"),
        h("span", { class: "muted" }, `channel ${net.channel}, ${isOpen(net.encrypt) ? "open" : net.encrypt}${net.issaved ? ", saved" : ""}`), b);
    }));
    say(line, nets.length ? `${nets.length} networks in range.` : "No networks in range.", "info");
  }));
  return h("div", {}, h("div", { class: "actions" }, scan), line, list, box);
}

// The repeater's state; draw() reads it again (after a join, a switch, a forget).
function repeaterSection(refresh) {
  const box = h("div");
  const line = statusLine();
  async function draw() {
    const [info, conn] = await Promise.all([call("/repeater/info", null, [-108]), call("/repeater/getconnected")]);
    const rows = [["Repeater", info.enabled ? "on" : "off"], ["Upstream network", info.ssid || "–"],
      ["Connected", conn.ssid ? `yes, to ${conn.ssid} (${conn.bssid})` : "no"]];
    if (conn.ip || info.ip) rows.push(["Address", conn.ip || info.ip]);
    const parts = [facts(rows)];
    if (info.ssid) {
      const b = h("button", { type: "button", class: "secondary" }, info.enabled ? "Switch the repeater off" : "Switch the repeater on");
      b.addEventListener("click", () => run(b, line, async () => {
        await call("/repeater/enable", { enable: !info.enabled, ssid: info.ssid });
        await refresh();
        say(line, info.enabled ? "The repeater is off." : "The repeater is on.");
      }));
      parts.unshift(h("div", { class: "actions" }, b));
    }
    box.replaceChildren(...parts);
  }
  return { el: section("Repeater", box, line, h("h3", {}, "Join a network"), joinPanel(null, () => refresh())), draw };
}

function savedSection(refresh) {
  const line = statusLine();
  const list = h("ul", { class: "list" });
  async function draw() {
    const wifis = (await call("/repeater/manager/list")).wifis || [];
    list.replaceChildren(...wifis.map((w) => {
      const b = h("button", { type: "button", class: "secondary", "aria-label": `Forget ${w.ssid}` }, "Forget");
      b.addEventListener("click", async () => {
        if (!(await confirmDialog("Forget this network?", `The router no longer joins “${w.ssid}” by itself.`, "Forget"))) return;
        run(b, line, async () => {
          await call("/repeater/manager/remove", { ssid: w.ssid, mac: w.bssid });
          await refresh();
          say(line, `${w.ssid} is forgotten.`);
        });
      });
      return h("li", {}, h("span", { class: "name" }, w.ssid), h("code", {}, w.bssid), b);
    }));
    if (!wifis.length) list.append(h("li", {}, "No saved networks."));
  }
  return { el: section("Saved networks", line, list), draw };
}

export default async function wireless(view, ctx) {
  const [radios, aps] = await Promise.all([call("/radio/list"), call("/ap/info")]);
  const refresh = () => Promise.all([rep.draw(), saved.draw()]);
  const rep = repeaterSection(refresh);
  const saved = savedSection(refresh);
  await refresh();
  if (!ctx.live()) return;
  view.append(
    h("div", { class: "grid" }, aps.aps.map(apForm)),
    h("div", { class: "grid" }, radios.devs.map((d) => radioForm(d, aps.aps.find((a) => a.device === d.name)))),
    rep.el, saved.el);
}
