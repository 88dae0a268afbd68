import { call, upload } from "../api.js";
import { h, field, checkbox, section, facts, form, saveForm, say, statusLine, confirmDialog, sleep, action } from "../ui.js";
import { t } from "../i18n.js";

const first = (line) => (line || "").split("\t")[0].trim();

export default async function firmware(view, ctx) {
  const [info, auto] = await Promise.all([call("/firmware/info"), call("/firmware/autoupgrade/get")]);
  if (!ctx.live()) return;

  // ---- flash an image that is on the router
  const flashBox = h("div");
  // box: where the image came from (the upload card, or the online card after a download).
  function offerFlash(v, box) {
    const keep = checkbox(t("keep"), { name: "keepconfig", checked: true });
    const f = form([keep], t("f.flash"), async (data, line) => {
      const keepconfig = data.has("keepconfig");
      if (!(await confirmDialog(t("f.q"), t(keepconfig ? "f.t" : "f.tforget"), t("f.yes")))) return;
      await call("/firmware/upgrade", { keepconfig });
      ctx.restarting(t("f.writing"), 90);
    });
    for (const b of [flashBox, onlineFlash]) b.replaceChildren();
    box.replaceChildren(h("h3", {}, t("f.ready")), facts([
      [t("version"), v.version && v.version !== "unknow" ? v.version : t("f.unlisted")],
      [t("f.md5"), v.md5]]), f);
  }
  async function verify(line, box) {
    say(line, t("f.checking"), "info");
    const v = await call("/firmware/verify");
    say(line, t("f.fits"));
    offerFlash(v, box);
  }

  // Follows a download the router runs; fraction shown in progress and on line.
  async function follow(progress, line) {
    for (;;) {
      const p = await call("/firmware/downloadprogress");
      if (!ctx.live() || !p.downloading) return;
      const frac = Number(p.percent);
      progress.value = Number.isFinite(frac) ? frac : 0;
      say(line, t("f.dl", Math.round(progress.value * 100)), "info");
      await sleep(1000);
    }
  }

  // ---- online
  const onlineLine = statusLine();
  const onlineBox = h("div");
  const onlineFlash = h("div");
  const check = action(t("f.check"), onlineLine, async () => {
    const got = await call("/firmware/onlinecheck");
    if (!got.has_new) {
      say(onlineLine, t(got.version_new === "unavailable" ? "f.noserver" : "f.current"),
        got.version_new === "unavailable" ? "warn" : "ok");
      onlineBox.replaceChildren();
      return;
    }
    say(onlineLine, t("f.new", first(got.version_new)), "info");
    const progress = h("progress", { max: 1, value: 0, "aria-label": t("f.download") });
    const keep = checkbox(t("keep"), { name: "keepconfig", checked: true });
    const oneclick = form([keep], t("f.now"), async (data, line) => {
      if (!(await confirmDialog(t("q", t("f.now")), t("f.now.t"), t("f.upgrade")))) return;
      await call("/firmware/oneclick/upgrade", { keepconfig: data.has("keepconfig") });
      await follow(progress, line);
      if (ctx.live()) ctx.restarting(t("f.writing"), 180);
    });
    oneclick.querySelector(".actions").append(action(t("f.only"), oneclick.line, async () => {
      await call("/firmware/download");
      await follow(progress, oneclick.line);
      if (!ctx.live()) return;
      progress.value = 1;
      await verify(oneclick.line, onlineFlash);
    }));
    onlineBox.replaceChildren(got.release_note ? h("pre", {}, got.release_note) : "", progress, oneclick, onlineFlash);
  }, { class: null });

  // ---- upload
  const file = field(t("f.image"), { type: "file", name: "file", required: true, accept: ".bin,.img,application/octet-stream" });
  const upProgress = h("progress", { max: 1, value: 0, id: "up-progress" });
  const upText = h("span", { class: "muted" }, t("f.pc", 0));
  const shown = (f) => { upProgress.value = f; upText.textContent = t("f.pc", Math.round(f * 100)); };
  const upForm = form([file, h("label", { for: "up-progress" }, t("f.upload")), h("div", {}, upProgress, " ", upText)], t("f.upcheck"), async (data, line) => {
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
  const autoOn = checkbox(t("f.auto"), { name: "enable", checked: auto.enabled });
  const autoTime = field(t("f.at"), { type: "time", name: "time", value: auto.time }, t("f.daily"));
  const autoForm = saveForm([autoOn, autoTime],
    (data) => call("/firmware/autoupgrade/set", { enable: data.has("enable"), time: data.get("time") }));

  // ---- reset
  const resetLine = statusLine();
  const reset = action(t("f.reset"), resetLine, async () => {
    await call("/firmware/reset", { revert: true });
    ctx.restarting(t("f.erasing"), 60);
  }, { class: "danger" }, [t("q", t("f.reset")), t("f.reset.t"), t("f.reset.yes")]);

  view.append(
    section(t("f.installed"), facts([[t("version"), info.CurrentVersion],
      [t("f.newest"), info.LatestRelease ? first(info.LatestRelease) : t("f.unchecked")]])),
    section(t("f.online"), h("div", { class: "actions" }, check), onlineLine, onlineBox),
    section(t("f.upimage"), h("p", {}, t("f.where")), upForm, flashBox),
    h("div", { class: "grid" }, section(t("f.autotitle"), autoForm),
      section(t("f.factory"), h("p", {}, t("f.erases")), h("div", { class: "actions" }, reset), resetLine)));
}
