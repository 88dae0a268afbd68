// Clients: the devices on the local network, with block and unblock; and every blocked
// device, also one that has left the network.
import { call } from "../api.js";
import { h, section, statusLine, run, say, confirmDialog } from "../ui.js";
import { t } from "../i18n.js";

export default async function clients(view, ctx) {
  const line = statusLine();
  const list = h("ul", { class: "list" });
  const blockedLine = statusLine();
  const blocked = h("ul", { class: "list", "aria-label": t("c.blocked") });
  view.append(section(t("c.devices"), line, list), section(t("c.blocked"), blockedLine, blocked));

  const nameOf = (c) => (c && c.name && c.name !== "*" ? c.name : t("c.noname"));
  const block = (b, l, mac, name, disable) => run(b, l, async () => {
    const done = await call("/client/block", { mac, disable });
    await draw();
    say(l, t(done.status ? "c.isblocked" : "c.unblocked", name));
  });

  async function draw() {
    const [got, bl] = await Promise.all([call("/client/list"), call("/client/blocklist")]);
    if (!ctx.live()) return;
    list.replaceChildren(...got.clients.map((c) => {
      const name = nameOf(c);
      const b = h("button", { type: "button", class: c.blocked ? "secondary" : "danger",
        "aria-label": t("c.x", t(c.blocked ? "unblock" : "block"), name, c.mac) }, t(c.blocked ? "unblock" : "block"));
      b.addEventListener("click", async () => {
        if (!c.blocked && c.remote && !(await confirmDialog(t("c.q"), t("c.mine"), t("block")))) return;
        block(b, line, c.mac, name, !c.blocked);
      });
      return h("li", {},
        h("span", { class: "name" }, c.remote ? t("c.this", name) : name),
        h("span", {}, c.ip || ""), h("code", {}, c.mac), h("span", {}, c.type), c.blocked ? h("strong", {}, t("c.is")) : null, b);
    }));
    if (!got.clients.length) list.append(h("li", {}, t("c.none")));

    const byMac = new Map(got.clients.map((c) => [c.mac.toLowerCase(), c]));
    blocked.replaceChildren(...bl.macs.map((mac) => {
      const c = byMac.get(mac.toLowerCase());
      const name = nameOf(c);
      const b = h("button", { type: "button", class: "secondary", "aria-label": t("c.x", t("unblock"), name, mac) }, t("unblock"));
      b.addEventListener("click", () => block(b, blockedLine, mac, name, false));
      return h("li", {}, h("span", { class: "name" }, c ? name : t("c.gone", name)), h("code", {}, mac), b);
    }));
    if (!bl.macs.length) blocked.append(h("li", {}, t("c.noblock")));
  }
  await draw();
}
