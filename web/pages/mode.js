// Operating mode: router, access point, relay, WDS; and the hardware switch's function.
import { call, known } from "../api.js";
import { h, field, section, facts, form, say, confirmDialog, applyChecked, rollbackChoice } from "../ui.js";
import { joinPanel, newOrigin } from "./wireless.js";

const MODES = {
  router: ["Router", "The router connects the local network to the internet through its WAN port, with its own DHCP server and firewall.",
    "You reach the router at its LAN address as before."],
  ap: ["Access point", "The router becomes a wireless access point of your main router: it takes its address from that router and stops routing, its DHCP server and its firewall. Connect its WAN port to the main router first.",
    "The router gets an address from your main router: open that address (see the main router's client list)."],
  relay: ["Relay", "The router joins a wireless network and passes it on to its clients; they get their addresses from the upstream router.",
    "The router's address comes from the upstream network: find it in the upstream router's client list."],
  wds: ["WDS bridge", "The router joins a wireless network that supports WDS and bridges it with its own networks; clients get their addresses from the upstream router.",
    "The router's address comes from the upstream network: find it in the upstream router's client list."],
};

function newAddress(line, got) {
  if (!got.ip) return;
  const url = `${location.protocol}//${got.ip}/`;
  line.append(" Open ", h("a", { href: url }, url), " once your device has reconnected.");
}

function modeCard(name, current) {
  const [title, what, reach] = MODES[name];
  const parts = [h("p", {}, what), h("p", { class: "muted" }, reach)];
  if (name === current) return section(`${title} (current)`, ...parts);
  if (name === "router" || name === "ap") {
    const f = form([rollbackChoice()], `Switch to ${title.toLowerCase()} mode`, async (data, line) => {
      if (!(await confirmDialog(`Switch to ${title.toLowerCase()} mode?`, `${what} ${reach}`, "Switch"))) return;
      const unchecked = data.has("norollback");
      const got = await applyChecked("mode", line, () => call("/router/bridge/set", { mode: name }),
        { target: newOrigin, unchecked });
      if (unchecked) {
        say(line, `Switched to ${title.toLowerCase()} mode. The network restarts now.`);
        newAddress(line, got);
      }
    });
    return section(title, ...parts, f);
  }
  const panel = h("div", { class: "actions" });
  const open = h("button", { type: "button", class: "secondary" }, `Choose a network for ${title.toLowerCase()} mode`);
  open.addEventListener("click", async () => {
    if (!(await confirmDialog(`Switch to ${title.toLowerCase()} mode?`, `${what} ${reach}`, "Continue"))) return;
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
  if (got.code === -17) return section("Hardware switch", h("p", {}, known("/router/switch/get", got)));
  const mode = field("When the switch is on", { tag: "select", name: "mode",
    options: [["vpn", "Connect the OpenVPN client"], ["wg", "Connect the WireGuard client"], ["off", "Nothing"]] });
  mode.input.value = got.enabled ? got.mode : "off";
  const f = form([mode], "Save", async (data, line) => {
    await call("/router/switch/set", { mode: data.get("mode") });
    say(line, "Saved.");
  });
  return section("Hardware switch", facts([["Now", got.enabled ? got.mode : "no function"]]), f);
}

export default async function mode(view, ctx) {
  const [bridge, sw] = await Promise.all([call("/router/bridge/get"), switchSection()]);
  if (!ctx.live()) return;
  view.append(h("p", {}, `The router works in ${(MODES[bridge.bridge] || [bridge.bridge])[0].toLowerCase()} mode.`),
    h("div", { class: "grid" }, Object.keys(MODES).map((m) => modeCard(m, bridge.bridge))), sw);
}
