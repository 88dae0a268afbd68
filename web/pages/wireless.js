import { call, sentence } from "../api.js";
import { h, field, checkbox, section, facts, form, say, statusLine, rules, validate, applyChecked, rollbackChoice,
  action, at } from "../ui.js";
import { t } from "../i18n.js";

const ENCRYPTIONS = [["psk2", "w.psk2"], ["psk-mixed", "w.mixed"], ["sae", "w.sae"], ["sae-mixed", "w.saemixed"],
  ["none", "w.open"]];
const band = (b, other) => (b === "5G" ? t("ghz", 5) : b === "2G" ? t("ghz", "2.4") : other);
const isOpen = (enc) => enc === "none" || enc === "owe";

function radioForm(dev, ap) {
  const channel = field(t("w.ch"), { tag: "select", name: "channel",
    options: [["auto", t("w.auto")], ...dev.channels.map((c) => [String(c), String(c)])] });
  channel.input.value = dev.channel;
  const width = field(t("w.width"), { tag: "select", name: "htmode", options: dev.htmodelist.map((m) => [m, `${m}bit/s`]) });
  if (dev.htmode) width.input.value = dev.htmode;
  const max = Math.min(20, dev.txpower_max || 20);
  // No power stored: the driver's default, which a save leaves as it is.
  const byDriver = checkbox(t("w.bydriver"), { name: "bydriver", checked: !dev.txpower, disabled: Boolean(dev.txpower) });
  const power = field(t("w.power"), { type: "number", name: "txpower", min: 0, max, step: 1,
    value: dev.txpower, required: true }, t("w.range", max));
  const showPower = () => { power.hidden = power.input.disabled = byDriver.input.checked; };
  byDriver.input.addEventListener("change", showPower);
  showPower();
  const f = form([channel, width, byDriver, power], t("w.save"), async (data, line) => {
    let note = null;
    if (data.get("channel") !== dev.channel || (data.get("htmode") || "") !== dev.htmode) {
      if (!ap) throw new Error(t("w.noap"));
      const got = await call("/ap/update", { id: ap.id, radio: dev.name, channel: data.get("channel"), htmode: data.get("htmode") });
      dev.channel = data.get("channel");
      dev.htmode = data.get("htmode");
      if (got.msg) note = sentence("/ap/update", got);
    }
    if (data.has("txpower") && data.get("txpower") !== String(dev.txpower)) {
      await call("/radio/txpower/set", { device: dev.name, txpower: data.get("txpower") });
      dev.txpower = data.get("txpower");
      byDriver.input.checked = false;
      byDriver.input.disabled = true;
    }
    say(line, note || t("saved"));
  });
  return section(t("w.radio", band(dev.band, dev.name)),
    facts([[t("w.name"), dev.name], [t("n.mode"), dev.hwmode || dev.wifimode || t("none")],
      [t("w.country"), dev.country || t("w.nocountry")]]), f);
}

function apForm(ap) {
  const on = checkbox(t("w.up"), { name: "on", checked: ap.up });
  const ssid = field(t("w.ssid"), { name: "newssid", value: ap.ssid, required: true, autocomplete: "off" }, t("w.bytes"));
  validate(ssid.input, (v) => rules.bytes(v) >= 1 && rules.bytes(v) <= 32, t("w.bytes"));
  const enc = field(t("w.enc"), { tag: "select", name: "encrypt", options: ENCRYPTIONS.map(([e, k]) => [e, t(k)]) });
  enc.input.value = ENCRYPTIONS.some(([e]) => e === ap.encryption) ? ap.encryption : "psk2";
  const key = field(t("key"), { name: "key", type: "password", value: ap.key, autocomplete: "off" }, t("a.keylen"));
  validate(key.input, (v) => isOpen(enc.input.value) || rules.wpaKey(v), t("a.keylen"));
  const showKey = () => {
    key.hidden = key.input.disabled = isOpen(enc.input.value);
    key.input.dispatchEvent(new Event("input"));
  };
  enc.input.addEventListener("change", showKey);
  showKey();
  const f = form([on, ssid, enc, key, rollbackChoice()], t("w.apsave"), async (data, line) => {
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
    if (unchecked) say(line, t("w.aprestart"));
  });
  return section(t("w.ap", band(ap.band, ap.device)), f);
}

function bars(signal) {
  const n = signal >= -55 ? 4 : signal >= -67 ? 3 : signal >= -75 ? 2 : 1;
  return h("span", { class: "bars", role: "img", "aria-label": t("w.bars", n, signal) },
    [1, 2, 3, 4].map((i) => h("i", { class: i <= n ? "on" : null })));
}

// The router's address after a change that gave it another one (null: the same).
export const newOrigin = (got) => (got && got.ip && got.ip !== location.hostname ? at(got.ip) : null);

// The scan list with a join form; mode: "wds" or "relay" joins in that operating mode.
export function joinPanel(mode, joined) {
  const line = statusLine();
  const list = h("ul", { class: "list", "aria-label": t("w.inrange") });
  const box = h("div");

  function joinForm(net) {
    const parts = [];
    const key = field(t("key"), { name: "key", type: "password", required: !net.issaved, autocomplete: "off" },
      net.issaved ? t("w.usesaved") : null);
    if (!isOpen(net.encrypt)) {
      if (/^wpa/.test(net.encrypt)) parts.push(field(t("w.id"), { name: "identity", required: true, autocomplete: "off" }));
      else validate(key.input, (v) => (net.issaved && v === "") || rules.wpaKey(v) || /wep/.test(net.encrypt),
        t("a.keylen"));
      parts.push(key);
    }
    parts.push(checkbox(t("w.remember"), { name: "save2uci", checked: true }));
    const f = form(parts, t("join.x", net.ssid || net.mac), async (data, l) => {
      const fields = { ssid: net.ssid, mac: net.mac, channel: net.channel, device: net.device, encrypt: net.encrypt,
        key: data.get("key") || "", save2uci: data.has("save2uci"), issaved: net.issaved && !data.get("key") };
      if (data.get("identity")) fields.identity = data.get("identity");
      if (mode) fields.mode = mode;
      say(l, t("w.joining"), "info");
      // Joining in a bridge mode switches the operating mode: checked as such.
      const join = () => call("/repeater/join", fields);
      const got = mode ? await applyChecked("mode", l, join, { target: newOrigin }) : await join();
      say(l, got.ip ? t("w.joinedip", net.ssid, got.ip) : t("w.joined", net.ssid));
      if (joined) joined(got);
    });
    box.replaceChildren(h("h3", {}, t("join.x", net.ssid)), f);
    f.querySelector("input")?.focus();
  }

  const scan = action(t("w.scan"), line, async () => {
    const got = await call("/repeater/scan");
    const nets = got.wifis.slice().sort((a, b) => b.signal - a.signal);
    list.replaceChildren(...nets.map((net) => h("li", {}, bars(net.signal),
      h("span", { class: "name" }, net.ssid || t("w.hidden")),
      h("span", { class: "muted" }, t(net.issaved ? "w.netsaved" : "w.net", net.channel, isOpen(net.encrypt) ? t("w.isopen") : net.encrypt)),
      h("button", { type: "button", class: "secondary", "aria-label": t("join.x", net.ssid || net.mac), onclick: () => joinForm(net) },
        t("join")))));
    say(line, nets.length ? t("w.n", nets.length) : t("w.n0"), "info");
  }, { class: null });
  return h("div", {}, h("div", { class: "actions" }, scan), line, list, box);
}

// The repeater's state; draw() reads it again (after a join, a switch, a forget).
function repeaterSection(refresh) {
  const box = h("div");
  const line = statusLine();
  async function draw() {
    const [info, conn] = await Promise.all([call("/repeater/info", null, [-108]), call("/repeater/getconnected")]);
    const rows = [[t("w.rep"), t(info.enabled ? "on" : "off")], [t("w.upstream"), info.ssid || t("none")],
      [t("w.conn"), conn.ssid ? t("w.connto", conn.ssid, conn.bssid) : t("no")]];
    if (conn.ip || info.ip) rows.push([t("address"), conn.ip || info.ip]);
    const parts = [facts(rows)];
    if (info.ssid) {
      parts.unshift(h("div", { class: "actions" }, action(t(info.enabled ? "w.repoff" : "w.repon"), line, async () => {
        await call("/repeater/enable", { enable: !info.enabled, ssid: info.ssid });
        await refresh();
        say(line, t(info.enabled ? "w.isoff" : "w.ison"));
      })));
    }
    box.replaceChildren(...parts);
  }
  return { el: section(t("w.rep"), box, line, h("h3", {}, t("w.joinnet")), joinPanel(null, () => refresh())), draw };
}

function savedSection(refresh) {
  const line = statusLine();
  const list = h("ul", { class: "list" });
  async function draw() {
    const wifis = (await call("/repeater/manager/list")).wifis || [];
    list.replaceChildren(...wifis.map((w) => {
      const b = action(t("forget"), line, async () => {
        await call("/repeater/manager/remove", { ssid: w.ssid, mac: w.bssid });
        await refresh();
        say(line, t("w.forgot", w.ssid));
      }, { "aria-label": t("w.forget.x", w.ssid) }, [t("q", t("w.forget.x", w.ssid)), t("w.forget.t", w.ssid), t("forget")]);
      return h("li", {}, h("span", { class: "name" }, w.ssid), h("code", {}, w.bssid), b);
    }));
    if (!wifis.length) list.append(h("li", {}, t("w.nosaved")));
  }
  return { el: section(t("w.saved"), line, list), draw };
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
