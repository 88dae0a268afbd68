// The interface's two languages: a stored "CN" shows Simplified Chinese, any other code
// English. Every sentence of the frame comes from one table per language (text-en.js,
// text-cn.js, the same keys); "{0}", "{1}" in a sentence stand for t()'s further arguments.
import EN from "./text-en.js";
import CN from "./text-cn.js";

const TABLES = { EN, CN };
let table = EN;
export let lang = "EN";

// The router's code for a language in this interface: "CN" or "EN".
export const code = (stored) => (String(stored).toUpperCase() === "CN" ? "CN" : "EN");

export function setLang(stored) {
  lang = code(stored);
  table = TABLES[lang];
  document.documentElement.lang = lang === "CN" ? "zh-Hans" : "en";
}

export function t(key, ...args) {
  const text = table[key] ?? EN[key] ?? key;
  return text.replace(/\{(\d)\}/g, (_, i) => String(args[i] ?? ""));
}
