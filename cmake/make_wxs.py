#!/usr/bin/env python3
"""Writes the WiX source of Kestrava's Windows Installer package from the folder that the install
rules filled for packaging, so that the MSI installs exactly the files the zip and the NSIS
installer hold, and nothing is listed twice by hand.

    cmake/make_wxs.py STAGING VERSION ICON OUTPUT.wxs --upgrade-code GUID --key KEY --checks DLL
                      --support-url URL --file-versions OUTPUT.sql

The upgrade code GUID is Kestrava's own: every version of the package carries it, so that Windows
Installer knows them for one product (and the NSIS installer finds the MSI's Kestrava by it). KEY,
under HKLM, is where the package keeps the folder and the PATH choice from one installation to the
next. DLL holds Kestrava's own checks (packaging/msi_checks.cpp), run before anything is changed.
URL is the support link of the package's entry in Settings > Apps. wixl leaves the File table's
versions empty, so OUTPUT.sql gets the queries that give each program the version and languages
its own version information holds, one a line, for msibuild.

The package installs per machine into Program Files\\Kestrava (INSTALLDIR may be set), adds a
Start-menu shortcut with the icon, registers itself in Settings > Apps with its icon, publisher
and version, and, with ADDTOPATH=1, puts the folder on every user's PATH (the Environment table
is added afterwards by cpack_make_msi.cmake: wixl has no element for it). A newer version
replaces an older one in place, in the folder the first installation was put in and with its
PATH choice: the upgrade code never changes. Where Kestrava's NSIS installer has installed it,
the package refuses, with the reason in the log: one Kestrava per machine, never two entries.
"""
import argparse
import os
import pathlib
import struct
import sys
import uuid
from xml.sax.saxutils import quoteattr

# Components keep their GUIDs from version to version, made from their paths in this namespace.
NAMESPACE = uuid.UUID("3c1f0b7e-2a64-4d1e-8f0a-9b6e5c4d2a10")


def guid(name):
    return "{" + str(uuid.uuid5(NAMESPACE, name)).upper() + "}"


def ident(prefix, relative):
    cleaned = "".join(c if c.isalnum() else "_" for c in relative.as_posix())
    return f"{prefix}_{cleaned}"[:70]


def source(path, output):
    """Returns how wixl finds a file: relative to the folder of the source it reads."""
    return os.path.relpath(path, pathlib.Path(output).resolve().parent)


RT_VERSION = 16


def version_block(data):
    """Returns the version information of a PE file's bytes, None where it has none."""
    if data[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    directories = optional + (112 if struct.unpack_from("<H", data, optional)[0] == 0x20B else 96)
    resources = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    if not resources:
        return None

    def offset(rva):
        for section in range(optional + optional_size, optional + optional_size + 40 * sections, 40):
            size, address, raw_size, raw = struct.unpack_from("<IIII", data, section + 8)
            if address <= rva < address + max(size, raw_size):
                return rva - address + raw
        raise ValueError(f"no section holds {rva:#x}")

    def first(directory, wanted=None):
        named, numbered = struct.unpack_from("<HH", data, directory + 12)
        for entry in range(directory + 16, directory + 16 + 8 * (named + numbered), 8):
            name, target = struct.unpack_from("<II", data, entry)
            if wanted is None or name == wanted:
                return target & 0x7FFFFFFF
        return None

    base = offset(resources)
    names = first(base, RT_VERSION)
    if names is None:
        return None
    languages = first(base + names)
    entry = first(base + languages)
    rva, size = struct.unpack_from("<II", data, base + entry)
    return data[offset(rva):offset(rva) + size]


def file_version(path):
    """Returns a program's version ("1.2.3.4") and the languages its version information lists
    ("1033,2052"), as Windows Installer gives them in the File table; None for any other file."""
    block = version_block(path.read_bytes())
    if block is None:
        return None
    # VS_VERSIONINFO: its key, then VS_FIXEDFILEINFO (the version), then StringFileInfo and
    # VarFileInfo, whose Translation lists each language with its code page.
    fixed = 40
    signature, _, high, low = struct.unpack_from("<IIII", block, fixed)
    if signature != 0xFEEF04BD:
        return None
    version = f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"
    languages = []
    translation = block.find("Translation\0".encode("utf-16-le"))
    if translation >= 0:
        value_length = struct.unpack_from("<H", block, translation - 4)[0]
        start = (translation + len("Translation\0") * 2 + 3) & ~3
        for pair in range(start, start + value_length, 4):
            languages.append(str(struct.unpack_from("<H", block, pair)[0]))
    return version, ",".join(languages)


def directory(folder, staging, indent, output, versions):
    """Returns the components of every file below `folder`, each in its own, and their ids; adds
    the File table's id, version and languages of each program to `versions`."""
    lines, ids = [], []
    pad = " " * indent
    for entry in sorted(folder.iterdir()):
        relative = entry.relative_to(staging)
        if entry.is_dir():
            lines.append(f'{pad}<Directory Id={quoteattr(ident("d", relative))} '
                         f'Name={quoteattr(entry.name)}>')
            inner, inner_ids = directory(entry, staging, indent + 2, output, versions)
            lines += inner
            ids += inner_ids
            lines.append(f"{pad}</Directory>")
            continue
        component = ident("c", relative)
        found = file_version(entry)
        if found:
            versions.append((ident("f", relative), *found))
        lines.append(f'{pad}<Component Id={quoteattr(component)} '
                     f'Guid={quoteattr(guid(relative.as_posix()))} Win64="yes">')
        lines.append(f'{pad}  <File Id={quoteattr(ident("f", relative))} '
                     f'Name={quoteattr(entry.name)} Source={quoteattr(source(entry, output))} '
                     'KeyPath="yes"/>')
        lines.append(f"{pad}</Component>")
        ids.append(component)
    return lines, ids


def main(staging, version, icon, output, upgrade_code, key, checks, support_url, file_versions):
    staging = pathlib.Path(staging).resolve()
    versions = []
    files, ids = directory(staging, staging, 10, output, versions)
    if not any(line.strip().startswith("<File") and "kestrava.exe" in line for line in files):
        sys.exit(f"make_wxs.py: {staging} holds no kestrava.exe")
    refs = "\n".join(f'      <ComponentRef Id="{component}"/>' for component in ids)
    text = f'''<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Kestrava" Language="1033" Version="{version}" Manufacturer="Kestrava"
           UpgradeCode="{upgrade_code}">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Description="Kestrava {version}" Manufacturer="Kestrava"
             Comments="Prints receipt text on dot-matrix receipt printers"/>
    <Media Id="1" Cabinet="kestrava.cab" EmbedCab="yes"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of Kestrava is already installed."/>
    <Icon Id="kestrava.ico" SourceFile={quoteattr(source(pathlib.Path(icon).resolve(), output))}/>
    <Property Id="ARPPRODUCTICON" Value="kestrava.ico"/>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <Property Id="ARPNOREPAIR" Value="1"/>
    <Property Id="ARPURLINFOABOUT" Value={quoteattr(support_url)}/>
    <!-- Kestrava installed by its NSIS installer, which registers it under its own name. -->
    <Property Id="KESTRAVA_SETUP_FOLDER">
      <RegistrySearch Id="KestravaSetupSearch" Root="HKLM"
                      Key="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrava"
                      Name="InstallLocation" Type="raw" Win64="yes"/>
    </Property>
    <Binary Id="KestravaChecks" SourceFile={quoteattr(source(pathlib.Path(checks).resolve(), output))}/>
    <CustomAction Id="KestravaChecks" BinaryKey="KestravaChecks" DllEntry="KestravaCheckInstallation"
                  Return="check"/>
    <CustomAction Id="KestravaInstallLocation" Property="ARPINSTALLLOCATION" Value="[INSTALLDIR]"/>
    <!-- Windows Installer keeps no property from one installation to the next: the folder and the
         PATH choice are written under Kestrava's key and read back, so that an upgrade, given
         neither, installs where the first installation was put and keeps the PATH choice, and a
         removal knows the folder it removes from. Given on the command line, they win. -->
    <Property Id="KESTRAVA_REMEMBERED_INSTALLDIR">
      <RegistrySearch Id="KestravaFolderSearch" Root="HKLM" Key="{key}"
                      Name="InstallDir" Type="raw" Win64="yes"/>
    </Property>
    <Property Id="KESTRAVA_REMEMBERED_ADDTOPATH">
      <RegistrySearch Id="KestravaPathSearch" Root="HKLM" Key="{key}"
                      Name="AddToPath" Type="raw" Win64="yes"/>
    </Property>
    <CustomAction Id="KestravaRememberFolder" Property="INSTALLDIR"
                  Value="[KESTRAVA_REMEMBERED_INSTALLDIR]"/>
    <CustomAction Id="KestravaRememberPath" Property="ADDTOPATH"
                  Value="[KESTRAVA_REMEMBERED_ADDTOPATH]"/>
    <InstallUISequence>
      <Custom Action="KestravaRememberFolder" Sequence="51">KESTRAVA_REMEMBERED_INSTALLDIR AND NOT INSTALLDIR</Custom>
      <Custom Action="KestravaRememberPath" Sequence="52">KESTRAVA_REMEMBERED_ADDTOPATH AND NOT ADDTOPATH</Custom>
    </InstallUISequence>
    <InstallExecuteSequence>
      <Custom Action="KestravaRememberFolder" Sequence="51">KESTRAVA_REMEMBERED_INSTALLDIR AND NOT INSTALLDIR</Custom>
      <Custom Action="KestravaRememberPath" Sequence="52">KESTRAVA_REMEMBERED_ADDTOPATH AND NOT ADDTOPATH</Custom>
      <Custom Action="KestravaInstallLocation" After="CostFinalize"/>
      <Custom Action="KestravaChecks" Sequence="1002">NOT Installed</Custom>
    </InstallExecuteSequence>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="Kestrava">
{chr(10).join(files)}
          <Component Id="KestravaFolder" Guid="{guid("folder")}" Win64="yes">
            <CreateFolder/>
            <RemoveFolder Id="KestravaFolder" On="uninstall"/>
          </Component>
          <Component Id="KestravaRememberedFolder" Guid="{guid("remembered folder")}" Win64="yes">
            <RegistryValue Root="HKLM" Key="{key}" Name="InstallDir" Type="string"
                           Value="[INSTALLDIR]" KeyPath="yes"/>
          </Component>
          <Component Id="KestravaPath" Guid="{guid("PATH")}" Win64="yes">
            <RegistryValue Root="HKLM" Key="{key}" Name="AddToPath" Type="string"
                           Value="1" KeyPath="yes"/>
          </Component>
        </Directory>
      </Directory>
      <Directory Id="ProgramMenuFolder">
        <Directory Id="KestravaMenu" Name="Kestrava">
          <Component Id="KestravaShortcut" Guid="{guid("shortcut")}" Win64="yes">
            <Shortcut Id="KestravaShortcut" Name="Kestrava" Target="[INSTALLDIR]kestrava.exe"
                      WorkingDirectory="INSTALLDIR" Icon="kestrava.ico"/>
            <RemoveFolder Id="KestravaMenu" On="uninstall"/>
            <CreateFolder/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Kestrava" Level="1">
{refs}
      <ComponentRef Id="KestravaFolder"/>
      <ComponentRef Id="KestravaRememberedFolder"/>
      <ComponentRef Id="KestravaShortcut"/>
    </Feature>
    <Feature Id="KestravaPath" Level="1000">
      <ComponentRef Id="KestravaPath"/>
    </Feature>
  </Product>
</Wix>
'''
    pathlib.Path(output).write_text(text, encoding="utf-8")
    pathlib.Path(file_versions).write_text(
        "".join(f"UPDATE `File` SET `Version` = '{number}', `Language` = '{languages}' "
                f"WHERE `File` = '{file}'\n" for file, number, languages in versions),
        encoding="utf-8")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("staging", "version", "icon", "output"):
        parser.add_argument(name)
    parser.add_argument("--upgrade-code", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--checks", required=True)
    parser.add_argument("--support-url", required=True)
    parser.add_argument("--file-versions", required=True)
    arguments = parser.parse_args()
    main(arguments.staging, arguments.version, arguments.icon, arguments.output,
         arguments.upgrade_code, arguments.key, arguments.checks, arguments.support_url,
         arguments.file_versions)
