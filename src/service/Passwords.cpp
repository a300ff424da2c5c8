#include "service/Passwords.h"

#include <QCryptographicHash>
#include <cctype>
#include <crypt.h>
#include <memory>

namespace {
// Compared byte by byte to the end, so the time taken does not tell how much was right.
bool same(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= (unsigned char)(a[i] ^ b[i]);
    return diff == 0;
}

// crypt(3) of the password with the stored hash's method and salt; null when it fails.
QByteArray cryptOf(const QByteArray& password, const QByteArray& stored) {
    if (password.contains('\0')) return {};           // crypt(3) would stop at it
    const auto data = std::make_unique<crypt_data>(); // 32 KB: not on the stack
    const char* hashed =
        crypt_rn(password.constData(), stored.constData(), data.get(), int(sizeof *data));
    return hashed ? QByteArray(hashed) : QByteArray();
}

bool isSha256(const QByteArray& stored) {
    if (!stored.startsWith("{SHA256}") || stored.size() != 8 + 64) return false;
    for (const char c : stored.mid(8))
        if (!std::isxdigit((unsigned char)c)) return false;
    return true;
}
} // namespace

PasswordForm passwordForm(const QByteArray& stored) {
    if (stored.startsWith('$')) {
        // crypt_checksalt reads any string as a setting; only "$" forms are taken as hashes.
        // A method and salt without the hash is no password either.
        const int check = crypt_checksalt(stored.constData());
        const bool known = check == CRYPT_SALT_OK || check == CRYPT_SALT_METHOD_LEGACY ||
                           check == CRYPT_SALT_TOO_CHEAP;
        if (!known || cryptOf({}, stored).size() != stored.size()) return PasswordForm::Unreadable;
        return check == CRYPT_SALT_OK ? PasswordForm::Crypt : PasswordForm::WeakCrypt;
    }
    if (isSha256(stored)) return PasswordForm::Sha256;
    if (stored.startsWith("{SHA}") || stored.startsWith("{SHA256}"))
        return PasswordForm::Unreadable;
    return PasswordForm::Plain;
}

bool passwordMatches(const QByteArray& stored, const QByteArray& password) {
    // No passwordForm here: it hashes once to know the form.
    if (stored.startsWith('$')) {
        const QByteArray hashed = cryptOf(password, stored);
        return !hashed.isEmpty() && same(hashed, stored);
    }
    if (isSha256(stored))
        return same(QCryptographicHash::hash(password, QCryptographicHash::Sha256).toHex(),
                    stored.mid(8).toLower());
    if (stored.startsWith("{SHA}") || stored.startsWith("{SHA256}")) return false;
    return same(stored, password);
}
