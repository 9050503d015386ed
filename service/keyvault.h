#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Keeps account keys so that the service can hand one back to the machine it belongs to,
// without the database alone giving any away: each key is sealed with AES-256-GCM under a
// secret that lives in a file of its own beside the database, readable by the service only.
class KeyVault final
{
public:
    // Reads the secret from path, or makes a new one there; false when neither works.
    bool open(const QString &path, QString *error);

    // Nonce, cipher text and tag, as base64; empty on failure.
    QString seal(const QString &key) const;
    // The key, or nothing when the text was not sealed with this vault's secret.
    std::optional<QString> unseal(const QString &sealed) const;

private:
    QByteArray m_secret;
};
