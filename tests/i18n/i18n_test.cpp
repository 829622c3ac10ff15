// Translation: with the pseudo-translation (every text in brackets) installed, every text
// that any window shows comes out bracketed - nothing is left untranslatable - and still
// fits its control; and the translations are picked by the locale.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTranslator>

#include "app/translations.h"
#include "desktop/desktop_model.h"
#include "desktop/notifier.h"
#include "platform/qt/qt_ui.h"
#include "protocol/client_states.h"
#include "tests/widgets/window_gallery.h"
#include "windows/dialog_controls.h"

namespace {

// Checks the texts of the windows in a Twindow_gallery while a bracketing translator is installed.
// The fixture installs it before the windows are built, so texts looked up during construction are
// already bracketed. One test gathers the texts with shown_texts and demands brackets on all but
// figures and one data value; another shows each window and measures its labels and buttons with
// fits. The locale test works without the fixture and uses the same catalogue as if it were
// French.
struct Tshown {
    QString where, text;
};

// Every text a person can read or hear in `window`; figures and data are left out.
std::vector<Tshown> shown_texts(QWidget* window) {
    std::vector<Tshown> texts;
    // Blank texts are dropped here, so callers can pass each property without testing it; the
    // object name tells a failure where the text sits.
    const auto add = [&](QObject* from, const char* what, const QString& text) {
        if (!text.trimmed().isEmpty())
            texts.push_back({QStringLiteral("%1 %2").arg(from->objectName(), QLatin1String(what)), text});
    };
    add(window, "title", window->windowTitle());
    // findChildren searches the whole tree below the window but leaves out the window itself,
    // hence the separate title above.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // The tab bar's scroll buttons are Qt's own, translated by Qt's catalogue.
        if (qobject_cast<QTabBar*>(w->parentWidget())) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) add(w, "text", label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w)) add(w, "text", button->text());
        if (auto* group = qobject_cast<QGroupBox*>(w)) add(w, "title", group->title());
        if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) add(w, "text", memo->toPlainText());
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                add(w, "tab", tabs->tabText(i));
        if (auto* menu = qobject_cast<QMenu*>(w)) add(w, "title", menu->title());
        add(w, "tooltip", w->toolTip());
        add(w, "accessible name", w->accessibleName());
        add(w, "accessible description", w->accessibleDescription());
    }
    // Actions are not widgets, so the loop above does not meet the texts of menu entries.
    for (QAction* action : window->findChildren<QAction*>())
        add(action, "action", action->text());
    return texts;
}

// A figure, a time, a port: shown as they are in every language.
bool is_figure(const QString& text) {
    // "12:30" and "1,024" match, "3 min" does not; the + keeps an empty text from matching.
    static const QRegularExpression figure(QStringLiteral("^[0-9:.,\\s]+$"));
    return figure.match(text).hasMatch();
}

QString without_access_keys(QString text) {
    // "&online" becomes "online". The pattern consumes the character after the ampersand too, so
    // "&&" turns into one "&", as it is drawn.
    return text.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
}

// Whether the text of a label or button is drawn whole in its control.
bool fits(QWidget* w) {
    const QFontMetrics metrics(w->font());
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // Wrapped, empty and hidden labels count as fitting. isVisibleTo asks whether the label
        // would show with its window, so a closed window does not hide everything.
        if (label->wordWrap() || label->text().isEmpty() || !label->isVisibleTo(w->window())) return true;
        // The width of the markup says nothing about what is drawn, so a label set to rich text is
        // measured as empty and passes.
        const QString text = label->textFormat() == Qt::RichText ? QString() : without_access_keys(label->text());
        int widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        // The comparison acts as 0 or 1, so Qt's default indent of -1 takes nothing off. With a
        // width of 100 and an indent of 4 the limit is 100 - 8 + 1 = 93.
        return widest <= label->contentsRect().width() - 2 * label->indent() * (label->indent() > 0) + 1;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (button->text().isEmpty() || !button->isVisibleTo(w->window())) return true;
        // The size hint includes the style's margins; a button narrower than its hint still passes
        // if the bare text and 4 pixels fit.
        return button->sizeHint().width() <= button->width() ||
               metrics.horizontalAdvance(without_access_keys(button->text())) + 4 <= button->width();
    }
    return true;
}

class PseudoTranslation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pseudo.load(QStringLiteral(QVT_PSEUDO_QM))) << QVT_PSEUDO_QM;
        // Qt does not take ownership of the translator, so it is a member and stays alive until
        // TearDown removes it.
        ASSERT_TRUE(QCoreApplication::installTranslator(&pseudo));
        gallery = std::make_unique<Twindow_gallery>();
    }
    void TearDown() override {
        // Removing a translator sends language change events; the windows go first so that none
        // has to handle one.
        gallery.reset();
        QCoreApplication::removeTranslator(&pseudo);
    }
    QTranslator pseudo;
    // A pointer, so that the windows are built in SetUp after the translator is in place and not
    // together with the fixture.
    std::unique_ptr<Twindow_gallery> gallery;
};

TEST_F(PseudoTranslation, EveryTextOfEveryWindowIsTranslated) {
    for (auto [name, window] : gallery->windows()) {
        SCOPED_TRACE(name);
        const std::vector<Tshown> texts = shown_texts(window);
        // Guards against an empty pass: a window that yields no texts would satisfy the loop
        // below.
        EXPECT_GT(texts.size(), 1u);
        for (const Tshown& shown : texts) {
            if (is_figure(shown.text) || shown.text == QLatin1String("anna")) continue;  // data
            EXPECT_TRUE(shown.text.startsWith(QLatin1Char('[')) && shown.text.endsWith(QLatin1Char(']')))
                << qPrintable(shown.where) << ": \"" << qPrintable(shown.text) << "\"";
        }
    }
}

TEST_F(PseudoTranslation, TextsFromTheLayersWithoutQtAreTranslatedWhereShown) {
    Tfrm_qvrmain& main = gallery->main;
    main.set_client_text("connected to server");
    main.set_line_text("ESTABLISHED");
    EXPECT_EQ(main.sb_panel[1]->text(), QStringLiteral("[connected to server~~~~~~~~]"));
    EXPECT_EQ(main.sb_panel[2]->text(), QStringLiteral("[ESTABLISHED~~~~~]"));
    EXPECT_EQ(shown_text("Unable to send command."), QStringLiteral("[Unable to send command.~~~~~~~~~~]"));
    // A text made of data has no translation and stays as it came, bytes included.
    EXPECT_EQ(shown_text("0301 -> 0302: \xe4"), QStringLiteral("0301 -> 0302: \u00e4"));
}

// A pseudo-translated text with its lengthening taken out: "[Line closed~~~~]" -> "[Line closed]".
QString without_padding(QString text) {
    return text.replace(QRegularExpression(QStringLiteral("~+\\]")), QStringLiteral("]"));
}

// The title bar a window manager draws (see title_bar_width); windows without a frame
// have none.
bool title_fits(QWidget* window) {
    if (window->windowFlags() & Qt::FramelessWindowHint) return true;
    return title_bar_width(window) <= window->width();
}

// Every desktop notification is looked up: its summary, its body and the reasons inside it;
// the figures and a call's line are data and stay as they are.
TEST_F(PseudoTranslation, NotificationTextsAreTranslated) {
    Tnote_planner planner;
    std::vector<Tnote> notes;
    const auto add = [&](std::vector<Tnote> more) { notes.insert(notes.end(), more.begin(), more.end()); };
    add(planner.states_set(cs_connected, ls_established));
    add(planner.autohangup_evaluated({.up_idle_count = 2, .down_idle_count = 2, .interval = 3}));
    add(planner.autohangup_evaluated({.download_idle = true, .online_time = true, .interval = 3}));
    add(planner.states_set(cs_connected, ls_closed));
    add(planner.states_set(cs_connected, ls_manually_opened));
    add(planner.incoming_call("0301 -> 0302: %1"));
    add(planner.connection_lost());
    ASSERT_EQ(notes.size(), 7u);
    const QStringList expected{
        "[Line established]|[The ISDN line is up.]",
        "[Line idle: hanging up at the next report]|[The download and upload stayed below its limit for 2 of 3 "
        "reports.]",
        "[Automatic hangup]|[Hanging up: [download idle][, ][online-time limit].]",
        "[Line closed]|[Online 0:00:00, 0 KB down, 0 KB up.]",
        "[Line established]|[The ISDN line was opened by hand.]",
        "[Incoming ISDN call]|0301 -> 0302: %1",
        "[Connection to the server lost]|[The client is disconnected.]",
    };
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ(without_padding(shown_note_text(notes[i].summary) + "|" + shown_note_text(notes[i].body)),
                  expected[int(i)]);
    EXPECT_EQ(without_padding(QCoreApplication::translate("qvt", "Stay online")), "[Stay online]");
}

TEST_F(PseudoTranslation, EveryTranslatedTextFitsItsControl) {
    for (auto [name, window] : gallery->windows()) {
        SCOPED_TRACE(name);
        // The main window keeps the size stored for it, and its layout is drawn for it: a
        // translation must fit the English widths there (see the README).
        if (window == &gallery->main) continue;
        window->show();
        EXPECT_TRUE(title_fits(window)) << window->width() << " px: \"" << qPrintable(window->windowTitle()) << "\"";
        for (QWidget* w : window->findChildren<QWidget*>())
            EXPECT_TRUE(fits(w)) << qPrintable(w->objectName()) << " " << w->metaObject()->className() << " "
                                 << w->width() << " px: \""
                                 << qPrintable(qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                                        : qobject_cast<QAbstractButton*>(w)->text())
                                 << "\"";
        window->hide();
    }
}

TEST(Translations, AreChosenByTheLocale) {
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(QStringLiteral(QVT_PSEUDO_QM), folder.filePath(QStringLiteral("qvt_fr.qm"))));
    const struct {
        const char* row;
        const char* locale;
        const char* shown;
    } rows[] = {
        {"language with a translation", "fr_FR", "[&online~~~]"},
        {"language alone", "fr", "[&online~~~]"},
        {"language without one", "de_DE", "&online"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        QObject owner;
        install_translations(QLocale(QString::fromLatin1(r.locale)), &owner, folder.path());
        EXPECT_EQ(QCoreApplication::translate("Tfrm_qvrmain", "&online"), QString::fromUtf8(r.shown));
    }
    // The translators leave with their owner.
    EXPECT_EQ(QCoreApplication::translate("Tfrm_qvrmain", "&online"), QStringLiteral("&online"));
}

}  // namespace
