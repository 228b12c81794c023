// The speech page driven like a user: typing, buttons, Enter, the language list and the
// rules file in the config folder.
#include "midi/midioutput.h"
#include "settings/memorysettingsstore.h"
#include "settings/settingskeys.h"
#include "speech/allophoneplayback.h"
#include "speech/tabtalk.h"
#include "common/noticesink.h"
#include "widgets/ocstatic.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using Steps = std::vector<PlaybackStep>;
// QTest::addColumn<Steps> and QFETCH carry the list through QVariant, which needs the type
// registered. The macro has to stand at global scope, so the alias is declared out here and not in
// the unnamed namespace below.
Q_DECLARE_METATYPE(Steps)

namespace {

using namespace SettingsKeys;

// An output whose schedule is the list of what was sent and every gap between.
class ScheduleRecorder : public MidiOutput
{
public:
    // Reports success for whatever it is given, so the sender never takes a failure path in these
    // tests.
    bool sendToOutputs(int status, int data1, int data2) override
    {
        steps.push_back(PlaybackStep::message(status, data1, data2));
        return true;
    }
    // Records the gap and returns at once. No time passes, so a whole phrase is in the list as
    // soon as its sender has handed it over.
    void pause(int milliseconds) override { steps.push_back(PlaybackStep::pause(milliseconds)); }
    Steps steps;
};

class NoticeRecorder : public NoticeSink
{
public:
    // Keeps the notices in order. Tests check the count as well as the words, so the same notice
    // shown twice would fail them.
    void showNotice(const std::string& text) override { notices.push_back(text); }
    std::vector<std::string> notices;
};

// Two languages; the one named last in the file comes first in the list.
constexpr const char* kTestRules = "[Alpha]\n"
                                   "\"\",\"HI\",\"\",\"HH1 AY\"\n"
                                   "\" \",\"A\",\"\",\"EY\"\n"
                                   "\"\",\" \",\"\",\" \"\n"
                                   "[Beta]\n"
                                   "\"\",\"HI\",\"\",\"HH2 IY\"\n";

// The steps for the phonemes HH1 EH: 1B is HH1 and 07 is EH. Several tests reach these two codes
// by different ways, from typed phonemes and from a reloaded rules file, and compare with this one
// list.
const Steps kHelloSteps = codesToPlayback("1B 07");

} // namespace

// Qt Test runs the private slots as tests on a single object, and a slot ending in _data supplies
// the rows for the slot of the same name. Because the object is shared, whatever a test leaves in
// the members has to be reset in init().
class SpeechPageTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void everyControlHasItsIdAndText_data();
    void everyControlHasItsIdAndText();
    void withoutAUserFileTheBuiltInRulesSpeak();
    void translateTextFillsEveryStageStoresTheTextAndPlays();
    void translatePhonemesTakesTypedNamesInAnyCase();
    void sendPlaysTheCodesWithGapsAndTheClosingSequence();
    void enterActsOnTheFocusedField_data();
    void enterActsOnTheFocusedField();
    void languageChoiceIsStoredAndRestored_data();
    void languageChoiceIsStoredAndRestored();
    void reloadReadsTheChangedRulesFileAndSpeaks();
    void unreadableRulesFileFallsBackWithANotice();
    void rulesFileWithoutSetsGivesTheBuiltInRulesAndANotice_data();
    void rulesFileWithoutSetsGivesTheBuiltInRulesAndANotice();
    void staysResponsiveWhileALargeRulesFileLoads();
    void aTextCutAtThePhonemeLimitIsToldOf();

private:
    void writeRules(const QByteArray& text);
    std::unique_ptr<TabTalk> makePage();
    // Looks a control up by its object name, so id 1118 is searched as "ctl1118" at any depth
    // below the page. The type takes part in the search: a control of another class is not found
    // and the assertion stops the run in builds that have assertions. Ask for QWidget when the
    // class is not known beforehand.
    template <typename T> T* control(TabTalk& page, int id)
    {
        T* found = page.findChild<T*>(QStringLiteral("ctl%1").arg(id));
        Q_ASSERT(found != nullptr);
        return found;
    }

    // Held by pointer so that each test gets a new folder. Destroying the QTemporaryDir deletes
    // the folder with the rules file in it.
    std::unique_ptr<QTemporaryDir> mConfig;
    // Outlives the pages a test makes. Two makePage() calls in one test therefore act like two
    // program starts with the same stored settings.
    MemorySettingsStore mSettings;
    ScheduleRecorder mOutput;
    NoticeRecorder mNotices;
};

// Runs before each test and each data row. Settings, recorded steps and notices start empty, so a
// test that stores nothing sees the page's defaults.
void SpeechPageTest::init()
{
    mConfig = std::make_unique<QTemporaryDir>();
    QVERIFY(mConfig->isValid());
    mSettings = MemorySettingsStore();
    mOutput.steps.clear();
    mNotices.notices.clear();
}

void SpeechPageTest::cleanup()
{
    mConfig.reset();
}

// Puts the rules where the page looks for them: TTSRules.txt in the folder passed to TabTalk.
// Truncating lets a second call in the same test replace longer rules without leaving a tail. The
// file is closed on return, so its content is on disk before a page reads it.
void SpeechPageTest::writeRules(const QByteArray& text)
{
    QFile file(QDir(mConfig->path()).filePath(QStringLiteral("TTSRules.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
}

// A page whose rules have been read, as the user sees it a moment after the start.
std::unique_ptr<TabTalk> SpeechPageTest::makePage()
{
    // The rules file and any stored setting must be in place before this point, because the page
    // takes them up while it starts.
    auto page = std::make_unique<TabTalk>(mSettings, mOutput, mNotices, mConfig->path());
    page->initPage();
    page->show();
    // Reading goes on after initPage() returns, and qWaitFor keeps the event loop running so that
    // it can finish. A timeout gives a warning and not a QVERIFY failure: that macro leaves with a
    // plain return, which a function returning a pointer cannot have.
    if (!QTest::qWaitFor([&] { return !page->isLoadingRules(); }, 60000))
        qWarning("the speech rules were not read within a minute");
    return page;
}

// The label texts include their trailing spaces, as in "Text: ". The last four rows are the list
// and the fields, for which the text column is not compared.
void SpeechPageTest::everyControlHasItsIdAndText_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("language label") << 1078 << "Language:";
    QTest::newRow("reload") << 1124 << "reload";
    QTest::newRow("text label") << 1085 << "Text: ";
    QTest::newRow("translate text") << 1119 << "Translate Text";
    QTest::newRow("phonemes label") << 1086 << "Phonemes: ";
    QTest::newRow("translate phonemes") << 1120 << "Translate Phonemes";
    QTest::newRow("codes label") << 1087 << "Codes: ";
    QTest::newRow("send") << 1122 << "send";
    QTest::newRow("language list") << 1117 << "";
    QTest::newRow("text field") << 1118 << "";
    QTest::newRow("phonemes field") << 1121 << "";
    QTest::newRow("codes field") << 1123 << "";
}

void SpeechPageTest::everyControlHasItsIdAndText()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    auto page = makePage();
    // Fetched as a plain QWidget because the rows mix labels, buttons, fields and a list; the
    // casts below pick the checks that fit.
    QWidget* widget = control<QWidget>(*page, id);
    if (auto* label = qobject_cast<OCStatic*>(widget)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->textColour(), kDialogTextColour);
        QCOMPARE(label->backgroundColour(), kDialogBackgroundColour);
        QVERIFY(label->alignment() & Qt::AlignRight);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QCOMPARE(button->text(), text);
        // With autoDefault on, a push button in a dialog can be pressed by Enter while the focus
        // is elsewhere. Enter on this page acts by the focused field instead, see
        // enterActsOnTheFocusedField.
        QVERIFY(!button->autoDefault());
    } else {
        QVERIFY(qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget));
    }
    QCOMPARE(page->palette().color(QPalette::Window), QColor(210, 196, 148));
}

// A missing rules file is a normal start: one language, English, and no notice. Compare the two
// tests further down in which a file exists but is of no use.
void SpeechPageTest::withoutAUserFileTheBuiltInRulesSpeak()
{
    auto page = makePage();
    QVERIFY(mNotices.notices.empty());
    auto* list = control<QComboBox>(*page, TabTalk::kIdLanguage);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentText(), QStringLiteral("English"));

    QTest::keyClicks(control<QLineEdit>(*page, TabTalk::kIdText), QStringLiteral("hello"));
    QTest::mouseClick(control<QPushButton>(*page, TabTalk::kIdTranslateText), Qt::LeftButton);
    QVERIFY(!control<QLineEdit>(*page, TabTalk::kIdPhonemes)->text().isEmpty());
    QVERIFY(!control<QLineEdit>(*page, TabTalk::kIdCodes)->text().isEmpty());
    // Even an empty code list produces the closing steps, so a non-empty schedule would prove
    // nothing. It has to be longer than the one for no codes.
    QVERIFY(mOutput.steps.size() > codesToPlayback("").size());
}

// Follows one text through all stages with the Alpha rules. HI gives HH1 AY, and the A after a
// space gives EY. PA2 stands for the pauses from the rule for a space, and none is expected for
// the two leading spaces. The six names then map one to one to codes: HH1 1B, AY 06, PA2 01, PA2
// 01, EY 14, PA2 01.
void SpeechPageTest::translateTextFillsEveryStageStoresTheTextAndPlays()
{
    writeRules(kTestRules);
    // Index 1, since the list runs from the last set in the file to the first: Beta is 0 and Alpha
    // is 1.
    mSettings.putInt(kLastSettings, kTtsRuleset, 1); // Alpha
    auto page = makePage();
    auto* text = control<QLineEdit>(*page, TabTalk::kIdText);
    QVERIFY(text->text().isEmpty());

    QTest::keyClicks(text, QStringLiteral("  hi a  "));
    QTest::mouseClick(control<QPushButton>(*page, TabTalk::kIdTranslateText), Qt::LeftButton);

    QCOMPARE(control<QLineEdit>(*page, TabTalk::kIdPhonemes)->text(),
             QStringLiteral("HH1 AY PA2 PA2 EY PA2 "));
    QCOMPARE(control<QLineEdit>(*page, TabTalk::kIdCodes)->text(),
             QStringLiteral("1B 06 01 01 14 01"));
    // The text is stored as typed, outer spaces included, although the translation drops the
    // leading ones. The default "-" would show up if the key had not been written.
    QCOMPARE(mSettings.getString(kLastSettings, kTtsText, "-"), std::string("  hi a  "));
    QCOMPARE(mOutput.steps, codesToPlayback("1B 06 01 01 14 01"));

    // The stored text comes back on the next start; the later stages start empty.
    auto again = makePage();
    QCOMPARE(control<QLineEdit>(*again, TabTalk::kIdText)->text(), QStringLiteral("  hi a  "));
    QVERIFY(control<QLineEdit>(*again, TabTalk::kIdPhonemes)->text().isEmpty());
}

// The typed " hh1eh " has small letters, outer spaces and nothing between the two names, and must
// still be split into HH1 and EH, giving 1B 07.
void SpeechPageTest::translatePhonemesTakesTypedNamesInAnyCase()
{
    auto page = makePage();
    QTest::keyClicks(control<QLineEdit>(*page, TabTalk::kIdPhonemes), QStringLiteral(" hh1eh "));
    QTest::mouseClick(control<QPushButton>(*page, TabTalk::kIdTranslatePhonemes), Qt::LeftButton);
    QCOMPARE(control<QLineEdit>(*page, TabTalk::kIdCodes)->text(), QStringLiteral("1B 07"));
    QCOMPARE(mOutput.steps, kHelloSteps);
    // Translating phonemes does not store the text; that belongs to translating the text field.
    QVERIFY(!mSettings.contains(kLastSettings, kTtsText));
}

// Pins the exact order of messages and gaps. 0x90 and 0x80 are the MIDI note on and note off
// statuses on the first channel.
void SpeechPageTest::sendPlaysTheCodesWithGapsAndTheClosingSequence()
{
    auto page = makePage();
    auto* send = control<QPushButton>(*page, TabTalk::kIdSend);
    QTest::mouseClick(send, Qt::LeftButton);
    // With no codes there is just the closing part: note 2 on with velocity 1 and off again, then
    // two gaps of 100 ms. The releases of spoken codes would stand between those gaps, and here
    // there are none.
    const Steps onlyPhraseEnd{PlaybackStep::message(0x90, 2, 1), PlaybackStep::message(0x80, 2, 0),
                              PlaybackStep::pause(100), PlaybackStep::pause(100)};
    QCOMPARE(mOutput.steps, onlyPhraseEnd);

    mOutput.steps.clear();
    QTest::keyClicks(control<QLineEdit>(*page, TabTalk::kIdCodes), QStringLiteral("1B 07"));
    QTest::mouseClick(send, Qt::LeftButton);
    // Each code is a note on at velocity 127, a gap of 10 ms and a note off. After the closing
    // note and its first gap, the codes used are released once more, 07 before 1B, and the second
    // gap follows.
    const Steps hello{PlaybackStep::message(0x90, 0x1B, 127),
                      PlaybackStep::pause(10),
                      PlaybackStep::message(0x80, 0x1B, 0),
                      PlaybackStep::message(0x90, 0x07, 127),
                      PlaybackStep::pause(10),
                      PlaybackStep::message(0x80, 0x07, 0),
                      PlaybackStep::message(0x90, 2, 1),
                      PlaybackStep::message(0x80, 2, 0),
                      PlaybackStep::pause(100),
                      PlaybackStep::message(0x80, 0x07, 0),
                      PlaybackStep::message(0x80, 0x1B, 0),
                      PlaybackStep::pause(100)};
    QCOMPARE(mOutput.steps, hello);

    // A second send while the first is still in the schedule is spoken after it.
    QTest::mouseClick(send, Qt::LeftButton);
    // The recorder is not cleared after the first send, so the expected list is the 12 steps of
    // the phrase two times over, 24 in all, with nothing mixed or dropped.
    Steps twice = hello;
    twice.insert(twice.end(), hello.begin(), hello.end());
    QCOMPARE(mOutput.steps, twice);
}

// The phonemes and codes columns hold what the fields show after Enter. All rows start from "hi",
// "HH1EH" and "05", so a value that differs from these shows which stage ran.
void SpeechPageTest::enterActsOnTheFocusedField_data()
{
    QTest::addColumn<int>("focusId");
    QTest::addColumn<QString>("phonemes");
    QTest::addColumn<QString>("codes");
    QTest::addColumn<Steps>("steps");
    // No steps at all, not even the closing ones. Sending an empty code field would already record
    // four.
    const Steps none;
    QTest::newRow("text field translates the text") << int(TabTalk::kIdText) << "HH1 AY PA2 "
                                                    << "1B 06 01" << codesToPlayback("1B 06 01");
    QTest::newRow("phonemes field translates the phonemes") << int(TabTalk::kIdPhonemes) << "HH1EH"
                                                            << "1B 07" << kHelloSteps;
    QTest::newRow("codes field sends") << int(TabTalk::kIdCodes) << "HH1EH"
                                       << "05" << codesToPlayback("05");
    QTest::newRow("language list does nothing") << int(TabTalk::kIdLanguage) << "HH1EH"
                                                << "05" << none;
    QTest::newRow("button does nothing") << int(TabTalk::kIdSend) << "HH1EH"
                                         << "05" << none;
}

void SpeechPageTest::enterActsOnTheFocusedField()
{
    QFETCH(int, focusId);
    QFETCH(QString, phonemes);
    QFETCH(QString, codes);
    QFETCH(Steps, steps);
    writeRules(kTestRules);
    mSettings.putInt(kLastSettings, kTtsRuleset, 1);
    auto page = makePage();
    page->activateWindow();
    // The three fields disagree on purpose of the check: "hi" does not give HH1EH under Alpha, and
    // HH1EH gives 1B 07 and not 05. A stage that ran when it should not would overwrite its
    // successor visibly.
    control<QLineEdit>(*page, TabTalk::kIdText)->setText(QStringLiteral("hi"));
    control<QLineEdit>(*page, TabTalk::kIdPhonemes)->setText(QStringLiteral("HH1EH"));
    control<QLineEdit>(*page, TabTalk::kIdCodes)->setText(QStringLiteral("05"));
    QWidget* focus = control<QWidget>(*page, focusId);
    focus->setFocus();
    // Focus inside a window counts for the application once the window is active, so focusWidget()
    // is compared after this wait.
    QVERIFY(QTest::qWaitForWindowActive(page.get()));
    QCOMPARE(QApplication::focusWidget(), focus);

    QTest::keyClick(focus, Qt::Key_Return);
    QCOMPARE(control<QLineEdit>(*page, TabTalk::kIdPhonemes)->text(), phonemes);
    QCOMPARE(control<QLineEdit>(*page, TabTalk::kIdCodes)->text(), codes);
    QCOMPARE(mOutput.steps, steps);
}

// The file has two sets, so 0 and 1 are the valid indexes. Both 2 and -3 fall back to the first
// entry, and the corrected 0 replaces the stored value.
void SpeechPageTest::languageChoiceIsStoredAndRestored_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("storedAfter");
    QTest::newRow("first") << 0 << "Beta" << 0;
    QTest::newRow("second") << 1 << "Alpha" << 1;
    QTest::newRow("past the last set") << 2 << "Beta" << 0;
    QTest::newRow("negative") << -3 << "Beta" << 0;
}

void SpeechPageTest::languageChoiceIsStoredAndRestored()
{
    QFETCH(int, stored);
    QFETCH(QString, shown);
    QFETCH(int, storedAfter);
    writeRules(kTestRules);
    mSettings.putInt(kLastSettings, kTtsRuleset, stored);
    auto page = makePage();
    auto* list = control<QComboBox>(*page, TabTalk::kIdLanguage);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->currentText(), shown);
    // The default -99 is none of the values in the rows, so a missing key cannot pass for a stored
    // one.
    QCOMPARE(mSettings.getInt(kLastSettings, kTtsRuleset, -99), storedAfter);
    QCOMPARE(QString::fromLatin1(page->translator().currentRuleSet()->name), shown);
    // Loading the rules and selecting a language must not speak by themselves.
    QVERIFY(mOutput.steps.empty());

    // Choosing the other language takes effect at once and is kept for the next start.
    const int other = 1 - list->currentIndex();
    // The other index is 1 minus the current one, which works because the count was checked to be
    // 2. Setting the index from code emits currentIndexChanged but not activated, so the page has
    // to react to the former.
    list->setCurrentIndex(other);
    QCOMPARE(mSettings.getInt(kLastSettings, kTtsRuleset, -99), other);
    auto again = makePage();
    QCOMPARE(control<QComboBox>(*again, TabTalk::kIdLanguage)->currentIndex(), other);
}

void SpeechPageTest::reloadReadsTheChangedRulesFileAndSpeaks()
{
    writeRules(kTestRules);
    auto page = makePage();
    QCOMPARE(control<QComboBox>(*page, TabTalk::kIdLanguage)->currentText(),
             QStringLiteral("Beta"));
    auto* text = control<QLineEdit>(*page, TabTalk::kIdText);
    text->setText(QStringLiteral("hi"));
    QTest::mouseClick(control<QPushButton>(*page, TabTalk::kIdTranslateText), Qt::LeftButton);
    QCOMPARE(control<QLineEdit>(*page, TabTalk::kIdPhonemes)->text(), QStringLiteral("HH2 IY "));

    // Gamma replaces both earlier sets. It gives HH1 EH for the same word, so the phonemes tell
    // which rules were used.
    writeRules("[Gamma]\n\"\",\"HI\",\"\",\"HH1 EH\"\n");
    // This text is never translated and so never stored, which is what lets the reload bring back
    // "hi" over it.
    text->setText(QStringLiteral("typed but not translated"));
    // Drops the steps of the first translation; what remains to compare is what the reload itself
    // plays.
    mOutput.steps.clear();
    QTest::mouseClick(control<QPushButton>(*page, TabTalk::kIdReload), Qt::LeftButton);
    // The click only starts the reading. The event loop has to run until it ends before the list
    // and fields can be checked.
    QTRY_VERIFY(!page->isLoadingRules());

    auto* list = control<QComboBox>(*page, TabTalk::kIdLanguage);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentText(), QStringLiteral("Gamma"));
    // Reload brings back the last translated text and speaks it with the new rules.
    QCOMPARE(text->text(), QStringLiteral("hi"));
    QCOMPARE(control<QLineEdit>(*page, TabTalk::kIdPhonemes)->text(), QStringLiteral("HH1 EH "));
    QCOMPARE(mOutput.steps, kHelloSteps);
    QVERIFY(mNotices.notices.empty());
}

void SpeechPageTest::unreadableRulesFileFallsBackWithANotice()
{
    // A folder where the file should be: it exists but cannot be read as rules.
    QVERIFY(QDir(mConfig->path()).mkdir(QStringLiteral("TTSRules.txt")));
    auto page = makePage();
    QCOMPARE(mNotices.notices.size(), size_t(1));
    const QString notice = QString::fromStdString(mNotices.notices.front());
    QVERIFY2(notice.contains(page->rulesFilePath()), qPrintable(notice));
    // These are the system's own words for this error on Unix-like platforms, so the check depends
    // on that wording.
    QVERIFY2(notice.contains(QStringLiteral("Is a directory")), qPrintable(notice));
    QCOMPARE(control<QComboBox>(*page, TabTalk::kIdLanguage)->currentText(),
             QStringLiteral("English"));
}

// Three files that can be read but give no set: no bytes, a rule with no [name] line before it,
// and a set that follows a zero byte.
void SpeechPageTest::rulesFileWithoutSetsGivesTheBuiltInRulesAndANotice_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("junk") << QByteArray("not a rules file\n\"\",\"A\",\"\",\"AE\"\n");
    // The length is passed because QByteArray would otherwise take the literal only up to its
    // first zero byte, which would make this row the same as the empty one.
    QTest::newRow("zero byte before the first set")
        << QByteArray("\0[Late]\n\"\",\"A\",\"\",\"AE\"\n", 24);
}

void SpeechPageTest::rulesFileWithoutSetsGivesTheBuiltInRulesAndANotice()
{
    QFETCH(QByteArray, rules);
    writeRules(rules);
    auto page = makePage();
    auto* list = control<QComboBox>(*page, TabTalk::kIdLanguage);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentText(), QStringLiteral("English"));
    QCOMPARE(mNotices.notices.size(), size_t(1));
    const QString notice = QString::fromStdString(mNotices.notices.front());
    QVERIFY2(notice.contains(page->rulesFilePath()), qPrintable(notice));
    QVERIFY2(notice.contains(QStringLiteral("no rule set")), qPrintable(notice));

    // Shows that the fallback rules are in use and not merely listed by name.
    QTest::keyClicks(control<QLineEdit>(*page, TabTalk::kIdText), QStringLiteral("hello"));
    QTest::mouseClick(control<QPushButton>(*page, TabTalk::kIdTranslateText), Qt::LeftButton);
    QVERIFY(!control<QLineEdit>(*page, TabTalk::kIdPhonemes)->text().isEmpty());
}

// Checks that the page stays usable during a long load and that a translation asked for meanwhile
// ends up with the loaded rules.
void SpeechPageTest::staysResponsiveWhileALargeRulesFileLoads()
{
    // 4 MiB of rules: as many sets as fit, each with a rule, and the set to speak with last.
    QByteArray rules;
    // Counts the sets as they are written, for the comparison with the length of the list at the
    // end.
    int sets = 0;
    const QByteArray rule = "\"\",\"HI\",\"\",\"HH2 IY\"\n";
    // The margin of 64 bytes is just enough. A turn starts with at most 4 MiB - 65 bytes and adds
    // up to 38: 18 for the name line with a six-digit number and 20 for the rule. The final set
    // takes 27, and -65 + 38 + 27 is 0, so the total cannot pass 4 MiB.
    while (rules.size() < 4 * 1024 * 1024 - 64) {
        rules += "[Language " + QByteArray::number(sets++) + "]\n" + rule;
    }
    // Last in the file means first in the list, so this set is chosen with no stored index. Its
    // HH1 AY differs from the HH2 IY of all the others.
    rules += "[Last]\n\"\",\"HI\",\"\",\"HH1 AY\"\n";
    ++sets;
    QVERIFY(rules.size() <= 4 * 1024 * 1024);
    writeRules(rules);

    // Built by hand because makePage() would return only after the load, and the point here is
    // what happens during it.
    auto page = std::make_unique<TabTalk>(mSettings, mOutput, mNotices, mConfig->path());
    // The spy has to be connected before initPage() starts the load, or it could miss the signal.
    QSignalSpy loaded(page.get(), &TabTalk::rulesLoaded);
    int turns = 0;
    QTimer turn;
    connect(&turn, &QTimer::timeout, [&] { ++turns; });
    // The timer fires from this thread's event loop, so the count grows only while that loop is
    // free to run.
    turn.start(1);
    page->initPage();
    page->show();
    QVERIFY(page->isLoadingRules());

    // The window takes typing and a translation meanwhile; the text is spoken with the new
    // rules once they are there.
    auto* text = control<QLineEdit>(*page, TabTalk::kIdText);
    QTest::keyClicks(text, QStringLiteral("hi"));
    QTest::mouseClick(control<QPushButton>(*page, TabTalk::kIdTranslateText), Qt::LeftButton);
    // Besides showing that the load outlasted the typing, this guards the next line: wait() looks
    // for a new emission and would time out if the signal had already come.
    QVERIFY(page->isLoadingRules());
    QVERIFY(loaded.wait(60000));
    QVERIFY2(turns > 0, "the event loop turned while the rules were read");

    auto* list = control<QComboBox>(*page, TabTalk::kIdLanguage);
    QCOMPARE(list->count(), sets);
    QCOMPARE(list->currentText(), QStringLiteral("Last"));
    QCOMPARE(control<QLineEdit>(*page, TabTalk::kIdPhonemes)->text(), QStringLiteral("HH1 AY "));
    QVERIFY(mNotices.notices.empty());
}

// The text is 1000 times "hello ", 6000 characters. The notice is expected to count 5999, the
// length without the final space, and to name the limit of 4095 characters that the phoneme field
// must keep to.
void SpeechPageTest::aTextCutAtThePhonemeLimitIsToldOf()
{
    auto page = makePage();
    QString text;
    for (int i = 0; i < 1000; ++i)
        text += QStringLiteral("hello ");
    // Set in one go; 6000 characters are well within the default QLineEdit limit of 32767.
    control<QLineEdit>(*page, TabTalk::kIdText)->setText(text);
    QTest::mouseClick(control<QPushButton>(*page, TabTalk::kIdTranslateText), Qt::LeftButton);
    QVERIFY(control<QLineEdit>(*page, TabTalk::kIdPhonemes)->text().size() <= 4095);
    QCOMPARE(mNotices.notices.size(), size_t(1));
    const QString notice = QString::fromStdString(mNotices.notices.front());
    QVERIFY2(notice.contains(QStringLiteral("4095")) && notice.contains(QStringLiteral("of 5999")),
             qPrintable(notice));
}

// Supplies main() with a QApplication and runs the slots. The .moc include after it is needed
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(SpeechPageTest)
#include "speechpage_test.moc"
