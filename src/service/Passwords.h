#pragma once
// The passwords of an --auth file. Read: the crypt(3) forms htpasswd -B and mkpasswd write
// (bcrypt "$2y$", yescrypt "$y$", SHA-512 "$6$", ...), older crypt forms (MD5 "$1$") with a
// warning, and two forms kept from before with a warning: the password itself, and "{SHA256}"
// with its unsalted SHA-256 in hex. Refused: what looks like a hash that crypt(3) does not
// read (htpasswd's default "$apr1$", "{SHA}"), so that it is never taken for a password.
#include <QByteArray>

enum class PasswordForm {
    Crypt,      // salted and slow: what to use
    WeakCrypt,  // salted, but fast to guess
    Sha256,     // unsalted SHA-256
    Plain,      // the password itself
    Unreadable, // a hash this program cannot check
};

PasswordForm passwordForm(const QByteArray& stored);
// Whether the password is the one stored; false for an unreadable form.
bool passwordMatches(const QByteArray& stored, const QByteArray& password);
