// Kestrava's own checks in its Windows Installer package, which Windows Installer runs once it
// knows the folder and before anything is changed (cmake/make_wxs.py). A refusal ends the
// installation with Windows Installer's failure status, 1603, and says why in the log (and in a
// box, where the installation has a window): a launch condition's words would reach a box alone.
#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <string>

namespace {

// Closes a Windows Installer handle when it goes.
class InstallerHandle {
 public:
  explicit InstallerHandle(MSIHANDLE handle) : handle_(handle) {}
  InstallerHandle(const InstallerHandle&) = delete;
  InstallerHandle& operator=(const InstallerHandle&) = delete;
  ~InstallerHandle() {
    if (handle_ != 0) MsiCloseHandle(handle_);
  }
  MSIHANDLE get() const { return handle_; }

 private:
  MSIHANDLE handle_;
};

// Returns a property's value, empty where it has none.
std::wstring Property(MSIHANDLE install, const wchar_t* name) {
  wchar_t none[1] = L"";
  DWORD size = 0;
  if (MsiGetPropertyW(install, name, none, &size) != ERROR_MORE_DATA) return {};
  std::wstring value(size + 1, L'\0');
  size += 1;
  if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return {};
  value.resize(size);
  return value;
}

// Tells Windows Installer why the installation stops, as an error: it logs it, and shows it where
// there is a window. The text goes in as a field, so that brackets in a folder's name stay text.
UINT Refuse(MSIHANDLE install, const std::wstring& why) {
  const InstallerHandle record(MsiCreateRecord(1));
  MsiRecordSetStringW(record.get(), 0, L"[1]");
  MsiRecordSetStringW(record.get(), 1, why.c_str());
  MsiProcessMessage(install,
                    static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR),
                    record.get());
  return ERROR_INSTALL_FAILURE;
}

// Returns the first path on the way to `folder`, itself included, that names a file, where no
// folder can be made; empty when there is none before the first part that does not exist yet.
std::wstring FileOnTheWay(std::wstring folder) {
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  for (std::size_t end = folder.find(L'\\');; end = folder.find(L'\\', end + 1)) {
    const std::wstring part = folder.substr(0, end);
    const DWORD attributes = GetFileAttributesW(part.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {};
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return part;
    if (end == std::wstring::npos) return {};
  }
}

}  // namespace

// Refuses a machine where Kestrava's NSIS installer has installed Kestrava (the package found its
// folder in KESTRAVA_SETUP_FOLDER), so that one Kestrava is installed, with one entry in Settings
// > Apps; and a folder that cannot be made because a file is on its way, which Wine's Windows
// Installer would try to make for ever.
extern "C" __declspec(dllexport) UINT __stdcall KestravaCheckInstallation(MSIHANDLE install) {
  const std::wstring setup = Property(install, L"KESTRAVA_SETUP_FOLDER");
  if (!setup.empty()) {
    return Refuse(install, L"Kestrava is installed by its setup program in " + setup +
                               L"; remove it first (the QuietUninstallString of its entry in "
                               L"Settings > Apps), then install this package.");
  }
  const std::wstring folder = Property(install, L"INSTALLDIR");
  const std::wstring file = FileOnTheWay(folder);
  if (!file.empty()) {
    return Refuse(install, L"The folder " + folder + L" cannot be made: " + file + L" is a file.");
  }
  return ERROR_SUCCESS;
}
