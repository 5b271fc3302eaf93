// The document password in the settings file, protected for the current user account:
// "VC1:" + base64(nonce | secretbox(password)) under a per-user random key kept outside the
// settings file (mode 0600). A stored value without the prefix is the password itself.
#pragma once

#include <string>

namespace vc {

class PasswordProtector {
public:
    // keyPath: the key file; empty for the user's default ($XDG_DATA_HOME/Vellumcast/key).
    explicit PasswordProtector(std::string keyPath = {});

    static std::string DefaultKeyPath();
    const std::string& KeyPath() const { return keyPath_; }

    // The protected form of a password ("" for ""); "" when no key can be read or made, so
    // that a password is never stored in the clear.
    std::string Protect(const std::string& password) const;
    // The password of a stored value: a protected one decrypted ("" when it cannot be), any
    // other value as it stands.
    std::string Unprotect(const std::string& stored) const;

private:
    bool LoadKey(unsigned char* key, bool create) const;
    std::string keyPath_;
};

}  // namespace vc
