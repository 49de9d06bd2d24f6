#!/usr/bin/env python3
"""The SDK's Pascal units against its C header: every export of usbfone.h is
declared in Usbfone.pas under the same name, ordinal (index N, and the name
it imports by) and number of parameters, stdcall; UsbfoneDyn.pas has a
procedure type of the same number of parameters, a variable and a binding
by the same name and ordinal for each; the callback type has the header's
parameters; every constant of the header has the same value in Usbfone.pas
and is repeated by UsbfoneDyn.pas; and the virtual handset's environment
names are the library's own (usbfone/handset_pipe.h).

usage: check-pascal-unit.py usbfone.h Usbfone.pas UsbfoneDyn.pas handset_pipe.h
Prints each disagreement and exits 1 when there is one.
"""
import re
import sys

WINDOWS_CONSTANTS = {"WM_APP": 0x8000}


def c_params(text):
    text = text.strip()
    if text in ("", "void"):
        return 0
    return len(text.split(","))


def evaluate(expression, names):
    """A constant's value: numbers ($hex, 0x hex, decimal), names and + / -."""
    expression = expression.strip().strip("()")
    tokens = re.findall(r"\$[0-9A-Fa-f]+|0[xX][0-9A-Fa-f]+|\d+|[A-Za-z_]\w*|[+-]", expression)
    if "".join(tokens) != re.sub(r"[\s()]", "", expression):
        return None
    total, sign = 0, 1
    for token in tokens:
        if token == "+":
            sign = 1
        elif token == "-":
            sign = -1
        else:
            if token.startswith("$"):
                value = int(token[1:], 16)
            elif token[:2].lower() == "0x":
                value = int(token, 16)
            elif token.isdigit():
                value = int(token)
            elif token in names:
                value = names[token]
            else:
                return None
            total += sign * value
    return total


def read_header(path):
    text = open(path, encoding="utf-8").read()
    exports = {}
    pattern = re.compile(
        r"/\*\s*@(\d+)\..*?\*/\s*USBFONE_API\s+\w+\s+WINAPI\s+(\w+)\s*\(([^;]*?)\)\s*;", re.S)
    for ordinal, name, params in pattern.findall(text):
        exports[name] = (int(ordinal), c_params(params))
    declared = re.findall(r"USBFONE_API\s+\w+\s+WINAPI\s+(\w+)\s*\(", text)
    constants = {}
    for name, value in re.findall(r"^#define\s+(USBFONE_\w+)\s+(.+?)\s*$", text, re.M):
        number = evaluate(value, WINDOWS_CONSTANTS)
        if number is not None:
            constants[name] = number
    callback = re.search(r"typedef\s+void\s*\(\s*WINAPI\s*\*\s*USBFONE_NOTIFY_PROC\s*\)\s*\(([^;]*)\)\s*;",
                         text)
    return exports, declared, constants, c_params(callback.group(1)) if callback else None


def strip_pascal_comments(text):
    """Comments out, compiler directives ({$...}) and strings kept."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "'":
            end = text.index("'", i + 1)
            out.append(text[i:end + 1])
            i = end + 1
        elif text.startswith("{$", i):
            end = text.index("}", i)
            out.append(text[i:end + 1])
            i = end + 1
        elif text[i] == "{":
            i = text.index("}", i) + 1
            out.append(" ")
        elif text.startswith("(*", i):
            i = text.index("*)", i) + 2
            out.append(" ")
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = len(text) if end < 0 else end
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def pascal_params(text):
    if text is None or not text.strip():
        return 0
    count = 0
    for group in text.split(";"):
        names = group.split(":")[0]
        names = re.sub(r"^\s*(const|var|out)\s+", "", names, flags=re.I)
        count += len([n for n in names.split(",") if n.strip()])
    return count


def pascal_constants(text):
    section = re.findall(r"\bconst\b(.*?)(?=\b(?:type|var|function|procedure|implementation)\b)",
                         text, re.S | re.I)
    constants = {}
    for block in section:
        for name, value in re.findall(r"(\w+)\s*=\s*([^;]+);", block):
            constants[name] = value.strip()
    return constants


def main(header_path, unit_path, dyn_path, pipe_path):
    errors = []
    exports, declared, constants, callback_params = read_header(header_path)
    if not exports:
        errors.append(f"{header_path}: no export found")
    for name in declared:
        if name not in exports:
            errors.append(f"{header_path}: {name} has no '@N.' ordinal comment before it")

    unit = strip_pascal_comments(open(unit_path, encoding="utf-8").read())
    routine = re.compile(
        r"\b(function|procedure)\s+(\w+)\s*(?:\(([^)]*)\))?\s*(?::\s*\w+)?\s*;"
        r"\s*(stdcall|cdecl|register|pascal|safecall)\s*;\s*external\s+(\w+)\s*"
        r"\{\$IFDEF\s+USBFONE_BY_ORDINAL\}\s*index\s+(\d+)\s*"
        r"\{\$ELSE\}\s*name\s+'(\w+)'\s*\{\$ENDIF\}\s*;", re.I)
    seen = {}
    for kind, name, params, convention, library, index, imported in routine.findall(unit):
        seen[name] = True
        if name not in exports:
            errors.append(f"{unit_path}: {name} is no export of usbfone.h")
            continue
        ordinal, count = exports[name]
        if imported != name:
            errors.append(f"{unit_path}: {name} imports the name '{imported}'")
        if int(index) != ordinal:
            errors.append(f"{unit_path}: {name} has index {index}, usbfone.h ordinal {ordinal}")
        if pascal_params(params) != count:
            errors.append(f"{unit_path}: {name} takes {pascal_params(params)} parameters, "
                          f"usbfone.h {count}")
        if convention.lower() != "stdcall":
            errors.append(f"{unit_path}: {name} is {convention}, not stdcall")
    undeclared = re.findall(r"\b(?:function|procedure)\s+(\w+)", unit.split("implementation")[0])
    for name in undeclared:
        if name not in seen:
            errors.append(f"{unit_path}: {name} is not declared as an import of "
                          "usbfone.dll by name and by ordinal")
    for name in exports:
        if name not in seen:
            errors.append(f"{unit_path}: the export {name} is missing")

    callback = re.search(r"TUsbfoneNotifyProc\s*=\s*procedure\s*\(([^)]*)\)\s*;\s*stdcall\s*;",
                         unit, re.I)
    if not callback:
        errors.append(f"{unit_path}: no TUsbfoneNotifyProc = procedure(...); stdcall;")
    elif pascal_params(callback.group(1)) != callback_params:
        errors.append(f"{unit_path}: TUsbfoneNotifyProc takes "
                      f"{pascal_params(callback.group(1))} parameters, usbfone.h "
                      f"{callback_params}")

    unit_constants = pascal_constants(unit)
    for name, value in constants.items():
        if name not in unit_constants:
            errors.append(f"{unit_path}: the constant {name} is missing")
            continue
        got = evaluate(unit_constants[name], {})
        if got != value:
            errors.append(f"{unit_path}: {name} = {unit_constants[name]}, usbfone.h {value}")

    pipe = open(pipe_path, encoding="utf-8").read()
    for pascal, cpp in (("USBFONE_HANDSET_ENV", "kBackendVariable"),
                        ("USBFONE_HANDSET_VIRTUAL", "kBackendVirtual")):
        wanted = re.search(r"\b" + cpp + r"\[\]\s*=\s*\"([^\"]*)\"", pipe)
        got = unit_constants.get(pascal, "").strip("'")
        if not wanted or got != wanted.group(1):
            errors.append(f"{unit_path}: {pascal} = '{got}', the library reads "
                          f"'{wanted.group(1) if wanted else '?'}'")

    dyn = strip_pascal_comments(open(dyn_path, encoding="utf-8").read())
    for name, (ordinal, count) in exports.items():
        kind = re.search(r"\bT" + name + r"\s*=\s*(?:function|procedure)\s*(?:\(([^)]*)\))?"
                         r"\s*(?::\s*\w+)?\s*;\s*stdcall\s*;", dyn)
        if not kind:
            errors.append(f"{dyn_path}: no stdcall procedure type T{name}")
        elif pascal_params(kind.group(1)) != count:
            errors.append(f"{dyn_path}: T{name} takes {pascal_params(kind.group(1))} parameters, "
                          f"usbfone.h {count}")
        if not re.search(r"\b" + name + r"\s*:\s*T" + name + r"\s*;", dyn):
            errors.append(f"{dyn_path}: no variable {name}: T{name}")
        binds = re.findall(r"@" + name + r"\s*:=\s*Bind\(\s*\w+\s*,\s*'(\w+)'\s*,\s*(\d+)\s*\)", dyn)
        if len(binds) != 1:
            errors.append(f"{dyn_path}: {name} is bound {len(binds)} times")
        elif binds[0] != (name, str(ordinal)):
            errors.append(f"{dyn_path}: {name} is bound to '{binds[0][0]}' ordinal {binds[0][1]}, "
                          f"usbfone.h ordinal {ordinal}")
    for name in list(constants) + ["USBFONE_HANDSET_ENV", "USBFONE_HANDSET_VIRTUAL"]:
        if not re.search(r"\b" + name + r"\s*=\s*Usbfone\." + name + r"\s*;", dyn):
            errors.append(f"{dyn_path}: {name} is not Usbfone.{name}")

    for error in errors:
        print(error)
    if errors:
        return 1
    print(f"{len(exports)} exports, {len(constants)} constants and the callback agree")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
