#!/usr/bin/env python3
"""Checks the resources built into the Windows host program, read back with wrestool (icoutils):
icon group 101 and its ten images, the manifest and the version block.

    check_resources.py PROGRAM.exe COMPANY PRODUCT PACKAGE VERSION BUILD COPYRIGHT
"""
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
EXPECTED_ICONS = sorted([(256, 32)] + [(size, bits) for size in (48, 32, 16) for bits in (4, 8, 32)])
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def resource(program, kind, name=None):
    args = ["wrestool", "-x", "--raw", f"--type={kind}"] + ([f"--name={name}"] if name is not None else [])
    return subprocess.run(args + [program], check=True, capture_output=True).stdout


def image_format(data):
    """(width, height, bits per pixel) of one icon image, PNG or DIB."""
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        width, height, depth, colour_type = struct.unpack_from(">IIBB", data, 16)
        return width, height, depth * {6: 4, 2: 3}.get(colour_type, 1)
    _, width, double_height, _, bits = struct.unpack_from("<IiiHH", data, 0)
    return width, double_height // 2, bits


def check_icons(program):
    listing = subprocess.run(["wrestool", "-l", program], check=True, capture_output=True, text=True).stdout
    icon_names = {int(n) for n in re.findall(rf"--type={RT_ICON} --name=(\d+) ", listing)}
    group = resource(program, RT_GROUP_ICON, 101)
    if not check(len(group) >= 6, "icon group 101 is missing"):
        return
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    check(kind == 1 and count == 10, f"icon group 101 holds {count} images, expected 10")
    found = []
    for i in range(count):
        width, height, _, _, _, bits, size, name = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        width, height = width or 256, height or 256
        check(width == height, f"icon image {name} is not square")
        found.append((width, bits))
        if check(name in icon_names, f"icon image {name} is not in the program"):
            data = resource(program, RT_ICON, name)
            check(len(data) == size, f"icon image {name} has {len(data)} bytes, the group says {size}")
            check(image_format(data) == (width, height, bits),
                  f"icon image {name} is {image_format(data)}, the group says {(width, height, bits)}")
    check(sorted(found) == EXPECTED_ICONS, f"icon sizes and depths are {sorted(found)}")


def check_manifest(program):
    root = ET.fromstring(resource(program, RT_MANIFEST, 1))
    level = [e for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    check(len(level) == 1 and level[0].get("level") == "asInvoker" and level[0].get("uiAccess") == "false",
          "the manifest does not ask for asInvoker without UI access")
    awareness = [e.text.strip() for e in root.iter() if e.tag.endswith("}dpiAwareness")]
    check(awareness == ["PerMonitorV2"], f"DPI awareness is {awareness}")
    systems = [e.get("Id") for e in root.iter() if e.tag.endswith("}supportedOS")]
    check(systems == [WINDOWS_10], f"supported systems are {systems}")


def version_node(data, offset):
    """One node of a version block: (key, value bytes, children, length)."""
    length, value_length, text = struct.unpack_from("<HHH", data, offset)
    end = offset + 6
    while data[end:end + 2] != b"\0\0":
        end += 2
    key = data[offset + 6:end].decode("utf-16-le")
    position = (end + 2 + 3) & ~3
    value_bytes = value_length * 2 if text else value_length
    value = data[position:position + value_bytes]
    position = (position + value_bytes + 3) & ~3
    children = []
    while position < offset + length:
        child = version_node(data, position)
        children.append(child)
        position = (position + child[3] + 3) & ~3
    return key, value, children, length


def check_version(program, company, product, package, version, build, copyright_text):
    data = resource(program, RT_VERSION, 1)
    key, fixed, children, _ = version_node(data, 0)
    check(key == "VS_VERSION_INFO", f"the version block is named {key}")
    signature, _, file_ms, file_ls, product_ms, product_ls, _, _, file_os, file_type = struct.unpack_from(
        "<10I", fixed, 0)
    major, minor, patch = (int(p) for p in version.split("."))
    expected_ms, expected_ls = (major << 16) | minor, (patch << 16) | int(build)
    check(signature == 0xFEEF04BD, "the version block has no fixed part")
    check((file_ms, file_ls) == (expected_ms, expected_ls), "the fixed file version is wrong")
    check((product_ms, product_ls) == (expected_ms, expected_ls), "the fixed product version is wrong")
    check(file_os == 0x4, f"file OS is {file_os:#x}, expected the 32-bit Windows family")
    check(file_type == 0x1, f"file type is {file_type}, expected an application")

    tables = {c[0]: c for c in children}
    strings = {}
    if check("StringFileInfo" in tables, "no string tables"):
        names = [t[0] for t in tables["StringFileInfo"][2]]
        check(names == ["040904e4"], f"string tables are {names}, expected US English with code page 1252")
        for table in tables["StringFileInfo"][2]:
            strings = {k: v.decode("utf-16-le").rstrip("\0") for k, v, _, _ in table[2]}
    full_version = f"{version}+{build}"
    expected = {
        "CompanyName": company, "FileDescription": product, "FileVersion": full_version,
        "InternalName": package, "LegalCopyright": copyright_text, "OriginalFilename": f"{package}.exe",
        "ProductName": product, "ProductVersion": full_version,
    }
    check(strings == expected, f"version strings are {strings}")
    if check("VarFileInfo" in tables, "no translation table"):
        translation = tables["VarFileInfo"][2][0][1]
        check(struct.unpack("<HH", translation) == (0x409, 1252), "translation is not US English, 1252")


def main():
    program = sys.argv[1]
    check_icons(program)
    check_manifest(program)
    check_version(program, *sys.argv[2:8])
    for failure in failures:
        print("FAIL:", failure)
    print("resources checked:", "failed" if failures else "all good")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
