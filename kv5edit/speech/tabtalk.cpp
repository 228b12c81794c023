#include "speech/tabtalk.h"

#include "midi/midioutput.h"
#include "resources/shippedrules.h"
#include "settings/qtsettingsstore.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"
#include "speech/allophoneplayback.h"
#include "ui/dialogunits.h"
#include "ui/noticesink.h"
#include "ui/ocstatic.h"
#include "ui/ovbasecontrol.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Texts travel between the fields and the translator in the system's 8-bit encoding.
std::string toEightBit(const QString& text)
{
    return text.trimmed().toLocal8Bit().toStdString();
}

QString fromEightBit(const char* text)
{
    return QString::fromLocal8Bit(text);
}

void toUpperAscii(std::string& text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
}

} // namespace

TabTalk::TabTalk(SettingsStore& settings, MidiOutput& output, NoticeSink& notices,
                 const QString& rulesFolder, QWidget* parent)
    : QWidget(parent), mSettings(settings), mOutput(output), mNotices(notices),
      mRulesFolder(rulesFolder)
{
    createControls();
}

TabTalk::~TabTalk() = default;

QString TabTalk::defaultRulesFolder()
{
    // QSettings keeps the store as "<config>/Ornvek GmbH/KV5Edit.conf"; the rules file sits
    // beside it.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QString::fromLatin1(QtSettingsStore::kOrganization));
}

QString TabTalk::rulesFilePath() const
{
    return QDir(mRulesFolder).filePath(QString::fromLatin1(kRulesFileName));
}

void TabTalk::createControls()
{
    setFont(DialogUnits::templateFont());
    const DialogUnits units(font());
    resize(units.toPixels(QSize(kTemplateWidth, kTemplateHeight)));
    const auto right = Qt::AlignRight | Qt::AlignVCenter;

    struct Label
    {
        int id;
        const char* text;
        QRect rect;
    };
    for (const Label& label : {Label{kIdLanguageLabel, "Language:", {0, 0, 40, 16}},
                               Label{kIdTextLabel, "Text: ", {5, 18, 37, 12}},
                               Label{kIdPhonemesLabel, "Phonemes: ", {5, 37, 37, 12}},
                               Label{kIdCodesLabel, "Codes: ", {4, 55, 37, 12}}}) {
        auto* stat =
            units.create<OCStatic>(this, label.id, label.rect, QString::fromLatin1(label.text));
        stat->setAlignment(right);
        stat->setTextColour(kDialogTextColour);
        stat->setBackgroundColour(kDialogBackgroundColour);
    }

    mLanguage = units.create<QComboBox>(this, kIdLanguage, {42, 1, 127, 298});
    mText = units.create<QLineEdit>(this, kIdText, {42, 18, 434, 14});
    mPhonemes = units.create<QLineEdit>(this, kIdPhonemes, {42, 37, 434, 14});
    mCodes = units.create<QLineEdit>(this, kIdCodes, {42, 55, 434, 14});

    auto* reload =
        units.create<QPushButton>(this, kIdReload, {177, 1, 50, 14}, QStringLiteral("reload"));
    auto* translateTextButton = units.create<QPushButton>(this, kIdTranslateText, {478, 18, 78, 14},
                                                          QStringLiteral("Translate Text"));
    auto* translatePhonemesButton = units.create<QPushButton>(
        this, kIdTranslatePhonemes, {478, 37, 78, 14}, QStringLiteral("Translate Phonemes"));
    auto* send =
        units.create<QPushButton>(this, kIdSend, {478, 55, 78, 14}, QStringLiteral("send"));
    // Enter is the page's: the field with the focus decides what it does, never a button.
    for (QPushButton* button : {reload, translateTextButton, translatePhonemesButton, send}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    connect(reload, &QPushButton::clicked, this, &TabTalk::reloadRules);
    connect(translateTextButton, &QPushButton::clicked, this, &TabTalk::translateText);
    connect(translatePhonemesButton, &QPushButton::clicked, this, &TabTalk::translatePhonemes);
    connect(send, &QPushButton::clicked, this, &TabTalk::sendCodes);
    connect(mLanguage, &QComboBox::currentIndexChanged, this, &TabTalk::languageChanged);
}

void TabTalk::initPage()
{
    applyDialogBackground(*this);
    mText->setText(QString::fromStdString(
        mSettings.getString(SettingsKeys::kLastSettings, SettingsKeys::kTtsText, std::string())));

    loadRules();

    // Filling the list must not store a choice on the way; the stored one is applied below.
    {
        const QSignalBlocker blocker(mLanguage);
        mLanguage->clear();
        const int stored =
            mSettings.getInt(SettingsKeys::kLastSettings, SettingsKeys::kTtsRuleset, 0);
        int remembered = -1;
        for (int i = 0; const RuleSet* set = mTranslator.ruleSetAt(i); ++i) {
            mLanguage->addItem(
                QString::fromLocal8Bit(set->name.data(), static_cast<qsizetype>(set->name.size())),
                i);
            if (i == stored)
                remembered = mLanguage->count() - 1;
        }
        if (mLanguage->count() > 0)
            mLanguage->setCurrentIndex(std::max(remembered, 0));
    }
    languageChanged();
}

void TabTalk::loadRules()
{
    // The user's own file replaces the shipped rules; its place is fixed by the program.
    QStringList candidates;
#ifdef Q_OS_WIN
    // Where earlier versions of the editor on Windows have always looked first.
    candidates << QStringLiteral("c:\\TTSRules.txt");
#endif
    candidates << rulesFilePath();
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
        const FileResult read = mTranslator.loadRulesFile(path.toStdString());
        if (read.ok)
            return;
        mNotices.showNotice("Could not read the speech rules " + path.toStdString() + ": " +
                            read.error + "; using the rules that come with the editor.");
        break;
    }
    mTranslator.loadRules(shippedRulesText());
}

void TabTalk::translateText()
{
    const QString typed = mText->text();
    const std::string text = toEightBit(typed);
    mSettings.putString(SettingsKeys::kLastSettings, SettingsKeys::kTtsText, typed.toStdString());
    mPhonemes->setText(fromEightBit(mTranslator.textToPhonemes(text)));
    translatePhonemes();
}

void TabTalk::translatePhonemes()
{
    std::string phonemes = toEightBit(mPhonemes->text());
    toUpperAscii(phonemes);
    mCodes->setText(fromEightBit(mTranslator.phonemesToCodes(phonemes, true)));
    sendCodes();
}

void TabTalk::sendCodes()
{
    // The notes and their gaps go into the output schedule at once, so the window is free
    // while the instrument speaks; a second send is spoken after the first.
    playToOutput(codesToPlayback(toEightBit(mCodes->text())), mOutput);
}

void TabTalk::languageChanged()
{
    const int index = mLanguage->currentIndex();
    if (index < 0)
        return;
    const int position = mLanguage->itemData(index).toInt();
    mTranslator.selectRuleSet(position);
    mSettings.putInt(SettingsKeys::kLastSettings, SettingsKeys::kTtsRuleset, position);
}

void TabTalk::reloadRules()
{
    mTranslator.clearRules();
    initPage();
    translateText();
}

void TabTalk::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape does nothing here: it must not close the editor from the page.
        event->accept();
        return;
    }
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Enter never reaches the window: it acts on the field that has the focus, or not at all.
    event->accept();
    const QWidget* focus = focusWidget();
    if (focus == mText)
        translateText();
    else if (focus == mPhonemes)
        translatePhonemes();
    else if (focus == mCodes)
        sendCodes();
}
