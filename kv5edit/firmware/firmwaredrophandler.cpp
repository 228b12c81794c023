/*
 * Takes a firmware file from a drop or the flash button to the launch of its update. Both ways end
 * in dropFile, which loads the file, asks the user, makes the entry current and calls mLaunch. The
 * questions go through mQuestion, which setQuestion can replace, and refused files are told
 * through mNotices. mDropEntry and mDropIsStandIn belong together and are set only once the user
 * has agreed.
 */
#include "firmware/firmwaredrophandler.h"

#include "common/noticesink.h"
#include "firmware/firmwaredrop.h"
#include "firmware/firmwarepanel.h"
#include "widgets/dialogunits.h"
#include "widgets/fittitle.h"
#include "widgets/recentfiles.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMessageBox>
#include <QStringList>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

namespace {

const char* const kQuestionCaption = "KV5 Editor";

} // namespace

FirmwareDropHandler::FirmwareDropHandler(QWidget& page, SettingsStore& settings,
                                         NoticeSink& notices, FirmwarePanel& firmware,
                                         Launch launch)
    : mPage(page), mStore(settings), mNotices(notices), mFirmware(firmware),
      mLaunch(std::move(launch)), mQuestion(desktopQuestion(&page))
{
}

// Defined here, where FirmwareEntry is a complete type, as the unique_ptr needs it to delete the
// entry.
FirmwareDropHandler::~FirmwareDropHandler() = default;

FirmwareDropHandler::Question FirmwareDropHandler::desktopQuestion(QWidget* parent)
{
    return [parent](const QString& caption, const QString& text, Answer defaultAnswer) {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        box.setDefaultButton(defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        fitTitle(box);
        return box.exec() == QMessageBox::Yes;
    };
}

void FirmwareDropHandler::createFlashButton(const DialogUnits& units)
{
    auto* flash = units.create<QPushButton>(&mPage, kIdFlashFile, QRect(518, 57, 70, 14),
                                            QStringLiteral("Flash a file..."));
    // The lambda uses this handler but the connection ends with the page, so the handler must be
    // there as long as the button can be clicked.
    QObject::connect(flash, &QPushButton::clicked, &mPage, [this] { flashFile(); });
}

bool FirmwareDropHandler::confirmStandIn(bool isStandIn)
{
    if (!isStandIn) {
        return true;
    }
    // The image cannot work on the instrument: Enter must not flash it.
    return mQuestion(
        QString::fromLatin1(kQuestionCaption),
        QStringLiteral("This is a stand-in image made by KV5 Editor, not the "
                       "instrument's firmware: the instrument will not work with "
                       "it.\r\nPut the real image in %1 to flash it.\r\n\r\n"
                       "Send the stand-in anyway?")
            .arg(QDir::toNativeSeparators(QString::fromStdString(mFirmware.firmwareFolder()))),
        Answer::No);
}

bool FirmwareDropHandler::confirmUpdate(const FirmwareEntry& entry)
{
    const bool isStandIn =
        &entry == mDropEntry.get() ? mDropIsStandIn : entry.source == FirmwareSource::StandIn;
    return confirmStandIn(isStandIn);
}

bool FirmwareDropHandler::confirmOtherSenders(const std::string& device,
                                              const std::vector<std::string>& others)
{
    if (others.empty()) {
        return true;
    }
    QStringList names;
    for (const std::string& other : others) {
        names << QString::fromStdString(other);
    }
    return mQuestion(
        QString::fromLatin1(kQuestionCaption),
        QStringLiteral("Other programs also send to %1:\r\n%2\r\n\r\nWhat they send during "
                       "the update would land inside the firmware stream and may spoil it. "
                       "Close them, or take their connections away, before you update.\r\n\r\n"
                       "Update anyway?")
            .arg(QString::fromStdString(device), names.join(QStringLiteral("\r\n"))),
        Answer::No);
}

void FirmwareDropHandler::flashFile()
{
    QString path;
    // A chooser that was set takes the place of the dialog; an empty path from either means that
    // nothing is flashed.
    if (mChooseFirmwareFile) {
        path = mChooseFirmwareFile();
    } else {
        path = chooseRecentFile(mPage.window(), &mStore, RecentFileKind::Firmware,
                                FileDialogMode::Open,
                                {QStringLiteral("Firmware image or stream (*.bin *.syx)"),
                                 QStringLiteral("Any file (*)")});
    }
    if (!path.isEmpty()) {
        dropFile(path);
    }
}

bool FirmwareDropHandler::filterDragEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData()->hasUrls()) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* dropped = static_cast<QDropEvent*>(event);
        if (dropped->mimeData()->hasUrls()) {
            // Accepted before the files are looked at: a drop that dropUrls refuses still counts
            // as taken.
            dropped->acceptProposedAction();
            dropUrls(dropped->mimeData()->urls());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void FirmwareDropHandler::dropUrls(const QList<QUrl>& urls)
{
    if (urls.size() != 1) {
        mNotices.showNotice("Drop one firmware file at a time.");
        return;
    }
    if (!urls.front().isLocalFile()) {
        mNotices.showNotice("Only a file on this computer can be flashed.");
        return;
    }
    dropFile(urls.front().toLocalFile());
}

void FirmwareDropHandler::dropFile(const QString& path)
{
    const std::string localPath = QFile::encodeName(path).toStdString();
    DroppedFirmware dropped = loadDroppedFile(localPath);
    if (!dropped.entry) {
        mNotices.showNotice(dropped.reason);
        return;
    }
    const QString question =
        QStringLiteral("Flash Firmware from:\r\n%1").arg(QDir::toNativeSeparators(path));
    if (!mQuestion(QString::fromLatin1(kQuestionCaption), question, Answer::Yes) ||
        !confirmStandIn(dropped.isStandIn)) {
        return;
    }
    // The handler owns the entry and hands out references, so it keeps it until the next agreed
    // drop.
    mDropEntry = std::move(dropped.entry);
    mDropIsStandIn = dropped.isStandIn;
    mFirmware.makeCurrent(*mDropEntry);
    // A ready stream is already in the entry and has no image to build from. For an image,
    // makeCurrent must come first, since buildCurrentStream takes no entry, and the build must
    // precede the write, which reads the entry's stream.
    if (!dropped.isStream) {
        // Type 0 with no flags: the image goes out as it was dropped.
        mFirmware.buildCurrentStream();
        const FileResult written = writeDroppedStream(*mDropEntry, localPath);
        // A failed copy beside the image is only told; the update still goes on.
        if (!written.ok) {
            mNotices.showNotice("Cannot keep the stream beside the image: " + written.error);
        }
    }
    mLaunch(*mDropEntry);
}
