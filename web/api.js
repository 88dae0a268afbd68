// The one way to the router: fetch under /api, the session's return to login, and the
// sentence a person reads for every answer the router can give.
import { t } from "./i18n.js";

// The table key of the sentence for an answer. Keys, most specific first: "path code msg",
// "code msg", "path code", "path", "code". Texts from the router that vary ("the password
// cannot use '...'") are looked up by the form that stands for them in normalMsg().
const TEXT = {
  "-1 not logged in": "a.out",
  "-1 host not allowed": "a.host",
  "-2  please open browser cookie permissions": "a.cookie",
  "-3": "a.noapi",
  "-500": "a.fail",
  "-503": "a.busy",
  "-4": "a.value",
  offline: "a.offline",
  http: "a.http",
  "/router/initpwd -1 permission denied": "a.pwset",
  "/router/login -1 permission denied": "a.nopw",
  "-4 format error": "a.short",
  "/router/login -4 format error": "a.shortlogin",
  "-4 the password cannot use '*'": "a.factorypw",
  "-5 password missing": "a.pw",
  "-5 old password missing": "a.oldpw",
  "-5 new password missing": "a.newpw",
  "-9 old password wrong": "a.oldwrong",
  "-9 wrong password": "a.wrong",
  "-9 too many attempts": "a.attempts",
  "-99 uci setting error": "a.store",
  "-5 timezone missing": "a.tz",
  "-4 timezone invalid": "a.tzbad",
  "-5 language missing": "a.lang",
  "-4 language invalid": "a.langbad",
  "-9 too many changes": "a.langsoon",
  "-5 missing parameters": "a.lack",
  "/router/user/set -5 missing parameters": "a.owner",
  "/router/switch/set -5": "a.sw",
  "/router/switch/set -11": "a.read",
  "/router/switch/set -301": "a.vpn",
  "/router/switch/get -17": "a.nosw",
  "-5 newmac missing": "a.mac",
  "-4 newmac format error": "a.macfmt",
  "-4 newmac format error, the first byte should even number": "a.maceven",
  "-4 invalid mac": "a.macbad",
  "-99 lan not ready": "a.lan",
  "-5 newip missing": "a.ip",
  "-4 newip format error": "a.ipfmt",
  "/router/file/download -99": "a.file",
  "/storage/usbdiskinfo -1 no mount table": "a.mounts",
  "/router/bridge/set -99": "a.mode",
  "/router/bridge/set -17": "a.noap",
  "/router/bridge/set -27": "a.noaddr",
  "-8 cable not in wan": "a.cable",
  "-17 cable not in wan": "a.cable",
  "-11": "a.mem",
  "-5 parameter (MAC) missing": "a.device",
  "-10 failed to upload": "a.upload",
  "-99 cannot save file": "a.space",
  "-7 firmware file not exist": "a.noimage",
  "-20 file too large": "a.large",
  "-21 md5sum checkout failed.": "a.md5",
  "-21 firmware not supported": "a.model",
  "-5 parameter (keepconfig) missing": "a.keep",
  "-99 insufficient memory": "a.flashmem",
  "0 firmware downloading": "a.dling",
  "/firmware/upload -99 firmware downloading": "a.dlupload",
  "-99 new firmware not available": "a.nonew",
  "-99 command failed": "a.dlfail",
  "/firmware/oneclick/upgrade -99": "a.nonew",
  "-5 parameter (enable) missing": "a.autoup",
  "-5 txpower missing": "a.power",
  "-4 txpower not an number": "a.powernum",
  "-4 txpower value invalid": "a.powerrange",
  "-4 radio value error": "a.radio",
  "-99 iw failed": "a.iw",
  "-99 uci failed": "a.store",
  "-5 ssid missing": "a.ssid",
  "-5 enable command missing": "a.onoff",
  "-5 enable missing": "a.onoff",
  "/ap/enable -4": "a.ap",
  "/ap/update -4": "a.ap",
  "1 don't modify the ap.": "a.same",
  "0 don't modify the channel when repeater is connected.": "a.chkept",
  "-4 newssid length error!": "a.ssidlen",
  "-4 encrypt missing or error": "a.encbad",
  "-4 channel error": "a.ch",
  "-4 radio error": "a.radio",
  "-4 htmode error": "a.ht",
  "-4 jradio error": "a.radio",
  "-101 wrong key length": "a.keylen",
  "-102 wrong new ssid length": "a.ssidlen",
  "-5 key missing": "a.key",
  "-5 encrypt missing": "a.enc",
  "-5 channel missing": "a.chan",
  "-5 htmode missing": "a.speed",
  "-5 ssid not found": "a.ssidap",
  "/repeater/join": "a.join",
  "/repeater/join -105": "a.nochan",
  "-5 mac missing": "a.bssid",
  "-5 device missing": "a.dev",
  "-102 ssid length error": "a.ssidlen",
  "-105 wifi not in range": "a.range",
  "-106 wrong encryption": "a.otherenc",
  "-103 wpa wrong": "a.wpa",
  "-100 wrong key": "a.wrongkey",
  "-6 time out or unknow errors": "a.timeout",
  "-108 sta not configed properly": "a.norep",
  "/repeater/info -108": "a.repoff",
  "-99 ssid check failed": "a.notrep",
  "/rollback/checkpoint -503": "a.cpbusy",
  "/rollback/checkpoint -5": "a.cpwhat",
  "/rollback/checkpoint -4": "a.cpwhat",
  "/rollback/checkpoint -99": "a.cpsave",
  "/rollback/confirm -5": "a.cplost",
  "/rollback/confirm -9": "a.cplate",
  "/rollback/confirm -1": "a.cplan",
  "-4 auto_dns cloudflare_dns manual_dns only a ture": "a.dnsone",
  "-5 dns missing": "a.dns",
  "-4 dns format error": "a.dnsfmt",
  "/wan/info -26": "a.bridge",
  "/wan/access/get -26": "a.bridge",
  "-99 no wan": "a.nowan",
  "-5 missing proto configuration information": "a.proto",
  "-5 missing username/password configuration information": "a.ppp",
  "-4 ipaddr format error": "a.ipfmt",
  "-4 gateway format error": "a.gw",
  "-4 netmask format error": "a.mask",
  "-4 unknow proto": "a.protobad",
  "/wan/access/set -4": "a.ppplen",
  "/wan/access/set -9": "a.pppno",
  "-5 missing mode configuration information": "a.port",
  "-29 please remove internet cable": "a.unplug",
  "/wan/lan/switch -4": "a.portbad",
  "/tethering/info -17": "a.notether",
  "/tethering/info -18": "a.nophone",
  "/tethering/set -5": "a.device",
  "/tethering/set -4": "a.devbad",
  "/tethering/disconnect -5": "a.device",
};

// Texts that carry a value stand for one key.
function normalMsg(msg) {
  return /^the password cannot use '.*'$/s.test(msg) ? "the password cannot use '*'" : msg;
}

// The table's sentence for this answer of this path; null when the table has none.
export function known(path, answer) {
  const { code } = answer;
  const msg = typeof answer.msg === "string" ? normalMsg(answer.msg) : undefined;
  const keys = msg === undefined ? [] : [`${path} ${code} ${msg}`, `${code} ${msg}`];
  keys.push(`${path} ${code}`, path, `${code}`);
  for (const k of keys) if (k in TEXT) return t(TEXT[k]);
  return null;
}

export function sentence(path, answer) {
  return known(path, answer) ?? t(answer.msg ? "a.othermsg" : "a.other", answer.code, answer.msg);
}

export class ApiError extends Error {
  constructor(path, answer) {
    super(sentence(path, answer));
    this.path = path;
    this.answer = answer;
  }
  get busy() { return this.answer.code === -503; }
  get loggedOut() { return this.answer.code === -1 && this.answer.msg === "not logged in"; }
}

let loggedOut = () => {};
// fn() runs when a call finds the session gone.
export function onLoggedOut(fn) { loggedOut = fn; }

function settle(path, answer, ok) {
  if (typeof answer !== "object" || answer === null || typeof answer.code !== "number") {
    throw new ApiError(path, { code: "http" });
  }
  if (answer.code >= 0 || ok.includes(answer.code)) return answer;
  const err = new ApiError(path, answer);
  if (err.loggedOut) loggedOut();
  throw err;
}

// The answer of path (fields: an object or FormData, sent as a POST body); a negative
// "code" not listed in ok throws ApiError.
export async function call(path, fields, ok = []) {
  const init = { credentials: "same-origin", cache: "no-store" };
  if (fields) {
    init.method = "POST";
    init.body = fields instanceof FormData ? fields : new URLSearchParams(fields);
  }
  let res;
  try {
    res = await fetch("/api" + path, init);
  } catch {
    throw new ApiError(path, { code: "offline" });
  }
  let answer;
  try {
    answer = await res.json();
  } catch {
    throw new ApiError(path, { code: "http" });
  }
  return settle(path, answer, ok);
}

// As call() for a multipart upload; progress(fraction) follows the request's own upload.
export function upload(path, form, progress) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open("POST", "/api" + path);
    xhr.responseType = "json";
    xhr.upload.onprogress = (e) => { if (e.lengthComputable) progress(e.loaded / e.total); };
    xhr.onload = () => {
      try {
        resolve(settle(path, xhr.response, []));
      } catch (e) {
        reject(e);
      }
    };
    xhr.onerror = () => reject(new ApiError(path, { code: "offline" }));
    xhr.send(form);
  });
}
