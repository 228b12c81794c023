/*
 * Converts file names between the file system's bytes and QString so that names that are not valid
 * UTF-8 can still be opened. decodeFileName() stores each undecodable byte as a lone low
 * surrogate, and encodeFileName() turns it back into that byte. Outside Windows the file
 * operations use this pair; on Windows they rely on Qt. The result of shownFileName() is for
 * display, as its replacement characters no longer hold the bytes.
 */
#include "widgets/nativefilename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr char16_t kKeptByteBase = 0xDC00;

bool isKeptByte(char16_t c)
{
    // Bytes below 0x80 always decode as ASCII, so kept ones start at 0x80: byte 0xE9 becomes
    // 0xDCE9.
    return c >= 0xDC80 && c <= 0xDCFF;
}

// The length of the valid UTF-8 sequence at i (0 when there is none) and its code point.
size_t validSequence(const std::string& bytes, size_t i, char32_t& codePoint)
{
    const auto at = [&bytes](size_t n) { return static_cast<uint8_t>(bytes[n]); };
    const uint8_t lead = at(i);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t length = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        // The smallest code point that needs this length; C0 AF would give 0x2F and is refused as
        // overlong.
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name must not be read past it.
    if (i + length > bytes.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((at(i + k) & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        codePoint = (codePoint << 6) | (at(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode are no valid UTF-8.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString decodeFileName(const std::string& bytes)
{
    QString name;
    name.reserve(static_cast<qsizetype>(bytes.size()));
    for (size_t i = 0; i < bytes.size();) {
        char32_t codePoint = 0;
        const size_t length = validSequence(bytes, i, codePoint);
        if (length == 0) {
            name.append(
                QChar(static_cast<char16_t>(kKeptByteBase + static_cast<uint8_t>(bytes[i]))));
            // Just one byte is given up, so decoding resumes at the next: C3 41 becomes 0xDCC3 and
            // "A".
            ++i;
            continue;
        }
        const char32_t one[] = {codePoint};
        name.append(QString::fromUcs4(one, 1));
        i += length;
    }
    return name;
}

std::string encodeFileName(const QString& name)
{
    std::string bytes;
    qsizetype runStart = 0;
    // Text between kept bytes is converted as one run, which keeps surrogate pairs together.
    const auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            bytes += QStringView(name).mid(runStart, end - runStart).toUtf8().toStdString();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        // A kept byte is a low surrogate without a high one before it.
        const bool paired = i > 0 && name.at(i - 1).isHighSurrogate();
        if (isKeptByte(c) && !paired) {
            // The text before the byte has to go out first to keep the order: "a", 0xDCE9, "b"
            // gives "a", E9, "b".
            flushRun(i);
            bytes += static_cast<char>(c - kKeptByteBase);
            runStart = i + 1;
        }
    }
    flushRun(name.size());
    return bytes;
}

QString shownFileName(const QString& name)
{
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const bool paired = i > 0 && name.at(i - 1).isHighSurrogate();
        if (isKeptByte(shown.at(i).unicode()) && !paired)
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

#ifdef Q_OS_WIN

QStringList listFileNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Readable);
}

bool fileExistsAt(const QString& path)
{
    // exists() follows links, so a link whose target is gone needs the second test.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

bool renameFileAt(const QString& from, const QString& to)
{
    return QFile::rename(from, to);
}

bool removeFileAt(const QString& path)
{
    return QFile::remove(path);
}

#else

QStringList listFileNames(const QString& folder)
{
    QStringList names;
    std::error_code error;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(encodeFileName(folder), error)) {
        const std::string name = entry.path().filename().string();
        // Both tests follow links, so a link to a readable regular file is listed.
        if (name.starts_with('.') || !entry.is_regular_file(error) ||
            ::access(entry.path().c_str(), R_OK) != 0)
            continue;
        names << decodeFileName(name);
    }
    return names;
}

bool fileExistsAt(const QString& path)
{
    struct stat info
    {
    };
    // lstat() looks at the link itself, so a dangling link counts as existing.
    return ::lstat(encodeFileName(path).c_str(), &info) == 0;
}

bool renameFileAt(const QString& from, const QString& to)
{
    // POSIX rename replaces an existing target file, while QFile::rename() refuses; check
    // fileExistsAt() first where the target must survive.
    return std::rename(encodeFileName(from).c_str(), encodeFileName(to).c_str()) == 0;
}

bool removeFileAt(const QString& path)
{
    // On POSIX this also removes an empty directory.
    return std::remove(encodeFileName(path).c_str()) == 0;
}

#endif
