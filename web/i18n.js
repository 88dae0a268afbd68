// Every sentence from one table per language, a line "key text" each; "{0}", "{1}" stand
// for t()'s further arguments. A stored "CN" shows Simplified Chinese, any other code English.
import en from "./text-en.js";
import cn from "./text-cn.js";

const read = (text) => new Map(text.trim().split("\n").map((l) => [l.slice(0, l.indexOf(" ")), l.slice(l.indexOf(" ") + 1)]));
const EN = read(en);
const TABLES = { EN, CN: read(cn) };
let table = EN;
export let lang = "EN";

export const LANGUAGES = [["EN", "English"], ["CN", "简体中文"]];

const code = (stored) => (String(stored).toUpperCase() === "CN" ? "CN" : "EN");

export function setLang(stored) {
  lang = code(stored);
  table = TABLES[lang];
  document.documentElement.lang = lang === "CN" ? "zh-Hans" : "en";
}

export function t(key, ...args) {
  const text = table.get(key) ?? EN.get(key) ?? key;
  return text.replace(/\{(\d)\}/g, (_, i) => String(args[i] ?? ""));
}
