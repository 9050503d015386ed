#pragma once

#include <QString>

// INI files with the semantics of the classic profile-string calls: section and key names
// matched without regard to case, blanks around names and values ignored, a value in matching
// quotes read without them, the first matching key wins, values cut to 255 bytes, lines
// starting with ';' ignored. Files are GBK text; written files use CR LF.
namespace IniFile {
inline constexpr int MaxValueBytes = 255;

// The value, or an empty text when the file, section or key is missing.
QString read(const QString &section, const QString &key, const QString &path);

// Replaces the key in place or appends it to its section, creating the section or the file
// when missing. The file is replaced atomically. Returns false when it could not be written.
bool write(const QString &section, const QString &key, const QString &value, const QString &path);
} // namespace IniFile
