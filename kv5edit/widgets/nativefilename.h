#pragma once
// File names as the system keeps them (bytes) and as the window holds them (QString). Qt leaves
// out, or changes for good, a name that is not valid UTF-8; here each byte that does not decode
// is kept as the code point U+DC80..U+DCFF of its value (a lone surrogate no valid name holds),
// so that the name comes back to the very same bytes and the file can still be opened, renamed
// or deleted. Valid names are plain UTF-8 both ways, as QFile::encodeName and decodeName give.
#include <QString>
#include <QStringList>

#include <string>

[[nodiscard]] QString decodeFileName(const std::string& bytes);
[[nodiscard]] std::string encodeFileName(const QString& name);
// The name to show: each kept byte as the replacement character U+FFFD.
[[nodiscard]] QString shownFileName(const QString& name);

// The file operations of a list of the user's files, by these names. On Windows, where names
// are UTF-16 and Qt lists them all, they are Qt's own.
// The names of the readable regular files of folder (links to them too), hidden ones left out.
[[nodiscard]] QStringList listFileNames(const QString& folder);
// Whether anything stands at the path, a link that points nowhere included.
[[nodiscard]] bool fileExistsAt(const QString& path);
[[nodiscard]] bool renameFileAt(const QString& from, const QString& to);
[[nodiscard]] bool removeFileAt(const QString& path);
