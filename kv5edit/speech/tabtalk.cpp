#include "speech/tabtalk.h"

#include "midi/midioutput.h"
#include "resources/shippedrules.h"
#include "settings/qtsettingsstore.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"
#include "speech/allophoneplayback.h"
#include "speech/speechrules.h"
#include "speech/speechrulesfiles.h"
#include "widgets/dialogunits.h"
#include "widgets/nativefilename.h"
#include "common/noticesink.h"
#include "widgets/ocstatic.h"
#include "widgets/ovbasecontrol.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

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

// The language list: the translator's rule sets, each item's value its list position. Names
// are made when the list shows them, so that a rules file of hundreds of thousands of sets
// fills the list at once instead of holding up the window.
class TabTalk::RuleSetList : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    // Shows the sets of translator, or none; the translator must stay as it is until the next
    // call.
    void show(const PhonemeTranslator* translator)
    {
        beginResetModel();
        mTranslator = translator;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid() || mTranslator == nullptr)
            return 0;
        return static_cast<int>(std::min<size_t>(mTranslator->ruleSetCount(), INT_MAX));
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const RuleSet* set = mTranslator == nullptr || index.row() < 0
                                 ? nullptr
                                 : mTranslator->ruleSetAt(index.row());
        if (set == nullptr)
            return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QString::fromLocal8Bit(set->name.data(), static_cast<qsizetype>(set->name.size()));
        if (role == Qt::UserRole)
            return index.row();
        return {};
    }

private:
    const PhonemeTranslator* mTranslator = nullptr;
};

TabTalk::TabTalk(SettingsStore& settings, MidiOutput& output, NoticeSink& notices,
                 const QString& rulesFolder, QWidget* parent)
    : QWidget(parent), mSettings(settings), mOutput(output), mNotices(notices),
      mRulesFolder(rulesFolder), mTranslator(std::make_unique<PhonemeTranslator>())
{
    createControls();
    mLoadPoll = new QTimer(this);
    mLoadPoll->setInterval(kLoadPollMilliseconds);
    connect(mLoadPoll, &QTimer::timeout, this, &TabTalk::checkLoadedRules);
}

TabTalk::~TabTalk()
{
    // A load still running is waited for; its result goes with the page.
    if (mLoader.joinable())
        mLoader.join();
}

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
        applyDialogColours(*stat);
    }

    mLanguage = units.create<QComboBox>(this, kIdLanguage, {42, 1, 127, 298});
    mSetList = new RuleSetList(mLanguage);
    mLanguage->setModel(mSetList);
    // The list's size is the template's; nothing needs every name measured.
    mLanguage->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    if (auto* view = qobject_cast<QListView*>(mLanguage->view()))
        view->setUniformItemSizes(true);
    mText = units.create<QLineEdit>(this, kIdText, {42, 18, 434, 14});
    mPhonemes = units.create<QLineEdit>(this, kIdPhonemes, {42, 37, 434, 14});
    mCodes = units.create<QLineEdit>(this, kIdCodes, {42, 55, 434, 14});

    // Under the codes, where nothing else is: whether the instrument's firmware speaks.
    mSpeechHint = new QLabel(this);
    mSpeechHint->setObjectName(QStringLiteral("speechHint"));
    mSpeechHint->setGeometry(units.toPixels(QRect(42, 73, 514, 12)));
    mSpeechHint->hide();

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

    // What each field and button does, on the label too.
    const QString language = QStringLiteral("The set of letter-to-sound rules that turns the text "
                                            "into phonemes.");
    const QString text = QStringLiteral("English text to speak. Enter translates and sends it.");
    const QString phonemes = QStringLiteral(
        "The allophones of the speech chip, by name, as the rules give them; type your own. Enter "
        "turns them into codes and sends them.");
    const QString codes = QStringLiteral(
        "The allophone codes in hexadecimal, each played to the instrument as a note. Enter "
        "sends them.");
    const std::pair<QWidget*, QString> tips[] = {
        {findChild<QWidget*>(DialogUnits::controlName(kIdLanguageLabel)), language},
        {mLanguage, language},
        {findChild<QWidget*>(DialogUnits::controlName(kIdTextLabel)), text},
        {mText, text},
        {findChild<QWidget*>(DialogUnits::controlName(kIdPhonemesLabel)), phonemes},
        {mPhonemes, phonemes},
        {findChild<QWidget*>(DialogUnits::controlName(kIdCodesLabel)), codes},
        {mCodes, codes},
        {reload, QStringLiteral("Read the rules file again, then translate and send the text.")},
        {translateTextButton, QStringLiteral("Turn the text into phonemes and codes, and send them.")},
        {translatePhonemesButton, QStringLiteral("Turn the phonemes into codes, and send them.")},
        {send, QStringLiteral("Play the codes to the instrument.")},
    };
    for (const auto& [widget, tip] : tips) {
        if (widget != nullptr)
            widget->setToolTip(tip);
    }
}

void TabTalk::initPage()
{
    applyDialogBackground(*this);
    mText->setText(QString::fromStdString(
        mSettings.getString(SettingsKeys::kLastSettings, SettingsKeys::kTtsText, std::string())));
    startLoadingRules();
}

std::vector<std::string> TabTalk::rulesFileCandidates() const
{
    // The user's own file replaces the shipped rules; its place is fixed by the program, and
    // each system has its list (speechrulesfiles.cpp). The names are the file reader's: UTF-8
    // on Windows.
    return speechRulesCandidates(encodeFileName(QDir::toNativeSeparators(rulesFilePath())));
}

void TabTalk::startLoadingRules()
{
    if (mLoading) {
        mLoadAgain = true;
        return;
    }
    mLoading = true;
    {
        // No rules until the new ones are there; no choice is stored on the way.
        const QSignalBlocker blocker(mLanguage);
        mSetList->show(nullptr);
        mTranslator->clearRules();
    }
    std::vector<std::string> candidates = rulesFileCandidates();
    // The reader touches nothing but its own result, which it hands over by a flag that the
    // window's thread looks at: no lock, no event posted from the reader's thread.
    auto pending = std::make_shared<PendingRules>();
    mPending = pending;
    mLoader = std::jthread([pending, candidates = std::move(candidates)] {
        pending->result = loadSpeechRules(candidates, shippedRulesText());
        pending->ready.store(true, std::memory_order_release);
    });
    mLoadPoll->start();
}

void TabTalk::checkLoadedRules()
{
    if (!mPending || !mPending->ready.load(std::memory_order_acquire))
        return;
    mLoadPoll->stop();
    mLoader.join();
    const std::shared_ptr<PendingRules> pending = std::move(mPending);
    applyLoadedRules(pending->result);
}

void TabTalk::applyLoadedRules(LoadedSpeechRules& loaded)
{
    mLoading = false;
    if (mLoadAgain) {
        // The files may have changed since this load read them.
        mLoadAgain = false;
        startLoadingRules();
        return;
    }
    mTranslator = std::move(loaded.translator);
    for (const std::string& problem : mTranslator->ruleProblems())
        std::fprintf(stderr, "%s\n", problem.c_str());
    for (const std::string& notice : loaded.notices)
        mNotices.showNotice(notice);
    fillLanguageList();
    if (mTranslateWhenLoaded) {
        mTranslateWhenLoaded = false;
        translateText();
    }
    emit rulesLoaded();
}

void TabTalk::fillLanguageList()
{
    // Filling the list must not store a choice on the way; the stored one is applied below.
    {
        const QSignalBlocker blocker(mLanguage);
        mSetList->show(mTranslator.get());
        const int stored =
            mSettings.getInt(SettingsKeys::kLastSettings, SettingsKeys::kTtsRuleset, 0);
        const int count = mSetList->rowCount();
        // The item of the stored position, else the first.
        if (count > 0)
            mLanguage->setCurrentIndex(stored >= 0 && stored < count ? stored : 0);
    }
    languageChanged();
}

void TabTalk::translateText()
{
    if (mLoading) {
        mTranslateWhenLoaded = true;
        return;
    }
    const QString typed = mText->text();
    const std::string text = toEightBit(typed);
    mSettings.putString(SettingsKeys::kLastSettings, SettingsKeys::kTtsText, typed.toStdString());
    mPhonemes->setText(fromEightBit(mTranslator->textToPhonemes(text)));
    reportCutTranslation(text.size());
    translatePhonemes();
}

void TabTalk::reportCutTranslation(size_t textLength)
{
    const size_t done = mTranslator->lastTranslatedLength();
    switch (mTranslator->lastTranslationEnd()) {
    case TranslationEnd::Complete:
        return;
    case TranslationEnd::OutputFull:
        mNotices.showNotice("The phonemes are full at 4095 characters: the text after its first " +
                            std::to_string(done) + " of " + std::to_string(textLength) +
                            " characters is not spoken.");
        return;
    case TranslationEnd::WorkLimit:
        mNotices.showNotice("The speech rules take too long for this text: it was translated "
                            "only up to character " +
                            std::to_string(done) + " of " + std::to_string(textLength) + ".");
        return;
    }
}

void TabTalk::translatePhonemes()
{
    std::string phonemes = toEightBit(mPhonemes->text());
    toUpperAscii(phonemes);
    mCodes->setText(fromEightBit(mTranslator->phonemesToCodes(phonemes, true)));
    sendCodes();
}

std::string TabTalk::showSpeechHint()
{
    const std::string why = mWhyNoSpeech ? mWhyNoSpeech() : std::string();
    mSpeechHint->setText(QString::fromStdString(why));
    mSpeechHint->setVisible(!why.empty());
    return why;
}

QString TabTalk::speechHint() const
{
    return mSpeechHint->isHidden() ? QString() : mSpeechHint->text();
}

void TabTalk::showEvent(QShowEvent* event)
{
    (void)showSpeechHint();
    QWidget::showEvent(event);
}

void TabTalk::sendCodes()
{
    // The codes still go out (a firmware may be flashed that the list does not show), but
    // the user learns why the instrument plays notes instead of speaking.
    const std::string why = showSpeechHint();
    if (!why.empty())
        mNotices.showNotice(why);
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
    mTranslator->selectRuleSet(position);
    mSettings.putInt(SettingsKeys::kLastSettings, SettingsKeys::kTtsRuleset, position);
}

void TabTalk::reloadRules()
{
    // The text is spoken again with the new rules once they are read.
    mTranslateWhenLoaded = true;
    initPage();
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
