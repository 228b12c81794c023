#include "settings/qtsettingsstore.h"

#include "widgets/nativefilename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

QString keyPath(const std::string& section, const std::string& key)
{
    return QString::fromStdString(section) + QLatin1Char('/') + QString::fromStdString(key);
}

// Changes are written together a moment after the first of them.
constexpr int kWriteDelayMilliseconds = 200;

QString userSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + QString::fromLatin1(QtSettingsStore::kOrganization) +
           QLatin1Char('/') + QString::fromLatin1(QtSettingsStore::kApplication) +
           QStringLiteral(".conf");
}

// The path as the editor's file functions take it (its bytes here, UTF-8 on Windows).
std::string localPath(const QString& path)
{
    return encodeFileName(path);
}

// Short, for the notice line; the path and the reason let the user mend it.
std::string notReadText(const QString& path, const std::string& reason)
{
    return "Settings not read, defaults used and not saved: " + localPath(path) + ": " + reason;
}

} // namespace

QtSettingsStore::QtSettingsStore()
{
#ifdef Q_OS_WIN
    mSettings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QString::fromLatin1(kOrganization),
                                            QString::fromLatin1(kApplication));
#else
    mPath = userSettingsPath();
    openFile();
#endif
    mWriteTimer.setSingleShot(true);
    mWriteTimer.setInterval(kWriteDelayMilliseconds);
    QObject::connect(&mWriteTimer, &QTimer::timeout, [this] { writeSoon(); });
}

QtSettingsStore::QtSettingsStore(const QString& iniPath) : mPath(iniPath)
{
    openFile();
    mWriteTimer.setSingleShot(true);
    mWriteTimer.setInterval(kWriteDelayMilliseconds);
    QObject::connect(&mWriteTimer, &QTimer::timeout, [this] { writeSoon(); });
}

QtSettingsStore::~QtSettingsStore()
{
    (void)sync();
}

void QtSettingsStore::openFile()
{
    // QSettings would open the file itself, and wait for ever on a named pipe: it works on a
    // private copy instead, read here as the editor reads any file.
    mScratch = std::make_unique<QTemporaryDir>();
    if (!mScratch->isValid()) {
        const QString folder = QFileInfo(mPath).absolutePath();
        mScratch =
            std::make_unique<QTemporaryDir>(folder + QStringLiteral("/.kv5-settings-XXXXXX"));
    }
    // Without a private folder the values live in memory only: a path below a device that
    // nobody can make a file under, rather than a file anywhere else.
    const QString copy = mScratch->isValid() ? mScratch->filePath(QStringLiteral("settings.conf"))
                                             : QStringLiteral("/dev/null/kv5-settings.conf");
    std::vector<uint8_t> bytes;
    const FileResult read = readFileBytes(localPath(mPath), kMaxFileBytes + 1, bytes);
    std::string reason;
    if (!mScratch->isValid())
        reason = "no private temporary folder can be made to work in";
    else if (read.ok && bytes.size() > kMaxFileBytes)
        reason = "it is larger than any settings file of the editor";
    // A file where the folder belongs holds no settings either: the first write says why.
    else if (!read.ok && read.problem != FileProblem::Missing &&
             read.error != std::strerror(ENOTDIR))
        reason = read.error;
    if (!reason.empty()) {
        // The file is left as it is: nothing of this run is written over it.
        mWritable = false;
        mReadProblem = notReadText(mPath, reason);
        bytes.clear();
    }
    if (!bytes.empty()) {
        QFile file(copy);
        const bool copied =
            file.open(QIODevice::WriteOnly) &&
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) &&
            file.flush();
        // Settings that could not be taken in are not written over at the end either.
        if (!copied) {
            file.close();
            QFile::remove(copy);
            mWritable = false;
            mReadProblem = notReadText(mPath, "no room for a working copy");
        }
    }
    mSettings = std::make_unique<QSettings>(copy, QSettings::IniFormat);
}

int32_t QtSettingsStore::getInt(const std::string& section, const std::string& key,
                                int32_t defaultValue) const
{
    QVariant v = mSettings->value(keyPath(section, key));
    if (!v.isValid())
        return defaultValue;
    // Stored as a 32-bit value: read back with the same bits, whatever the text form holds.
    bool ok = false;
    qlonglong n = v.toLongLong(&ok);
    if (!ok)
        return defaultValue;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(n)));
}

void QtSettingsStore::putInt(const std::string& section, const std::string& key, int32_t value)
{
    mSettings->setValue(keyPath(section, key), static_cast<int>(value));
    changed();
}

std::string QtSettingsStore::getString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) const
{
    QVariant v = mSettings->value(keyPath(section, key));
    if (!v.isValid())
        return defaultValue;
    return v.toString().toStdString();
}

void QtSettingsStore::putString(const std::string& section, const std::string& key,
                                const std::string& value)
{
    mSettings->setValue(keyPath(section, key), QString::fromStdString(value));
    changed();
}

void QtSettingsStore::changed()
{
    mPending = true;
    if (!mWriteTimer.isActive())
        mWriteTimer.start();
}

void QtSettingsStore::writeSoon()
{
    const FileResult written = sync();
    if (written.ok) {
        mLastWriteError.clear();
        return;
    }
    if (written.error == mLastWriteError)
        return;
    mLastWriteError = written.error;
    if (mWriteFailed)
        mWriteFailed(written.error);
}

FileResult QtSettingsStore::sync()
{
    mWriteTimer.stop();
    if (!mPending || !mWritable)
        return FileResult{true, {}};
    mSettings->sync();
    const std::string where =
        mPath.isEmpty() ? std::string("the settings store") : localPath(mPath);
    auto failed = [&where](const std::string& why) {
        return FileResult{false, "Settings not saved: " + where + ": " + why, FileProblem::Other};
    };
    if (mSettings->status() != QSettings::NoError)
        return failed("the values cannot be put together");
    if (mPath.isEmpty()) {
        mPending = false;
        return FileResult{true, {}};
    }
    std::vector<uint8_t> bytes;
    const FileResult read = readFileBytes(localPath(mSettings->fileName()), kMaxFileBytes, bytes);
    if (!read.ok)
        return failed(read.error);
    // The folder is made on the first write; a file standing where it belongs is no folder.
    const std::filesystem::path folder = std::filesystem::path(localPath(mPath)).parent_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error)
            return failed(error.message());
    }
    const FileResult written = writeFileAtomically(localPath(mPath), bytes);
    if (!written.ok)
        return failed(written.error);
    mPending = false;
    return written;
}
