// Clients: the devices on the local network, with block and unblock; and every blocked
// device, also one that has left the network.
import { call } from "../api.js";
import { h, section, statusLine, run, say, confirmDialog } from "../ui.js";

export default async function clients(view, ctx) {
  const line = statusLine();
  const list = h("ul", { class: "list" });
  const blockedLine = statusLine();
  const blocked = h("ul", { class: "list", "aria-label": "Blocked devices" });
  view.append(section("Devices", line, list), section("Blocked devices", blockedLine, blocked));

  const nameOf = (c) => (c && c.name && c.name !== "*" ? c.name : "(no name)");
  const block = (b, l, mac, name, disable) => run(b, l, async () => {
    const done = await call("/client/block", { mac, disable });
    await draw();
    say(l, `${name} is ${done.status ? "blocked" : "no longer blocked"}.`);
  });

  async function draw() {
    const [got, bl] = await Promise.all([call("/client/list"), call("/client/blocklist")]);
    if (!ctx.live()) return;
    list.replaceChildren(...got.clients.map((c) => {
      const name = nameOf(c);
      const b = h("button", { type: "button", class: c.blocked ? "secondary" : "danger",
        "aria-label": `${c.blocked ? "Unblock" : "Block"} ${name} (${c.mac})` }, c.blocked ? "Unblock" : "Block");
      b.addEventListener("click", async () => {
        if (!c.blocked && c.remote && !(await confirmDialog("Block this device?",
          "This is the device you are using: blocked, it loses the connection to the router and to this page.", "Block"))) return;
        block(b, line, c.mac, name, !c.blocked);
      });
      return h("li", {},
        h("span", { class: "name" }, name, c.remote ? " (this device)" : ""),
        h("span", {}, c.ip || ""), h("code", {}, c.mac), h("span", {}, c.type), c.blocked ? h("strong", {}, "blocked") : null, b);
    }));
    if (!got.clients.length) list.append(h("li", {}, "No devices."));

    const byMac = new Map(got.clients.map((c) => [c.mac.toLowerCase(), c]));
    blocked.replaceChildren(...bl.macs.map((mac) => {
      const c = byMac.get(mac.toLowerCase());
      const name = nameOf(c);
      const b = h("button", { type: "button", class: "secondary", "aria-label": `Unblock ${name} (${mac})` }, "Unblock");
      b.addEventListener("click", () => block(b, blockedLine, mac, name, false));
      return h("li", {}, h("span", { class: "name" }, name, c ? "" : " (not on the network)"), h("code", {}, mac), b);
    }));
    if (!bl.macs.length) blocked.append(h("li", {}, "No device is blocked."));
  }
  await draw();
}
