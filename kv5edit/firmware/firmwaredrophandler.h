#pragma once
// Firmware files offered to the setup page from outside its list: a file dropped on the page
// or chosen with "Flash a file...", an image or a ready stream, flashed when the user agrees.
// Also the question before any stand-in image goes to the instrument.
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DialogUnits;
class FirmwarePanel;
class NoticeSink;
class QEvent;
class QUrl;
class QWidget;
class SettingsStore;
struct FirmwareEntry;

// The flash button is the page's child, and the page is the context of its connection: it
// lives and goes with the page, as the page's own controls do.
class FirmwareDropHandler
{
public:
    enum ControlId
    {
        kIdFlashFile = 1221,
    };

    enum class Answer
    {
        Yes,
        No
    };
    // Asks a Yes/No question whose default button (Enter) gives defaultAnswer; true for Yes.
    using Question =
        std::function<bool(const QString& caption, const QString& text, Answer defaultAnswer)>;
    // The desktop's message box with the question icon; Escape answers No.
    [[nodiscard]] static Question desktopQuestion(QWidget* parent);
    // Sends an entry's stream the way the page's update does.
    using Launch = std::function<void(const FirmwareEntry& entry)>;

    FirmwareDropHandler(QWidget& page, SettingsStore& settings, NoticeSink& notices,
                        FirmwarePanel& firmware, Launch launch);
    ~FirmwareDropHandler();
    FirmwareDropHandler(const FirmwareDropHandler&) = delete;
    FirmwareDropHandler& operator=(const FirmwareDropHandler&) = delete;

    void createFlashButton(const DialogUnits& units);
    void setQuestion(Question question) { mQuestion = std::move(question); }
    void setFirmwareFileChooser(std::function<QString()> chooser)
    {
        mChooseFirmwareFile = std::move(chooser);
    }

    // Before the update sends entry: the stand-in question when it is a stand-in (a dropped
    // one included); true when the update may go on.
    bool confirmUpdate(const FirmwareEntry& entry);

    // Before an update: other programs that send to output 1's device would put their
    // messages inside the stream. Asks whether to go on all the same (default No); true
    // when there are none or the user agrees.
    bool confirmOtherSenders(const std::string& device, const std::vector<std::string>& others);

    // A firmware file chosen in a file dialog that opens where the last one was; it is offered
    // for flashing as a dropped file is.
    void flashFile();
    // What was dropped on the page: one local file is offered for flashing (dropFile).
    void dropUrls(const QList<QUrl>& urls);
    void dropFile(const QString& path);

    // The page's drag and drop events, and those of its number fields, whose dragged files are
    // the page's, not text for the field. True when the event was taken.
    bool filterDragEvent(QEvent* event);

private:
    // The stand-in question when the entry is a stand-in; true when the update may go on.
    bool confirmStandIn(bool isStandIn);

    QWidget& mPage;
    SettingsStore& mStore;
    NoticeSink& mNotices;
    FirmwarePanel& mFirmware;
    Launch mLaunch;
    Question mQuestion;
    std::function<QString()> mChooseFirmwareFile;
    std::unique_ptr<FirmwareEntry> mDropEntry;
    bool mDropIsStandIn = false;
};
