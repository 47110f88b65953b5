/*
 * Seals and opens secrets with libsodium's secretbox, using a per-user key file in the data
 * folder. Sealing reads the key, or makes and writes a new one, then stores the prefix followed by
 * base64 of a random nonce, the MAC and the cipher text. Opening only reads an existing key, then
 * checks the prefix, the size and the MAC. Before each read the key file is checked and, if
 * needed, narrowed to owner-only permissions.
 */
#include "platform/Protect.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <sodium.h>

namespace Protect {

QString KeyFileName()
{
    const QString folder = Paths::DataFolder(false);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/secret.key");
}

bool SecureKeyFile()
{
    const QString name = KeyFileName();
    if (name.isEmpty() || !QFileInfo::exists(name))
        return true;
    // Any group or other bit counts, so a mode of 0640 is narrowed to 0600. The permissions are
    // then read back to confirm the change took effect.
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
            | QFileDevice::ExeOther;
    if ((QFileInfo(name).permissions() & others) == 0)
        return true;
    // Left wider by a crash or by hand: narrowed, or not used at all.
    return QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && (QFileInfo(name).permissions() & others) == 0;
}

static QByteArray readKey()
{
    if (!SecureKeyFile())
        return {};
    QFile file(KeyFileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One byte more than a key is requested, so a file that is too long is rejected as well as one
    // that is too short.
    const QByteArray key = file.read(crypto_secretbox_KEYBYTES + 1);
    return key.size() == crypto_secretbox_KEYBYTES ? key : QByteArray();
}

static QByteArray readOrMakeKey()
{
    QByteArray key = readKey();
    if (!key.isEmpty())
        return key;
    if (Paths::DataFolder(true).isEmpty())
        return {};
    key.resize(crypto_secretbox_KEYBYTES);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char *>(key.data()));
    if (!WriteOwnerOnlyFileAtomically(KeyFileName(), key))
        return {};
    return key;
}

bool IsProtected(const QString &stored)
{
    return stored.startsWith(QLatin1String(ProtectedPrefix));
}

QByteArray ProtectBytes(const QByteArray &message)
{
    if (message.isEmpty() || sodium_init() < 0)
        return {};
    const QByteArray key = readOrMakeKey();
    if (key.isEmpty())
        return {};
    // The layout is nonce, then MAC and cipher text. A 10-byte message gives 24 + 16 + 10 = 50
    // bytes, which is 68 base64 characters after the prefix.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), 0);
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(message.constData()),
                          message.size(), nonce,
                          reinterpret_cast<const unsigned char *>(key.constData()));
    return QByteArray(ProtectedPrefix) + box.toBase64();
}

std::optional<QByteArray> UnprotectBytes(const QByteArray &stored)
{
    if (!stored.startsWith(ProtectedPrefix))
        return std::nullopt;
    // From here on a failure returns an empty array rather than none. Callers can then tell a
    // protected value that cannot be opened from a plain one.
    if (sodium_init() < 0)
        return QByteArray();
    // sizeof counts the prefix's terminating null, hence the minus one.
    const QByteArray box =
            QByteArray::fromBase64(stored.mid(qsizetype(sizeof(ProtectedPrefix) - 1)));
    const QByteArray key = readKey();
    // A box shorter than nonce plus MAC cannot hold even an empty message. No key is made here, so
    // without an existing key nothing can be opened.
    if (key.isEmpty()
        || box.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return QByteArray();
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    const qsizetype cipherSize = box.size() - crypto_secretbox_NONCEBYTES;
    QByteArray plain(cipherSize - crypto_secretbox_MACBYTES, 0);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, cipherSize, nonce,
                                   reinterpret_cast<const unsigned char *>(key.constData()))
        != 0)
        return QByteArray();
    return plain;
}

QString ProtectText(const QString &plain)
{
    return QString::fromLatin1(ProtectBytes(plain.toUtf8()));
}

std::optional<QString> UnprotectText(const QString &stored)
{
    if (!IsProtected(stored))
        return std::nullopt;
    const std::optional<QByteArray> plain = UnprotectBytes(stored.toLatin1());
    return plain ? QString::fromUtf8(*plain) : QString();
}

} // namespace Protect
