import { call } from "../api.js";
import { h, section, facts, statusLine, sayError } from "../ui.js";
import { t } from "../i18n.js";

const EVERY = 5000;
const KEEP = 60; // samples: five minutes
const history = []; // survives page switches: {load, mem, clients}

const SVG = "http://www.w3.org/2000/svg";
function svg(tag, attrs) {
  const el = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
  return el;
}

// A line over the samples, scaled to max (or the largest sample).
function chart(label, values, max, unit) {
  // One sample is a level line until the next comes.
  if (values.length === 1) values = [values[0], values[0]];
  const top = Math.max(max || 0, ...values, 1e-9);
  const w = 120, hgt = 32;
  const pts = values.map((v, i) => `${(i * w) / Math.max(values.length - 1, 1)},${(hgt - (v / top) * (hgt - 2) - 1).toFixed(1)}`);
  const g = svg("svg", { viewBox: `0 0 ${w} ${hgt}`, class: "chart", role: "img",
    "aria-label": t("o.last", label, Math.min(values.length, history.length)) });
  g.append(svg("polyline", { points: pts.join(" ") }));
  const last = values.length ? values[values.length - 1] : 0;
  return h("figure", {}, g, h("figcaption", {}, `${label}: ${unit(last)}`));
}


function sample(st) {
  const total = Number(st.mem_total) || 0;
  const free = Number(st.mem_free) || 0;
  return {
    load: parseFloat(st.loadavg) || 0,
    mem: total ? (total - free) / total : 0,
    clients: (st.wifi_cli_count || 0) + (st.lan_cli_count || 0),
  };
}

export default async function overview(view, ctx) {
  const line = statusLine();
  const idBox = h("div");
  const stateBox = h("div");
  const charts = h("div", { class: "charts" });
  view.append(h("div", { class: "grid" }, section(t("o.router"), idBox), section(t("o.now"), stateBox, charts)), line);

  function drawState(st) {
    const s = sample(st);
    history.push(s);
    if (history.length > KEEP) history.shift();
    stateBox.replaceChildren(facts([
      [t("n.mode"), ["router", "ap", "relay", "wds"].includes(st.mode) ? t(`m.${st.mode}`) : st.mode],
      [t("lanip"), st.ip_addr],
      [t("o.uptime"), st.uptime],
      [t("o.time"), st.local_time],
      [t("n.clients"), t("o.clients", st.wifi_cli_count ?? "–", st.lan_cli_count)],
      [t("memory"), t("o.mem", Math.round((Number(st.mem_total) - Number(st.mem_free)) / 1024), Math.round(Number(st.mem_total) / 1024))],
      [t("load"), (st.loadavg || "").split(" ").slice(0, 3).join(" ")],
      [t("o.wan"), t(st.port === "lan" ? "o.aslan" : "n.internet")],
    ]));
    charts.replaceChildren(
      chart(t("load"), history.map((x) => x.load), 1, (v) => v.toFixed(2)),
      chart(t("o.memuse"), history.map((x) => x.mem), 1, (v) => `${Math.round(v * 100)} %`),
      chart(t("n.clients"), history.map((x) => x.clients), 4, (v) => String(v)));
  }

  const [info, st] = await Promise.all([call("/router/info"), call("/router/status")]);
  if (!ctx.live()) return null;
  idBox.append(facts([
    [t("o.model"), info.model], [t("n.firmware"), info.version], [t("n.system"), info.system],
    [t("lanip"), info.ip], [t("o.mac"), info.mac], [t("o.ssid"), info.ssid],
    [t("o.sn"), info.sn], [t("o.owner"), info.owner], [t("o.type"), info.type],
  ]));
  drawState(st);

  let timer = null;
  let running = false;
  const poll = async () => {
    if (running) return;
    running = true;
    try {
      const next = await call("/router/status");
      if (ctx.live()) { drawState(next); line.replaceChildren(); line.className = "status"; }
    } catch (err) {
      if (ctx.live()) sayError(line, err);
    } finally {
      running = false;
    }
  };
  const plan = () => {
    clearInterval(timer);
    timer = document.hidden ? null : setInterval(poll, EVERY);
  };
  const onVis = () => { plan(); if (!document.hidden) poll(); };
  document.addEventListener("visibilitychange", onVis);
  plan();
  return () => { clearInterval(timer); document.removeEventListener("visibilitychange", onVis); };
}
