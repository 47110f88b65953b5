#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Protection of a stored secret (the proxy password) with a per-user key kept in a file
// that only the user can read. The protected text starts with ProtectedPrefix, which
// tells it from a plain password stored by an earlier release.
namespace Protect {
inline constexpr char ProtectedPrefix[] = "tavrel-secret:1:";

bool IsProtected(const QString &stored);
// Empty in, empty out. Returns an empty text when no key can be made.
QString ProtectText(const QString &plain);
// None when `stored` is not in the protected form; an empty text when it is but cannot be
// opened (missing or different key, damaged text).
std::optional<QString> UnprotectText(const QString &stored);
// The same for bytes (a cookie jar): the protected form is ASCII text.
QByteArray ProtectBytes(const QByteArray &plain);
std::optional<QByteArray> UnprotectBytes(const QByteArray &stored);
// The key file (in the data folder).
QString KeyFileName();
// Narrows a key file that others may read or write to the owner alone. False when that fails:
// the key is then not used.
bool SecureKeyFile();
} // namespace Protect
