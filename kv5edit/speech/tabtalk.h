#pragma once
// The speech page: typed English becomes allophone names, the names become codes, and the
// codes are played to the instrument's speech firmware as notes. Each stage has its own
// field, so the user can correct phonemes or codes and start from there.
#include "speech/phonemetranslator.h"

#include <QString>
#include <QWidget>

class MidiOutput;
class NoticeSink;
class OCStatic;
class QComboBox;
class QLineEdit;
class QPushButton;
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
    void initPage();
    void translateText();
    void translatePhonemes();
    void sendCodes();
    void languageChanged();
    void reloadRules();

    [[nodiscard]] const PhonemeTranslator& translator() const { return mTranslator; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void createControls();
    void loadRules();

    SettingsStore& mSettings;
    MidiOutput& mOutput;
    NoticeSink& mNotices;
    QString mRulesFolder;
    PhonemeTranslator mTranslator;

    QComboBox* mLanguage = nullptr;
    QLineEdit* mText = nullptr;
    QLineEdit* mPhonemes = nullptr;
    QLineEdit* mCodes = nullptr;
};
