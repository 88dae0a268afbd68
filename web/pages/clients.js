// Blocked devices come from the block list: one that has left the network stays there.
import { call } from "../api.js";
import { h, section, statusLine, say, action } from "../ui.js";
import { t } from "../i18n.js";

export default async function clients(view, ctx) {
  const line = statusLine();
  const list = h("ul", { class: "list" });
  const blockedLine = statusLine();
  const blocked = h("ul", { class: "list", "aria-label": t("c.blocked") });
  view.append(section(t("c.devices"), line, list), section(t("c.blocked"), blockedLine, blocked));

  const nameOf = (c) => (c && c.name && c.name !== "*" ? c.name : t("c.noname"));
  // Blocks (disable) or unblocks the device; ask: a confirmation first.
  const button = (l, mac, name, disable, attrs, ask) => {
    const word = t(disable ? "block" : "unblock");
    return action(word, l, async () => {
      const done = await call("/client/block", { mac, disable });
      await draw();
      say(l, t(done.status ? "c.isblocked" : "c.unblocked", name));
    }, { "aria-label": t("c.x", word, name, mac), ...attrs }, ask);
  };

  async function draw() {
    const [got, bl] = await Promise.all([call("/client/list"), call("/client/blocklist")]);
    if (!ctx.live()) return;
    list.replaceChildren(...got.clients.map((c) => {
      const name = nameOf(c);
      const b = c.blocked ? button(line, c.mac, name, false)
        : button(line, c.mac, name, true, { class: "danger" }, c.remote && [t("c.q"), t("c.mine"), t("block")]);
      return h("li", {},
        h("span", { class: "name" }, c.remote ? t("c.this", name) : name),
        h("span", {}, c.ip || ""), h("code", {}, c.mac), h("span", {}, c.type), c.blocked ? h("strong", {}, t("c.is")) : null, b);
    }));
    if (!got.clients.length) list.append(h("li", {}, t("c.none")));

    const byMac = new Map(got.clients.map((c) => [c.mac.toLowerCase(), c]));
    blocked.replaceChildren(...bl.macs.map((mac) => {
      const c = byMac.get(mac.toLowerCase());
      const name = nameOf(c);
      return h("li", {}, h("span", { class: "name" }, c ? name : t("c.gone", name)), h("code", {}, mac),
        button(blockedLine, mac, name, false));
    }));
    if (!bl.macs.length) blocked.append(h("li", {}, t("c.noblock")));
  }
  await draw();
}
