#pragma once

#include <QString>

#include <optional>

enum class FileAccess { Shared, OwnerOnly };

// The whole text of a GBK file, its lines joined by CR LF without a break after the last one;
// nothing when the file is missing or unreadable.
std::optional<QString> ReadTextFile(const QString &path);

// Writes text and CR LF in GBK, creating or replacing the file at once (temporary file, then
// rename). An OwnerOnly file is readable by its owner alone from the start. Returns false when
// it could not be written.
bool WriteTextFile(const QString &path, const QString &text, FileAccess access = FileAccess::Shared);
