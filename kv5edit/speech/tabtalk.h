#pragma once
// The speech page: typed English becomes allophone names, the names become codes, and the
// codes are played to the instrument's speech firmware as notes. Each stage has its own
// field, so the user can correct phonemes or codes and start from there.
#include "speech/phonemetranslator.h"
#include "speech/speechrules.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class MidiOutput;
class NoticeSink;
class OCStatic;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class SettingsStore;

class TabTalk : public QWidget
{
    Q_OBJECT
public:
    // Control ids of the page's template; each control's objectName is "ctl<id>".
    enum ControlId
    {
        kIdLanguageLabel = 1078,
        kIdLanguage = 1117,
        kIdReload = 1124,
        kIdTextLabel = 1085,
        kIdText = 1118,
        kIdTranslateText = 1119,
        kIdPhonemesLabel = 1086,
        kIdPhonemes = 1121,
        kIdTranslatePhonemes = 1120,
        kIdCodesLabel = 1087,
        kIdCodes = 1123,
        kIdSend = 1122,
    };
    // The page's template size in dialog units.
    static constexpr int kTemplateWidth = 642;
    static constexpr int kTemplateHeight = 195;
    static constexpr const char* kRulesFileName = "TTSRules.txt";

    // rulesFolder is where the user's own TTSRules.txt may be; without one the page speaks
    // with the rules built into the editor.
    TabTalk(SettingsStore& settings, MidiOutput& output, NoticeSink& notices,
            const QString& rulesFolder, QWidget* parent = nullptr);
    ~TabTalk() override;

    // The folder of the editor's settings file ($XDG_CONFIG_HOME/Ornvek GmbH on Linux).
    [[nodiscard]] static QString defaultRulesFolder();
    [[nodiscard]] QString rulesFilePath() const;

    // Shows the last translated text and reads the rules; run once after the page is made.
    // The rules are read and parsed off the window's thread (a rules file may be megabytes
    // long); rulesLoaded tells when the language list shows them. A text translated before
    // then is translated as soon as they are there.
    void initPage();
    void translateText();
    void translatePhonemes();
    void sendCodes();
    void languageChanged();
    void reloadRules();

    // Why the firmware chosen for the instrument cannot speak (empty when it can, or when
    // none is known): said beside the codes and in a notice when codes are sent.
    void setSpeechCheck(std::function<std::string()> whyNoSpeech)
    {
        mWhyNoSpeech = std::move(whyNoSpeech);
    }
    // The hint shown on the page; empty when the firmware speaks.
    [[nodiscard]] QString speechHint() const;

    [[nodiscard]] const PhonemeTranslator& translator() const { return *mTranslator; }
    [[nodiscard]] bool isLoadingRules() const { return mLoading; }
    // The files tried for rules, in order, before the built-in rules.
    [[nodiscard]] std::vector<std::string> rulesFileCandidates() const;

signals:
    // The rules are in place, the language list shows them, and a text translated while they
    // were read has been translated with them.
    void rulesLoaded();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class RuleSetList;
    // A load's result, handed from the reader's thread to the window's.
    struct PendingRules
    {
        LoadedSpeechRules result;
        std::atomic<bool> ready{false};
    };
    // How often the window's thread looks whether the rules are read, while they are.
    static constexpr int kLoadPollMilliseconds = 10;

    void createControls();
    void startLoadingRules();
    void checkLoadedRules();
    void applyLoadedRules(LoadedSpeechRules& loaded);
    void fillLanguageList();
    // A notice when the translation stopped before the end of the text.
    void reportCutTranslation(size_t textLength);
    // Shows on the page whether the chosen firmware speaks; returns the reason it does not.
    std::string showSpeechHint();

    SettingsStore& mSettings;
    MidiOutput& mOutput;
    NoticeSink& mNotices;
    QString mRulesFolder;
    std::unique_ptr<PhonemeTranslator> mTranslator;
    bool mLoading = false;
    bool mLoadAgain = false;          // reload was asked for while a load ran
    bool mTranslateWhenLoaded = false;

    QComboBox* mLanguage = nullptr;
    RuleSetList* mSetList = nullptr; // the language list's items
    QLineEdit* mText = nullptr;
    QLineEdit* mPhonemes = nullptr;
    QLineEdit* mCodes = nullptr;
    QLabel* mSpeechHint = nullptr;
    std::function<std::string()> mWhyNoSpeech;

    QTimer* mLoadPoll = nullptr;
    std::shared_ptr<PendingRules> mPending;
    // Reads and parses the rules; joined before the page goes, so it never outlives it.
    std::jthread mLoader;
};
