// Firmware: online check, one-click upgrade, download with progress, upload with progress,
// verify, flash; automatic upgrade; factory reset.
import { call, upload } from "../api.js";
import { h, field, checkbox, section, facts, form, run, say, statusLine, confirmDialog, sleep } from "../ui.js";

const first = (line) => (line || "").split("\t")[0].trim();

export default async function firmware(view, ctx) {
  const [info, auto] = await Promise.all([call("/firmware/info"), call("/firmware/autoupgrade/get")]);
  if (!ctx.live()) return;

  // ---- flash an image that is on the router
  const flashBox = h("div");
  // box: where the image came from (the upload card, or the online card after a download).
  function offerFlash(v, box) {
    const keep = checkbox("Keep the settings", { name: "keepconfig", checked: true });
    const f = form([keep], "Flash this image", async (data, line) => {
      const keepconfig = data.has("keepconfig");
      if (!(await confirmDialog("Flash the firmware?",
        `The router writes the new firmware${keepconfig ? "" : " and forgets its settings"}, then restarts. This takes a few minutes: do not switch it off.`, "Flash"))) return;
      await call("/firmware/upgrade", { keepconfig });
      ctx.restarting("The new firmware is being written. Do not switch the router off.", 90);
    });
    for (const b of [flashBox, onlineFlash]) b.replaceChildren();
    box.replaceChildren(h("h3", {}, "Ready to flash"), facts([
      ["Version", v.version && v.version !== "unknow" ? v.version : "not listed on the firmware server"],
      ["Checksum (MD5)", v.md5]]), f);
  }
  async function verify(line, box) {
    say(line, "Checking the image…", "info");
    const v = await call("/firmware/verify");
    say(line, "The image fits this router.");
    offerFlash(v, box);
  }

  // Follows a download the router runs; fraction shown in progress and on line.
  async function follow(progress, line) {
    for (;;) {
      const p = await call("/firmware/downloadprogress");
      if (!ctx.live() || !p.downloading) return;
      const frac = Number(p.percent);
      progress.value = Number.isFinite(frac) ? frac : 0;
      say(line, `Downloading… ${Math.round(progress.value * 100)} %`, "info");
      await sleep(1000);
    }
  }

  // ---- online
  const onlineLine = statusLine();
  const onlineBox = h("div");
  const onlineFlash = h("div");
  const check = h("button", { type: "button" }, "Check for new firmware");
  check.addEventListener("click", () => run(check, onlineLine, async () => {
    const got = await call("/firmware/onlinecheck");
    if (!got.has_new) {
      say(onlineLine, got.version_new === "unavailable" ? "The firmware server could not be reached." : "The firmware is up to date.",
        got.version_new === "unavailable" ? "warn" : "ok");
      onlineBox.replaceChildren();
      return;
    }
    say(onlineLine, `Version ${first(got.version_new)} is available.`, "info");
    const progress = h("progress", { max: 1, value: 0, "aria-label": "Download" });
    const keep = checkbox("Keep the settings", { name: "keepconfig", checked: true });
    const oneclick = form([keep], "Upgrade now", async (data, line) => {
      if (!(await confirmDialog("Upgrade now?", "The router downloads and writes the new firmware, then restarts. Do not switch it off.", "Upgrade"))) return;
      await call("/firmware/oneclick/upgrade", { keepconfig: data.has("keepconfig") });
      await follow(progress, line);
      if (ctx.live()) ctx.restarting("The router writes the new firmware. Do not switch it off.", 180);
    });
    const dl = h("button", { type: "button", class: "secondary" }, "Only download");
    dl.addEventListener("click", () => run(dl, oneclick.line, async () => {
      await call("/firmware/download");
      await follow(progress, oneclick.line);
      if (!ctx.live()) return;
      progress.value = 1;
      await verify(oneclick.line, onlineFlash);
    }));
    oneclick.querySelector(".actions").append(dl);
    onlineBox.replaceChildren(got.release_note ? h("pre", { class: "note" }, got.release_note) : "", progress, oneclick, onlineFlash);
  }));

  // ---- upload
  const file = field("Firmware image", { type: "file", name: "file", required: true, accept: ".bin,.img,application/octet-stream" });
  const upProgress = h("progress", { max: 1, value: 0, id: "up-progress" });
  const upText = h("span", { class: "muted" }, "0 %");
  const shown = (f) => { upProgress.value = f; upText.textContent = `${Math.round(f * 100)} %`; };
  const upForm = form([file, h("label", { for: "up-progress" }, "Upload"), h("div", {}, upProgress, " ", upText)], "Upload and check", async (data, line) => {
    flashBox.replaceChildren();
    shown(0);
    await call("/firmware/prepareupgrade");
    const body = new FormData();
    body.append("file", data.get("file"));
    await upload("/firmware/upload", body, shown);
    shown(1);
    await verify(line, flashBox);
  });

  // ---- automatic upgrade
  const autoOn = checkbox("Install new firmware automatically", { name: "enable", checked: auto.enabled });
  const autoTime = field("At", { type: "time", name: "time", value: auto.time }, "The router looks for new firmware every day at this time.");
  const autoForm = form([autoOn, autoTime], "Save", async (data, line) => {
    await call("/firmware/autoupgrade/set", { enable: data.has("enable"), time: data.get("time") });
    say(line, "Saved.");
  });

  // ---- reset
  const resetLine = statusLine();
  const reset = h("button", { type: "button", class: "danger" }, "Reset to factory settings");
  reset.addEventListener("click", async () => {
    if (!(await confirmDialog("Reset to factory settings?", "Every setting is erased, the administrator password too, and the router restarts. You set it up again afterwards.", "Reset"))) return;
    run(reset, resetLine, async () => {
      await call("/firmware/reset", { revert: true });
      ctx.restarting("The router erases its settings and restarts.", 60);
    });
  });

  view.append(
    section("Installed", facts([["Version", info.CurrentVersion],
      ["Newest known", info.LatestRelease ? first(info.LatestRelease) : "not checked yet"]])),
    section("Online", h("div", { class: "actions" }, check), onlineLine, onlineBox),
    section("Upload an image", h("p", {}, "An image file for this router model, from the maker's download page."), upForm, flashBox),
    h("div", { class: "grid" }, section("Automatic upgrade", autoForm),
      section("Factory reset", h("p", {}, "Erases all settings."), h("div", { class: "actions" }, reset), resetLine)));
}
