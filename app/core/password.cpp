/*
 * Encrypts and decrypts the stored document password with libsodium's secretbox, under a random
 * per-user key kept in its own file. Protect and Unprotect both get the key through LoadKey, which
 * initialises libsodium once and reads the key file. Only Protect lets LoadKey create a missing
 * key. A new key is written under a temporary name and hard-linked into place.
 */
#include "password.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "fsutil.h"
#include "userdirs.h"

namespace vc {
namespace {

constexpr char kPrefix[] = "VC1:";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;

bool SodiumReady() {
    // A function-local static runs sodium_init once, even across threads, and keeps its result.
    static const bool ready = ::sodium_init() >= 0;
    return ready;
}

bool ReadKeyFile(const std::string& path, unsigned char* key) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    // Only a regular file of exactly the key length counts. O_NOFOLLOW has already refused a
    // symbolic link at the final name.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == crypto_secretbox_KEYBYTES &&
              ::read(fd, key, crypto_secretbox_KEYBYTES) == static_cast<ssize_t>(crypto_secretbox_KEYBYTES);
    ::close(fd);
    return ok;
}

// Writes a fresh key under a temporary name and links it into place, so that a key file is
// either complete or absent and an existing key is never replaced.
bool CreateKeyFile(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        std::string folder = path.substr(0, slash + 1);
        vc::fs::CreateFolderChain(folder);
        ::chmod(path.substr(0, slash).c_str(), 0700);
    }
    unsigned char key[crypto_secretbox_KEYBYTES];
    ::randombytes_buf(key, sizeof key);
    // O_EXCL makes the open fail rather than reuse an existing file, and the process id keeps two
    // processes' temporary names apart.
    std::string temp = path + ".new" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The fsync puts the key on disk before it gets its final name.
    bool ok = ::write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ::sodium_memzero(key, sizeof key);
    // EEXIST means a key is already in place, for example one made by another process meanwhile.
    // That still counts as success, and LoadKey then reads the key that is there.
    if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
    ::unlink(temp.c_str());
    return ok;
}

}  // namespace

PasswordProtector::PasswordProtector(std::string keyPath)
    : keyPath_(keyPath.empty() ? DefaultKeyPath() : std::move(keyPath)) {}

std::string PasswordProtector::DefaultKeyPath() { return vc::fs::DataHome() + "/Vellumcast/key"; }

bool PasswordProtector::LoadKey(unsigned char* key, bool create) const {
    if (!SodiumReady()) return false;
    if (ReadKeyFile(keyPath_, key)) return true;
    // Unprotect passes create as false: a fresh key could not open a value sealed under a lost
    // one.
    if (!create || !CreateKeyFile(keyPath_)) return false;
    return ReadKeyFile(keyPath_, key);
}

std::string PasswordProtector::Protect(const std::string& password) const {
    if (password.empty()) return {};
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!LoadKey(key, true)) return {};
    // Layout: nonce, then MAC, then ciphertext as long as the password. An 8-byte password gives
    // 24 + 16 + 8 = 48 bytes.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
    unsigned char* nonce = box.data();
    ::randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    ::crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                            reinterpret_cast<const unsigned char*>(password.data()), password.size(), nonce, key);
    ::sodium_memzero(key, sizeof key);
    // The encoded length counts a terminating NUL, which the resize below drops: 48 bytes become
    // 64 characters.
    std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    ::sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return kPrefix + text;
}

std::string PasswordProtector::Unprotect(const std::string& stored) const {
    // A value shorter than the prefix, the empty one included, does not match and is returned as
    // it stands.
    if (stored.compare(0, kPrefixLength, kPrefix) != 0) return stored;
    if (!SodiumReady()) return {};
    std::string encoded = stored.substr(kPrefixLength);
    if (encoded.empty()) return {};
    // Decoded data is never longer than its base64 text, so this size is enough.
    std::vector<unsigned char> box(encoded.size());
    size_t length = 0;
    if (::sodium_base642bin(box.data(), box.size(), encoded.data(), encoded.size(), nullptr, &length, nullptr,
                            sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return {};
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!LoadKey(key, false)) return {};
    size_t plainLength = length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
    std::string plain(plainLength, '\0');
    // open_easy checks the MAC first. A wrong key or an altered value gives a nonzero rc and an
    // empty result.
    int rc = ::crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                          box.data() + crypto_secretbox_NONCEBYTES,
                                          length - crypto_secretbox_NONCEBYTES, box.data(), key);
    ::sodium_memzero(key, sizeof key);
    return rc == 0 ? plain : std::string();
}

}  // namespace vc
