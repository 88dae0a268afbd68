// The one way to the router: fetch under /api, the session's return to login, and the
// sentence a person reads for every answer the router can give.

// Keys, most specific first: "path code msg", "code msg", "path code", "path", "code".
// Texts from the router that vary ("the password cannot use '...'") are looked up by the
// form that stands for them in normalMsg().
const TEXT = {
  // The service itself
  "-1 not logged in": "Your session has ended. Log in again.",
  "-1 host not allowed": "The router answers only under its own address. Open it by its address (for example http://192.0.2.1/), not by another name.",
  "-2  please open browser cookie permissions": "Your browser refuses cookies for this page. Allow cookies for the router's address, then try again.",
  "-3": "This router's firmware does not offer this function.",
  "-500": "The router failed inside. Try again; if it keeps failing, restart the router.",
  "-503": "The router is busy with other slow requests. Wait a moment and try again.",
  "-4": "The router refused a value: it is too long, or holds characters it does not take.",
  offline: "The router does not answer. Check the connection to it and try again.",
  http: "The router's answer could not be read. Try again.",

  // Passwords and login
  "/router/initpwd -1 permission denied": "An administrator password is already set. Log in with it.",
  "/router/login -1 permission denied": "No administrator password is set yet. Choose one first.",
  "-4 format error": "The password must be at least 5 characters long.",
  "/router/login -4 format error": "The password is wrong: it has fewer than 5 characters.",
  "-4 the password cannot use '*'": "This password is not allowed, as it is the router's factory password. Choose another one.",
  "-5 password missing": "Enter a password.",
  "-5 old password missing": "Enter the current password.",
  "-5 new password missing": "Enter the new password.",
  "-9 old password wrong": "The current password is wrong.",
  "-9 wrong password": "The password is wrong.",
  "-9 too many attempts": "Too many wrong passwords from this device: the router refuses further attempts for a while. Wait a minute, then try again.",
  "-99 uci setting error": "The router could not store the setting. Try again.",

  // Settings
  "-5 timezone missing": "Choose a time zone.",
  "-4 timezone invalid": "The router does not know this time zone.",
  "-5 language missing": "Choose a language.",
  "-4 language invalid": "The language must be given by two letters.",
  "-9 too many changes": "The language was changed a moment ago. Log in to change it now, or wait a minute.",
  "-5 missing parameters": "The request lacked a value the router needs.",
  "/router/user/set -5 missing parameters": "Enter the owner's name.",
  "/router/switch/set -5": "Choose what the switch does.",
  "/router/switch/set -11": "The router could not read its settings. Try again.",
  "/router/switch/set -301": "The VPN profile or server this function needs is not set up.",
  "/router/switch/get -17": "This router has no hardware switch.",
  "-5 newmac missing": "Enter a MAC address.",
  "-4 newmac format error": "A MAC address is six pairs of hexadecimal digits separated by colons, for example 02:11:22:33:44:55.",
  "-4 newmac format error, the first byte should even number": "The first pair of a MAC address must be even (a multicast address cannot be used).",
  "-4 invalid mac": "This MAC address cannot be used.",

  // LAN, information, diagnostics
  "-99 lan not ready": "The local network is not up yet. Try again in a moment.",
  "-5 newip missing": "Enter an address.",
  "-4 newip format error": "The address must be four numbers from 0 to 255 separated by dots.",
  "/router/file/download -99": "Name the file to download.",
  "/storage/usbdiskinfo -1 no mount table": "The router could not read its list of storage devices.",

  // Operating modes
  "/router/bridge/set -99": "The router does not know this mode.",
  "/router/bridge/set -17": "This router model has no access-point mode.",
  "/router/bridge/set -27": "The router got no address from the upstream network: check the cable in the WAN port.",
  "-8 cable not in wan": "No cable is in the WAN (internet) port.",
  "-17 cable not in wan": "No cable is in the WAN (internet) port.",

  // Clients
  "-11": "The router ran out of memory. Try again.",
  "-5 parameter (MAC) missing": "No device was chosen.",

  // Firmware
  "-10 failed to upload": "The image did not arrive. Choose the file again and upload it.",
  "-99 cannot save file": "The router could not store the image (not enough space?).",
  "-7 firmware file not exist": "There is no image on the router. Upload or download one first.",
  "-20 file too large": "The image is larger than the router's flash.",
  "-21 md5sum checkout failed.": "The image's checksum matches no firmware published for this router: it may be damaged or meant for another model.",
  "-21 firmware not supported": "This image is not meant for this router.",
  "-5 parameter (keepconfig) missing": "Say whether the settings are kept.",
  "-99 insufficient memory": "The router has not enough free memory to flash now. Restart it and try again.",
  "0 firmware downloading": "A download is already running.",
  "/firmware/upload -99 firmware downloading": "A firmware download is running. Wait until it has ended, then upload the image.",
  "-99 new firmware not available": "There is no newer firmware to download.",
  "-99 command failed": "The router could not start the download.",
  "/firmware/oneclick/upgrade -99": "There is no newer firmware.",
  "-5 parameter (enable) missing": "Say whether automatic updates are on.",

  // Radios and access points
  "-5 txpower missing": "Enter a transmit power.",
  "-4 txpower not an number": "The transmit power must be a whole number.",
  "-4 txpower value invalid": "The transmit power must lie between 0 and 20 dBm.",
  "-4 radio value error": "The router does not know this radio.",
  "-99 iw failed": "The radio did not take the new power.",
  "-99 uci failed": "The router could not store the setting.",
  "-5 ssid missing": "Enter the network name (SSID).",
  "-5 enable command missing": "Say whether it is switched on or off.",
  "-5 enable missing": "Say whether it is switched on or off.",
  "/ap/enable -4": "The router does not know this access point.",
  "/ap/update -4": "The router does not know this access point.",
  "1 don't modify the ap.": "The access point already was in that state.",
  "0 don't modify the channel when repeater is connected.": "Saved, except the channel: while the repeater is connected, the channel follows the upstream network.",
  "-4 newssid length error!": "The network name must have 1 to 32 characters.",
  "-4 encrypt missing or error": "Choose a known encryption.",
  "-4 channel error": "The radio does not offer this channel.",
  "-4 radio error": "The router does not know this radio.",
  "-4 htmode error": "The radio does not offer this speed.",
  "-4 jradio error": "The router does not know this radio.",
  "-101 wrong key length": "A WPA key has 8 to 63 characters (or exactly 64 hexadecimal digits).",
  "-102 wrong new ssid length": "The network name must have 1 to 32 characters.",
  "-5 key missing": "Enter the key (password) of the network.",
  "-5 encrypt missing": "Choose an encryption.",
  "-5 channel missing": "Choose a channel.",
  "-5 htmode missing": "Choose a speed.",
  "-5 ssid not found": "This network name is not one of the router's access points.",

  // Repeater
  "/repeater/join": "The router could not join this network.",
  "/repeater/join -105": "No channel was found for this network: scan again.",
  "-5 mac missing": "The network's BSSID is missing: scan again and pick it from the list.",
  "-5 device missing": "Choose a radio.",
  "-102 ssid length error": "The network name must have 1 to 32 characters.",
  "-105 wifi not in range": "The network is not in range.",
  "-106 wrong encryption": "The network uses another encryption.",
  "-103 wpa wrong": "The network refused the log-in (identity or password wrong).",
  "-100 wrong key": "The key (password) of the network is wrong.",
  "-6 time out or unknow errors": "The network did not answer in time.",
  "-108 sta not configed properly": "The repeater is not set up: join a network first.",
  "/repeater/info -108": "The repeater is not connected.",
  "-99 ssid check failed": "This is not the repeater's network.",

  // Changes under a checkpoint
  "/rollback/checkpoint -503": "Another change still waits for its confirmation. Wait a moment and try again.",
  "/rollback/checkpoint -5": "The router did not understand which change to prepare.",
  "/rollback/checkpoint -4": "The router did not understand which change to prepare.",
  "/rollback/checkpoint -99": "The router could not save the current settings before the change; nothing was changed.",
  "/rollback/confirm -5": "The confirmation did not reach the router: it undoes the change.",
  "/rollback/confirm -9": "The confirmation came too late: the router undoes the change, or has undone it.",
  "/rollback/confirm -1": "The router takes the confirmation only from its local network.",

  // DNS, WAN, tethering
  "-4 auto_dns cloudflare_dns manual_dns only a ture": "Choose one DNS mode only.",
  "-5 dns missing": "Enter at least one DNS server.",
  "-4 dns format error": "A DNS server must be an IPv4 address such as 192.0.2.53.",
  "/wan/info -26": "The router is in a bridge mode: the internet settings do not apply.",
  "/wan/access/get -26": "The router is in a bridge mode: the internet settings do not apply.",
  "-99 no wan": "This router has no WAN interface configured.",
  "-5 missing proto configuration information": "Choose how the router connects to the internet.",
  "-5 missing username/password configuration information": "Enter the PPPoE user name and password.",
  "-4 ipaddr format error": "The IP address must be four numbers from 0 to 255 separated by dots.",
  "-4 gateway format error": "The gateway must be an IPv4 address.",
  "-4 netmask format error": "The netmask is not valid (for example 255.255.255.0).",
  "-4 unknow proto": "The router does not know this connection type.",
  "/wan/access/set -4": "The PPPoE user name and password may have at most 128 characters.",
  "/wan/access/set -9": "The provider refused the PPPoE user name or password.",
  "-5 missing mode configuration information": "Choose how the WAN port is used.",
  "-29 please remove internet cable": "Remove the internet cable from the WAN port first.",
  "/wan/lan/switch -4": "The router does not know this use of the port.",
  "/tethering/info -17": "This router model has no USB tethering.",
  "/tethering/info -18": "No phone or modem is plugged in for tethering.",
  "/tethering/set -5": "Choose a device.",
  "/tethering/set -4": "The router does not know this device.",
  "/tethering/disconnect -5": "Choose a device.",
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
  for (const k of keys) if (k in TEXT) return TEXT[k];
  return null;
}

export function sentence(path, answer) {
  return known(path, answer) ?? `The router refused (code ${answer.code}${answer.msg ? ": " + answer.msg : ""}).`;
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
// fn() runs when any call finds the session gone; the page then shows the login.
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
