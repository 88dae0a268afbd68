// Clients: the devices on the local network, with block and unblock.
import { call } from "../api.js";
import { h, section, statusLine, run, say, confirmDialog } from "../ui.js";

export default async function clients(view, ctx) {
  const line = statusLine();
  const list = h("ul", { class: "list" });
  view.append(section("Devices", line, list));

  async function draw() {
    const got = await call("/client/list");
    if (!ctx.live()) return;
    list.replaceChildren(...got.clients.map((c) => {
      const name = c.name && c.name !== "*" ? c.name : "(no name)";
      const b = h("button", { type: "button", class: c.blocked ? "secondary" : "danger",
        "aria-label": `${c.blocked ? "Unblock" : "Block"} ${name} (${c.mac})` }, c.blocked ? "Unblock" : "Block");
      b.addEventListener("click", async () => {
        if (!c.blocked && c.remote && !(await confirmDialog("Block this device?",
          "This is the device you are using: blocked, it loses the connection to the router and to this page.", "Block"))) return;
        run(b, line, async () => {
          const done = await call("/client/block", { mac: c.mac, disable: !c.blocked });
          say(line, `${name} is ${done.status ? "blocked" : "no longer blocked"}.`);
          await draw();
        });
      });
      return h("li", {},
        h("span", { class: "name" }, name, c.remote ? " (this device)" : ""),
        h("span", {}, c.ip || ""), h("code", {}, c.mac), h("span", {}, c.type), c.blocked ? h("strong", {}, "blocked") : null, b);
    }));
    if (!got.clients.length) list.append(h("li", {}, "No devices."));
  }
  await draw();
}
