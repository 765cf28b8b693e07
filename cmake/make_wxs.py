#!/usr/bin/env python3
"""Writes the WiX source of Kestrava's Windows Installer package from the folder that the install
rules filled for packaging, so that the MSI installs exactly the files the zip and the NSIS
installer hold, and nothing is listed twice by hand.

    cmake/make_wxs.py STAGING VERSION ICON OUTPUT.wxs --upgrade-code GUID --key KEY --checks DLL

The upgrade code GUID is Kestrava's own: every version of the package carries it, so that Windows
Installer knows them for one product (and the NSIS installer finds the MSI's Kestrava by it). KEY,
under HKLM, is where the package keeps the folder and the PATH choice from one installation to the
next. DLL holds Kestrava's own checks (packaging/msi_checks.cpp), run before anything is changed.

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


def directory(folder, staging, indent, output):
    """Returns the components of every file below `folder`, each in its own, and their ids."""
    lines, ids = [], []
    pad = " " * indent
    for entry in sorted(folder.iterdir()):
        relative = entry.relative_to(staging)
        if entry.is_dir():
            lines.append(f'{pad}<Directory Id={quoteattr(ident("d", relative))} '
                         f'Name={quoteattr(entry.name)}>')
            inner, inner_ids = directory(entry, staging, indent + 2, output)
            lines += inner
            ids += inner_ids
            lines.append(f"{pad}</Directory>")
            continue
        component = ident("c", relative)
        lines.append(f'{pad}<Component Id={quoteattr(component)} '
                     f'Guid={quoteattr(guid(relative.as_posix()))} Win64="yes">')
        lines.append(f'{pad}  <File Id={quoteattr(ident("f", relative))} '
                     f'Name={quoteattr(entry.name)} Source={quoteattr(source(entry, output))} '
                     'KeyPath="yes"/>')
        lines.append(f"{pad}</Component>")
        ids.append(component)
    return lines, ids


def main(staging, version, icon, output, upgrade_code, key, checks):
    staging = pathlib.Path(staging).resolve()
    files, ids = directory(staging, staging, 10, output)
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


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("staging", "version", "icon", "output"):
        parser.add_argument(name)
    parser.add_argument("--upgrade-code", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--checks", required=True)
    arguments = parser.parse_args()
    main(arguments.staging, arguments.version, arguments.icon, arguments.output,
         arguments.upgrade_code, arguments.key, arguments.checks)
