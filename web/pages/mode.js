import { call, known } from "../api.js";
import { h, field, section, facts, form, saveForm, say, confirmDialog, applyChecked, rollbackChoice, linked, at } from "../ui.js";
import { t } from "../i18n.js";
import { joinPanel, newOrigin } from "./wireless.js";

// Title, what the mode does, and how to reach the router afterwards (table keys).
const MODES = {
  router: ["m.router", "m.router.t", "m.router.r"],
  ap: ["m.ap", "m.ap.t", "m.ap.r"],
  relay: ["m.relay", "m.relay.t", "m.up.r"],
  wds: ["m.wds", "m.wds.t", "m.up.r"],
};

function newAddress(line, got) {
  if (!got.ip) return;
  const url = at(got.ip);
  line.append(" ", ...linked("m.open", h("a", { href: url }, url)));
}

function modeCard(name, current) {
  const [title, what, reach] = MODES[name].map((k) => t(k));
  const low = title.toLowerCase();
  const parts = [h("p", {}, what), h("p", { class: "muted" }, reach)];
  if (name === current) return section(t("m.current", title), ...parts);
  if (name === "router" || name === "ap") {
    const f = form([rollbackChoice()], t("m.to", low), async (data, line) => {
      if (!(await confirmDialog(t("q", t("m.to", low)), `${what} ${reach}`, t("m.switch")))) return;
      const unchecked = data.has("norollback");
      const got = await applyChecked("mode", line, () => call("/router/bridge/set", { mode: name }),
        { target: newOrigin, unchecked });
      if (unchecked) {
        say(line, t("m.done", low));
        newAddress(line, got);
      }
    });
    return section(title, ...parts, f);
  }
  const panel = h("div", { class: "actions" });
  const open = h("button", { type: "button", class: "secondary" }, t("m.choose", low));
  open.addEventListener("click", async () => {
    if (!(await confirmDialog(t("q", t("m.to", low)), `${what} ${reach}`, t("continue")))) return;
    panel.replaceChildren(joinPanel(name, (got) => {
      const line = panel.querySelector(".status:last-of-type");
      if (line) newAddress(line, got);
    }));
  });
  panel.append(open);
  return section(title, ...parts, panel);
}

async function switchSection() {
  const got = await call("/router/switch/get", null, [-17]);
  if (got.code === -17) return section(t("m.hw"), h("p", {}, known("/router/switch/get", got)));
  const mode = field(t("m.when"), { tag: "select", name: "mode",
    options: [["vpn", t("m.vpn")], ["wg", t("m.wg")], ["off", t("m.nothing")]] });
  mode.input.value = got.enabled ? got.mode : "off";
  const f = saveForm([mode], (data) => call("/router/switch/set", { mode: data.get("mode") }));
  return section(t("m.hw"), facts([[t("o.now"), got.enabled ? got.mode : t("m.nothing")]]), f);
}

export default async function mode(view, ctx) {
  const [bridge, sw] = await Promise.all([call("/router/bridge/get"), switchSection()]);
  if (!ctx.live()) return;
  view.append(h("p", {}, t("m.works", (MODES[bridge.bridge] ? t(MODES[bridge.bridge][0]) : bridge.bridge).toLowerCase())),
    h("div", { class: "grid" }, Object.keys(MODES).map((m) => modeCard(m, bridge.bridge))), sw);
}
