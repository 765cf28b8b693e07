#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

namespace kestrava {

// A security descriptor made from its text, freed with the memory the system gave it.
class SecurityDescriptor {
 public:
  explicit SecurityDescriptor(const wchar_t* text) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor_,
                                                              nullptr)) {
      descriptor_ = nullptr;
    }
  }
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
  ~SecurityDescriptor() {
    if (descriptor_) LocalFree(descriptor_);
  }
  PSECURITY_DESCRIPTOR get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// What a file made for this user alone is given: a protected list that lets its owner alone in,
// whatever its folder allows; and a folder, whose list what is made in it inherits.
inline constexpr const wchar_t* kOwnerOnlyFile = L"D:P(A;;FA;;;OW)";
inline constexpr const wchar_t* kOwnerOnlyFolder = L"D:P(A;OICI;FA;;;OW)";

}  // namespace kestrava
