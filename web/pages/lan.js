import { call } from "../api.js";
import { h, field, section, facts, form, say, rules, applyChecked, rollbackChoice, linked, at } from "../ui.js";
import { t } from "../i18n.js";

export default async function lan(view, ctx) {
  const info = await call("/router/laninfo");
  if (!ctx.live()) return;
  const ip = field(t("l.addr"), { name: "newip", value: info.ip, required: true, pattern: rules.ipv4,
    inputmode: "decimal", autocomplete: "off" }, t("l.hint"));
  const f = form([ip, rollbackChoice()], t("l.title"), async (data, line) => {
    const newip = data.get("newip");
    const target = at(newip);
    const unchecked = data.has("norollback");
    await applyChecked("lan", line, () => call("/router/setlanip", { newip }), { target, unchecked });
    if (unchecked) say(line, linked("l.restart", h("a", { href: target }, target), newip));
  });
  view.append(section(t("l.now"), facts([[t("address"), info.ip], [t("mask"), info.netmask], [t("l.proto"), info.proto]])),
    section(t("l.title"), f));
}
