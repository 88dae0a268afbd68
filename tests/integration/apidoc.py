"""Checks JSON answers against the API reference docs/api.yaml.

    apidoc.check_answer(path, answer)  # AssertionError naming the path and the fault

`path` is the request path ("/api/router/login?x=1" or "/router/login"); `answer` the
decoded JSON object with its members in the order received. A path of the reference is
checked against its entry (members, types, codes with their "msg", the member order its
`x-member-order` lists, and the envelope "code", "api", "token" after the handler's
members); any other path is a plug-in's and only its envelope is checked. The document is
loaded and its schemas compiled once per process.
"""

import os
import re
import sys
import threading

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DOC = os.path.join(REPO, "docs", "api.yaml")
ENDPOINTS_DEF = os.path.join(REPO, "api", "endpoints", "endpoints.def")
OWN_DEF = os.path.join(REPO, "api", "endpoints", "own.def")

try:
    import jsonschema
    import yaml
except ImportError:
    # An interpreter outside Debian's (say, a virtual environment) still finds the
    # packages scripts/deps installs.
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        import jsonschema
        import yaml
    except ImportError as e:
        raise ImportError("%s: install python3-jsonschema and python3-yaml (scripts/deps test)" % e)

ENVELOPE = ("code", "msg", "api", "token")

_lock = threading.Lock()
_state = None


def _member_order(validator, order, instance, schema):
    if not validator.is_type(instance, "object"):
        return
    present = [k for k in instance if k in order]
    expected = sorted(present, key=order.index)
    if present != expected:
        yield jsonschema.ValidationError("members out of order: %s, expected %s" % (present, expected))


def _inline(node, doc, seen=()):
    """The schema with every local $ref replaced by its target (the document has no cycles)."""
    if isinstance(node, list):
        return [_inline(n, doc, seen) for n in node]
    if not isinstance(node, dict):
        return node
    out = {k: _inline(v, doc, seen) for k, v in node.items() if k != "$ref"}
    ref = node.get("$ref")
    if ref is None:
        return out
    if not ref.startswith("#/") or ref in seen:
        raise ValueError("unsupported $ref %r" % ref)
    target = doc
    for part in ref[2:].split("/"):
        target = target[part.replace("~1", "/").replace("~0", "~")]
    resolved = _inline(target, doc, seen + (ref,))
    if not out:
        return resolved
    out["allOf"] = out.get("allOf", []) + [resolved]
    return out


def load():
    """(document, {path: validator}, plug-in validator); built once."""
    global _state
    with _lock:
        if _state is None:
            with open(DOC, encoding="utf-8") as f:
                doc = yaml.load(f, Loader=getattr(yaml, "CSafeLoader", yaml.SafeLoader))
            cls = jsonschema.validators.extend(jsonschema.Draft202012Validator,
                                               {"x-member-order": _member_order})
            validators = {}
            for path, item in doc["paths"].items():
                for method in ("get", "post"):
                    op = item.get(method)
                    if op is None:
                        continue
                    media = op["responses"]["200"]["content"].get("application/json")
                    if media is None or "schema" not in media:
                        continue
                    validators[path] = cls(_inline(media["schema"], doc))
                    break
            plugin = cls(_inline({"$ref": "#/components/schemas/PluginAnswer"}, doc))
            _state = (doc, validators, plugin)
        return _state


def check_schemas():
    """Every answer schema of the document is a valid JSON Schema (slow: for one test)."""
    doc = load()[0]
    for path, item in doc["paths"].items():
        for method, op in item.items():
            media = op["responses"]["200"]["content"].get("application/json", {})
            if "schema" in media:
                jsonschema.Draft202012Validator.check_schema(_inline(media["schema"], doc))


def table_paths(own=True):
    """The paths of the built-in API table, in its order, then (own) this router's own rows."""
    rx = re.compile(r'^\s*TQ_(?:ENDPOINT|PENDING)\(\s*"([^"]*)"')
    paths = []
    for name in (ENDPOINTS_DEF, OWN_DEF) if own else (ENDPOINTS_DEF,):
        with open(name, encoding="utf-8") as f:
            paths += [m.group(1) for m in map(rx.match, f) if m]
    return paths


def table_rows():
    """The lines of both endpoint lists."""
    lines = []
    for name in (ENDPOINTS_DEF, OWN_DEF):
        with open(name, encoding="utf-8") as f:
            lines += f.readlines()
    return lines


def api_path(request_path):
    path = request_path.split("?", 1)[0].split("#", 1)[0]
    if path.startswith("/api/") or path == "/api":
        path = path[4:]
    return path


def check_answer(request_path, answer):
    _, validators, plugin = load()
    path = api_path(request_path)
    validator = validators.get(path)
    builtin = validator is not None
    if validator is None:
        validator = plugin
    errors = sorted(validator.iter_errors(answer), key=lambda e: list(e.absolute_path))
    faults = [_describe(e) for e in errors]
    if builtin and isinstance(answer, dict):
        faults += _envelope_order(answer)
    if faults:
        raise AssertionError("answer of %s does not match docs/api.yaml%s:\n  %s\nanswer: %s" % (
            path, "" if builtin else " (plug-in envelope)", "\n  ".join(faults), _short(answer)))


def _envelope_order(answer):
    """The service adds "code", then "api", then "token" after the handler's members."""
    keys = list(answer)
    if "code" not in keys:
        return []
    at = keys.index("code")
    late = [k for k in keys[at + 1:] if k not in ENVELOPE]
    faults = ["member %r after \"code\"" % k for k in late]
    if "api" in keys and keys.index("api") < at:
        faults.append("\"api\" before \"code\"")
    if "token" in keys and keys.index("token") < max(at, keys.index("api") if "api" in keys else 0):
        faults.append("\"token\" before \"code\"/\"api\"")
    return faults


def _describe(error):
    where = "/".join(str(p) for p in error.absolute_path) or "(answer)"
    if error.validator in ("anyOf", "oneOf") and isinstance(error.instance, dict) and "code" in error.instance:
        return "%s: no documented answer has these members with \"code\" %r and \"msg\" %r" % (
            where, error.instance.get("code"), error.instance.get("msg"))
    return "%s: %s" % (where, error.message)


def _short(answer):
    text = repr(answer)
    return text if len(text) <= 600 else text[:600] + "..."
