// Local network: the router's LAN address; after a change, the page moves to the new address
// and confirms it there (the router undoes the change otherwise).
import { call } from "../api.js";
import { h, field, section, facts, form, say, rules, applyChecked, rollbackChoice } from "../ui.js";

export default async function lan(view, ctx) {
  const info = await call("/router/laninfo");
  if (!ctx.live()) return;
  const ip = field("Router address", { name: "newip", value: info.ip, required: true, pattern: rules.ipv4,
    inputmode: "decimal", autocomplete: "off" }, "Devices on the local network reach the router here.");
  const f = form([ip, rollbackChoice()], "Change address", async (data, line) => {
    const newip = data.get("newip");
    const target = `${location.protocol}//${newip}${location.port ? ":" + location.port : ""}/`;
    const unchecked = data.has("norollback");
    await applyChecked("lan", line, () => call("/router/setlanip", { newip }), { target, unchecked });
    if (unchecked) {
      say(line, `The router now restarts its network with the address ${newip}. Devices get new addresses; then open `);
      line.append(h("a", { href: target }, target), ".");
    }
  });
  view.append(section("Current", facts([["Address", info.ip], ["Netmask", info.netmask], ["Protocol", info.proto]])),
    section("Change the address", f));
}
